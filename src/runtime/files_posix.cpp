// The POSIX runtime layer's files: input files opened by name (with the
// letter-case match flash part names need), module files made in the target
// directory through one handle on it, directories, full paths and the path
// separator.
#include "runtime/layer_common.h"
#include "runtime/layer_posix.h"
#include "runtime/runtime.h"
#include "runtime/runtime_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FilesState {
    // Descriptors of files the program holds open; a run that ends while a
    // file is open (a short read, a full disk) leaves them to be closed by
    // its entry, as the end of a process would.
    std::vector<int> openFiles;
    // The target directory: the handle every module file is made through,
    // or the errno of its failed open (reported by the first use).
    int targetFd = -1;
    int targetError = EBADF;
    // The temporary name of the module being written, removed when the run
    // ends before the module has taken its own name.
    std::string pendingTemporary;
    uint32_t temporaryAttempts = 0;
    // The system refused a file without a name in the target directory (or
    // its link into place): the rest of the run writes named temporaries.
    bool unnamedRefused = false;
    // The stopping signals are held (see HoldSignals), with the mask they
    // replaced.
    bool signalsHeld = false;
    sigset_t signalMask{};
    // The files this run has read, by device and inode: none of them is ever
    // replaced by a module file, whatever name it has in the target.
    std::vector<std::pair<dev_t, ino_t>> inputFiles;
    // Called after each module file has taken its name (tests only).
    void (*afterModuleFile)() = nullptr;
};

FilesState Files;

// SIGTERM, SIGINT and SIGHUP are held (blocked) from the moment a module's
// file gets a name in the target directory until the module has its own name
// and any old file is gone; one that arrives meanwhile takes its usual
// effect when they are let go, with nothing of the module left behind. A
// handler that removed the temporary file instead could use only
// async-signal-safe calls, would find the name in storage the program may be
// changing, and would have to know how far the exchange had gone (before it
// the temporary name holds the new file, after it the old one); holding the
// signals for these few calls needs none of that. SIGKILL cannot be held: where the system has
// files without a name, the module is written into one, which never shows
// in the target unless it is linked in place.
void HoldSignals()
{
    if (Files.signalsHeld) return;
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGTERM);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &stopping, &Files.signalMask) == 0) Files.signalsHeld = true;
}

// Notes a descriptor the program now holds open.
void TrackOpen(File& file, int fd)
{
    file.handle = fd;
    file.isOpen = true;
    Files.openFiles.push_back(fd);
}

// Forgets a descriptor that is being closed.
void Untrack(int fd)
{
    auto found = std::find(Files.openFiles.begin(), Files.openFiles.end(), fd);
    if (found != Files.openFiles.end()) Files.openFiles.erase(found);
}

}  // namespace

void ResetFiles()
{
    Files.targetFd = -1;
    Files.targetError = EBADF;
    Files.pendingTemporary.clear();
    Files.temporaryAttempts = 0;
    Files.unnamedRefused = false;
    Files.inputFiles.clear();
}

void RemovePendingTemporary()
{
    if (Files.pendingTemporary.empty()) return;
    unlinkat(Files.targetFd, Files.pendingTemporary.c_str(), 0);
    Files.pendingTemporary.clear();
}

void LetSignalsThrough()
{
    if (!Files.signalsHeld) return;
    Files.signalsHeld = false;
    sigprocmask(SIG_SETMASK, &Files.signalMask, nullptr);
}

void CloseAllFiles()
{
    for (int fd : Files.openFiles) close(fd);
    Files.openFiles.clear();
    if (Files.targetFd >= 0) close(Files.targetFd);
    Files.targetFd = -1;
}

void SetAfterModuleFileHook(void (*hook)())
{
    Files.afterModuleFile = hook;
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
    Untrack(int(file.handle));
    if (close(int(file.handle)) != 0) FailureStop(MapError(errno), AtClose);
}

// ---- module files in the target directory ---------------------------------

