// The POSIX runtime layer's files: input files opened by name (with the
// letter-case match flash part names need), directories, full paths and the
// path separator. The module files of the target directory are target.cpp's.
#include "runtime/layer_common.h"
#include "runtime/posix/layer.h"
#include "runtime/records.h"
#include "runtime/runtime.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

struct FilesState {
    // Descriptors of files the program holds open; a run that ends while a
    // file is open (a short read, a full disk) leaves them to be closed by
    // its entry, as the end of a process would.
    std::vector<int> openFiles;
    // The files this run has read, by device and inode: none of them is ever
    // replaced by a module file, whatever name it has in the target.
    std::vector<std::pair<dev_t, ino_t>> inputFiles;
    // The name under which the input file opened last was found.
    std::string openedName;
};

FilesState Files;

// Notes a descriptor the program now holds open.
void TrackOpen(File& file, int fd)
{
    file.handle = fd;
    file.isOpen = true;
    Files.openFiles.push_back(fd);
}

}  // namespace

void ResetFiles()
{
    Files.inputFiles.clear();
    Files.openedName.clear();
}

void TrackDescriptor(int fd)
{
    Files.openFiles.push_back(fd);
}

void UntrackDescriptor(int fd)
{
    auto found = std::find(Files.openFiles.begin(), Files.openFiles.end(), fd);
    if (found != Files.openFiles.end()) Files.openFiles.erase(found);
}

bool IsInputFile(dev_t device, ino_t inode)
{
    for (const auto& [inputDevice, inputInode] : Files.inputFiles)
        if (device == inputDevice && inode == inputInode) return true;
    return false;
}

void CloseAllFiles()
{
    for (int fd : Files.openFiles) close(fd);
    Files.openFiles.clear();
}

// ---- files -----------------------------------------------------------------

namespace {

// The directory part of a name ("." when it has none).
std::string DirectoryOf(const std::string& name)
{
    size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

// True when the name is a directory (a link to one is followed).
bool IsDirectory(const std::string& name)
{
    struct stat info;
    return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Ends the run for a name that could not be opened. An open of a name whose
// directory is missing reports ENOENT too: tell the two apart by the parent
// directory.
[[noreturn]] void FailedOpen(const std::string& name, int error)
{
    if (error == ENOENT && !IsDirectory(DirectoryOf(name))) FailureStop(CodePathNotFound, AtOpen);
    FailureStop(MapError(error), AtOpen);
}

// Flash part headers name their next file in whatever letter case the
// shipping systems accepted: when the exact name does not exist, a single
// entry of the same directory that matches without regard to case is taken.
std::string CaseInsensitiveMatch(const std::string& name)
{
    std::string directory = DirectoryOf(name);
    size_t slash = name.find_last_of('/');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (base.empty()) return {};
    DIR* dir = opendir(directory.c_str());
    if (!dir) return {};
    std::string found;
    int matches = 0;
    while (dirent* entry = readdir(dir)) {
        if (SameTextIgnoringCase(entry->d_name, base)) {
            ++matches;
            found = entry->d_name;
        }
    }
    closedir(dir);
    if (matches != 1) return {};
    return slash == std::string::npos ? found : name.substr(0, slash + 1) + found;
}

// The name under which a file to be read is found: the name itself, or
// else the single entry of its directory that matches it without regard to
// letter case. When neither exists the run ends as for a failed open.
std::string FindInputName(const std::string& name)
{
    struct stat info;
    if (name.empty()) FailedOpen(name, ENOENT);
    if (lstat(name.c_str(), &info) == 0) return name;
    int error = errno;
    std::string found = error == ENOENT ? CaseInsensitiveMatch(name) : std::string();
    if (found.empty()) FailedOpen(name, error);
    return found;
}

// Notes an opened input file, so that no module file replaces it.
void RememberInput(int fd)
{
    struct stat info;
    if (fstat(fd, &info) == 0) Files.inputFiles.emplace_back(info.st_dev, info.st_ino);
}

// Takes back O_NONBLOCK, with which an open never waits for a FIFO's other
// end; the files read and written afterwards are regular ones.
void MakeBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

}  // namespace

void OpenForReading(File& file, std::string_view nameView)
{
    if (file.isOpen) CloseFile(file);
    std::string name(nameView);
    std::string found = FindInputName(name);
    int fd = open(found.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) FailedOpen(name, errno);
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        FailureStop(CodeAccessDenied, AtOpen);  // a directory is no input file
    }
    RememberInput(fd);
    TrackOpen(file, fd);
    Files.openedName = found;
}

void OpenPartForReading(File& file, std::string_view nameView)
{
    if (file.isOpen) CloseFile(file);
    std::string name(nameView);
    std::string found = FindInputName(name);
    // The entry itself decides, never what a link at it points to; the open
    // repeats both tests, so that an entry changed in between is refused too.
    struct stat info;
    if (lstat(found.c_str(), &info) != 0) FailedOpen(name, errno);
    if (!S_ISREG(info.st_mode)) FailureStop(CodeFileNotFound, AtOpen);
    int fd = open(found.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ELOOP) FailureStop(CodeFileNotFound, AtOpen);
    if (fd < 0) FailedOpen(name, errno);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        FailureStop(CodeFileNotFound, AtOpen);
    }
    MakeBlocking(fd);
    RememberInput(fd);
    TrackOpen(file, fd);
    Files.openedName = found;
}