void OpenTargetDirectory(std::string_view path)
{
    if (Files.targetFd >= 0) close(Files.targetFd);
    Files.targetFd = open(std::string(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Files.targetError = Files.targetFd < 0 ? errno : 0;
}

namespace {

// The code of a failed operation on a name in the target directory: a
// directory that is missing, or no directory, is the missing path; a
// directory, a link or an entry that appeared at the name is denied.
int TargetErrorCode(int error)
{
    if (error == ENOENT || error == ENOTDIR) return CodePathNotFound;
    if (error == EISDIR || error == ELOOP || error == EEXIST) return CodeAccessDenied;
    return MapError(error);
}

// The handle on the target directory; a failed open ends the run here.
int TargetHandle(uint32_t location)
{
    if (Files.targetFd < 0) FailureStop(TargetErrorCode(Files.targetError), location);
    return Files.targetFd;
}

// True when the entry is one of the files this run has read.
bool IsInputFile(const struct stat& info)
{
    for (const auto& [device, inode] : Files.inputFiles)
        if (info.st_dev == device && info.st_ino == inode) return true;
    return false;
}

// True when the regular file at `name` (a link is not followed) holds
// exactly the `count` bytes at `data`.
bool FileHolds(int directory, const char* name, const void* data, uint32_t count)
{
    // Never a FIFO's other end to wait for, never a link followed.
    int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    Files.openFiles.push_back(fd);
    struct stat info;
    bool same = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) == count;
    const unsigned char* expected = static_cast<const unsigned char*>(data);
    unsigned char buffer[16384];
    for (uint32_t done = 0; same && done < count;) {
        const uint32_t piece = count - done < sizeof buffer ? count - done : uint32_t(sizeof buffer);
        const ssize_t got = pread(fd, buffer, piece, off_t(done));
        if (got < 0 && errno == EINTR) continue;
        same = got > 0 && std::memcmp(buffer, expected + done, size_t(got)) == 0;
        if (got > 0) done += uint32_t(got);
    }
    Untrack(fd);
    close(fd);
    return same;
}

}  // namespace

TargetEntry LookInTarget(std::string_view nameView, const void* data, uint32_t count)
{
    const int directory = TargetHandle(AtCreate);
    const std::string name(nameView);
    struct stat info;
    if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return TargetEntry::Missing;
        FailureStop(TargetErrorCode(errno), AtCreate);
    }
    if (S_ISLNK(info.st_mode)) return TargetEntry::Link;
    if (!S_ISREG(info.st_mode)) return TargetEntry::Other;
    if (IsInputFile(info)) return TargetEntry::InputFile;
    // Only a file of the module's size is read.
    if (uint64_t(info.st_size) != count) return TargetEntry::File;
    return FileHolds(directory, name.c_str(), data, count) ? TargetEntry::SameFile : TargetEntry::File;
}

namespace {

// Gives a file of the target directory a new temporary name through `make`
// (which creates the entry and reports errno, or EEXIST for a name that is
// taken); the name is kept for removal until the module has taken its own.
template <typename Make>
void TakeTemporaryName(Make make)
{
    static const uint32_t process = uint32_t(getpid());
    for (uint32_t attempt = 0; attempt < TemporaryAttempts; ++attempt) {
        const Text name = TemporaryName(process, Files.temporaryAttempts++);
        const std::string temporary(TextView(name));
        const int error = make(temporary.c_str());
        if (error == EEXIST) continue;
        if (error != 0) FailureStop(TargetErrorCode(error), AtCreate);
        Files.pendingTemporary = temporary;
        return;
    }
    FailureStop(CodeAlreadyExists, AtCreate);  // every name tried already exists
}

// Creates a new named temporary file in the target directory.
int CreateTemporary(int directory)
{
    int fd = -1;
    TakeTemporaryName([&](const char* temporary) {
        fd = openat(directory, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        return fd < 0 ? errno : 0;
    });
    Files.openFiles.push_back(fd);
    return fd;
}

// Creates a file without a name in the target directory (Linux: O_TMPFILE),
// or gives -1 where the system or the file system has none; then the rest
// of the run uses named temporaries, and the named open reports whatever
// fault the target has.
int CreateUnnamed(int directory)
{
#ifdef O_TMPFILE
    if (Files.unnamedRefused) return -1;
    const int fd = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        Files.openFiles.push_back(fd);
        return fd;
    }
#else
    (void)directory;
#endif
    Files.unnamedRefused = true;
    return -1;
}

// Where LinkUnnamed put the file.
enum class Linked {
    AtName,       // the module's own name: done
    AtTemporary,  // a temporary name, to be exchanged with what stands at the name
    Refused,      // nowhere: the system cannot link it (no /proc)
};

// Links a complete file without a name into the target directory, through
// its entry in /proc (linkat with AT_EMPTY_PATH would need a privilege):
// straight to the module's name when nothing stands there, else to a
// temporary name.
Linked LinkUnnamed(int directory, int fd, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return Linked::AtName;
    // ENOENT: no /proc here (or the directory has gone, which the named
    // temporary then reports as it always has).
    if (errno == ENOENT) return Linked::Refused;
    if (errno != EEXIST) FailureStop(TargetErrorCode(errno), AtCreate);
    TakeTemporaryName([&](const char* temporary) {
        return linkat(AT_FDCWD, self.c_str(), directory, temporary, AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    });
    return Linked::AtTemporary;
}

// Writes all bytes to a descriptor; false with errno set when it fails (a
// write that makes no progress reports ENOSPC).
bool WriteAll(int fd, const unsigned char* source, uint32_t count)
{
    while (count > 0) {
        ssize_t written = write(fd, source, count);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        source += written;
        count -= uint32_t(written);
    }
    return true;
}

// Writes the module's bytes; a failure ends the run (a full disk or a file
// size limit is the short write).
void WriteModule(int fd, const void* data, uint32_t count)
{
    if (WriteAll(fd, static_cast<const unsigned char*>(data), count)) return;
    const int error = errno;
    const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
    FailureStop(full ? int(CodeShortWrite) : MapError(error), AtWrite);
}

// Closes a module's file; a failure ends the run.
void CloseModule(int fd)
{
    Untrack(fd);
    if (close(fd) != 0) FailureStop(MapError(errno), AtClose);
}

// Gives the complete file under its temporary name the module's name. Where
// the file system can, an existing file is exchanged with the new one in one
// step and then removed under the temporary name: a plain rename over an
// existing file makes ext4 write the new file out before the rename
// returns, which would make a run into a used directory take twice as long.
// The name holds the old file or the new one at every moment either way, and
// whatever stood at the name (a symbolic link too) is replaced as itself.
void TakeName(int directory, const std::string& name)
{
    const char* temporary = Files.pendingTemporary.c_str();
#ifdef RENAME_EXCHANGE
    if (renameat2(directory, temporary, directory, name.c_str(), RENAME_EXCHANGE) == 0) {
        // The temporary name now holds the old file. A directory swapped in
        // at the name meanwhile is put back, and the run ends as denied.
        if (unlinkat(directory, temporary, 0) == 0) return;
        const int error = errno;
        if (error == EISDIR) renameat2(directory, temporary, directory, name.c_str(), RENAME_EXCHANGE);
        FailureStop(TargetErrorCode(error), AtCreate);
    }
    // Nothing to exchange with (ENOENT), or no exchange on this file system.
#endif
    if (renameat(directory, temporary, directory, name.c_str()) != 0) FailureStop(TargetErrorCode(errno), AtCreate);
}

// The module written into a file without a name; false when the system
// cannot link it in place, and nothing of it is left.
bool ReplaceThroughUnnamed(int directory, int fd, const std::string& name, const void* data, uint32_t count)
{
    WriteModule(fd, data, count);
    HoldSignals();
    const Linked linked = LinkUnnamed(directory, fd, name);
    if (linked == Linked::Refused) {
        LetSignalsThrough();
        Files.unnamedRefused = true;
        CloseModule(fd);
        return false;
    }
    CloseModule(fd);
    if (linked == Linked::AtTemporary) TakeName(directory, name);
    return true;
}

}  // namespace

void ReplaceInTarget(std::string_view nameView, const void* data, uint32_t count)
{
    const int directory = TargetHandle(AtCreate);
    const std::string name(nameView);
    const int unnamed = CreateUnnamed(directory);
    if (unnamed < 0 || !ReplaceThroughUnnamed(directory, unnamed, name, data, count)) {
        HoldSignals();
        const int fd = CreateTemporary(directory);
        WriteModule(fd, data, count);
        CloseModule(fd);
        TakeName(directory, name);
    }
    Files.pendingTemporary.clear();
    LetSignalsThrough();
    if (Files.afterModuleFile) Files.afterModuleFile();
}

void RefuseToReplace(std::string_view)
{
    FailureStop(CodeAccessDenied, AtCreate);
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