Text OpenedInputName()
{
    return TextOf(Files.openedName);
}

bool InputNameTaken(std::string_view nameView)
{
    const std::string name(nameView);
    struct stat info;
    if (name.empty()) return false;
    if (lstat(name.c_str(), &info) == 0 || errno != ENOENT) return true;
    return !CaseInsensitiveMatch(name).empty();
}

void RefuseToOpen(std::string_view)
{
    FailureStop(CodeFileNotFound, AtOpen);
}

void RefuseLongName(std::string_view)
{
    FailureStop(CodeNameTooLong, AtOpen);
}

uint64_t FileSize(File& file)
{
    struct stat info;
    if (fstat(int(file.handle), &info) != 0) FailureStop(MapError(errno), AtSize);
    return uint64_t(info.st_size);
}

void SeekTo(File& file, int64_t offset)
{
    if (offset < 0) FailureStop(CodeNegativeSeek, AtSeek);
    if (lseek(int(file.handle), off_t(offset), SEEK_SET) < 0) FailureStop(MapError(errno), AtSeek);
}

void ReadExactly(File& file, void* buffer, uint32_t count)
{
    auto* target = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        ssize_t got = read(int(file.handle), target, count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) FailureStop(MapError(errno), AtRead);
        if (got == 0) FailureStop(CodeShortRead, AtRead);
        target += got;
        count -= uint32_t(got);
    }
}

void CloseFile(File& file)
{
    if (!file.isOpen) return;
    file.isOpen = false;
    UntrackDescriptor(int(file.handle));
    if (close(int(file.handle)) != 0) FailureStop(MapError(errno), AtClose);
}

// ---- directories and paths -------------------------------------------------

void RefuseDirectory(std::string_view)
{
    FailureStop(CodePathNotFound, AtCreate);
}

int MakeDirectory(std::string_view nameView)
{
    std::string name(nameView);
    if (mkdir(name.c_str(), 0777) == 0) return 0;
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return CodePathNotFound;
    return MapError(error);
}

bool FullPath(std::string_view name, Text& result)
{
    std::string path;
    if (name.empty() || name[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return false;
        path = cwd;
        if (!name.empty()) path += "/";
    }
    path += name;
    // Drop "." components and let ".." remove the component before it.
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(pos, slash - pos);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string full;
    for (auto& part : parts) {
        full.push_back('/');
        full.append(part);
    }
    if (full.empty()) full.push_back('/');
    else if (name.size() > 0 && name.back() == '/') full.push_back('/');
    result = TextOf(full);
    return true;
}

char PathSeparator()
{
    return '/';
}

bool SeparatesDirectories(char c)
{
    return c == '/';
}
