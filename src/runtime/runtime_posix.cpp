// The runtime layer for Linux and other POSIX systems: standard streams,
// files, directories, environment, memory and the two ways a run ends.
//
// Ending a run: in the program's own process (RunFromMain), Stop and the
// failure stop deliver pending standard output, write the failure report to
// standard error in a single write and end the process through exit. In a
// run inside a test or fuzz process (RunInProcess) they throw a RunEnded
// value that the entry catches and turns into the same output, report and
// exit code. Nothing outside this file catches it.
#include "runtime/runtime.h"
#include "runtime/layer_common.h"
#include "runtime/runtime_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct RunEnded {
    int code;
    bool failure;
    uint32_t location;
};

struct RuntimeState {
    std::vector<std::string> arguments;
    // Standard output: delivered at once to a terminal, in blocks otherwise.
    bool outputIsTerminal = false;
    bool outputBroken = false;
    std::string* outputCapture = nullptr;  // in-process runs
    std::string pendingOutput;
    // Standard input: a string for in-process runs, else descriptor 0.
    const std::string* inputSource = nullptr;
    size_t inputSourcePos = 0;
    unsigned char inputBuffer[4096];
    size_t inputPos = 0, inputLength = 0;
    bool inputEnded = false;
    std::vector<void*> blocks;
    // Descriptors of files the program holds open; a run that ends while a
    // file is open (a short read, a full disk) leaves them to be closed by
    // its entry, as the end of a process would.
    std::vector<int> openFiles;
    // The target directory: the handle every module file is made through,
    // or the errno of its failed open (reported by the first use).
    int targetFd = -1;
    int targetError = EBADF;
    // The temporary file of the module being written, removed when the run
    // ends before it has taken its name.
    std::string pendingTemporary;
    uint32_t temporaryAttempts = 0;
    // The files this run has read, by device and inode: none of them is ever
    // replaced by a module file, whatever name it has in the target.
    std::vector<std::pair<dev_t, ino_t>> inputFiles;
    // Called after each module file has taken its name (tests only).
    void (*afterModuleFile)() = nullptr;
    // The run is the process's own: its end ends the process.
    bool endsProcess = false;
    // The end being delivered, once a run of the process's own has ended.
    bool ending = false;
    RunEnded ended{};
};

RuntimeState State;

std::string FailureReport(const RunEnded& ended);
void DeliverOutput();

// Ends a run: throws to the in-process entry, or delivers the output and the
// report and ends the process. A failure while the output is delivered at
// the end comes back here; the first end's code and report stand.
[[noreturn]] void EndRun(const RunEnded& ended)
{
    if (!State.pendingTemporary.empty()) {
        unlinkat(State.targetFd, State.pendingTemporary.c_str(), 0);
        State.pendingTemporary.clear();
    }
    if (!State.endsProcess) throw ended;
    if (!State.ending) {
        State.ending = true;
        State.ended = ended;
        DeliverOutput();
    }
    if (State.ended.failure) {
        const std::string report = FailureReport(State.ended);
        ssize_t ignored = write(2, report.data(), report.size());
        (void)ignored;
    }
    exit(State.ended.code);
}

[[noreturn]] void FailureStop(int code, uint32_t location)
{
    EndRun(RunEnded{code, true, location});
}

// The failure code of each errno a file, directory or console operation
// can meet: the code the Windows program reports for the same fault, so that
// both programs give one fault one code. A full disk or a file-size limit
// met while writing is the layer's short write (101), not an entry here.
struct ErrorCode {
    int error;
    int code;
};

constexpr ErrorCode ErrorCodes[] = {
    {ENOENT, 2},          // file not found
    {ENOTDIR, 3},         // path not found
    {EMFILE, 4},          // too many open files
    {ENFILE, 4},
    {EACCES, 5},          // access denied
    {EPERM, 5},
    {EISDIR, 5},
    {EROFS, 5},
    {EBADF, 6},           // invalid handle
    {ENOMEM, 8},          // not enough memory (for a system call)
    {EIO, 31},            // general failure: the device does not work
    {ETXTBSY, 32},        // sharing violation: the file is in use
    {ENOTSUP, 50},        // not supported
    {ENXIO, 55},          // the device does not exist
    {ENODEV, 55},
    {EINVAL, 87},         // invalid parameter
    {EPIPE, 232},         // the pipe is being closed: its reader has gone
    {ENOSPC, 112},        // disk full (outside a write)
    {EDQUOT, 112},
    {ESPIPE, 132},        // no position can be set on the device
    {EBUSY, 170},         // busy
    {EEXIST, 183},        // already exists
    {ENAMETOOLONG, 206},  // name too long
    {EFBIG, 223},         // file too large (outside a write)
    {EOVERFLOW, 223},
    // A loop of symbolic links: the Windows program reports 1921 (the name
    // cannot be resolved), which an exit status of 8 bits cannot hold; the
    // POSIX program reports the path as invalid.
    {ELOOP, 161},
};

// Any other errno is a general failure, never its own number: its value
// would mean another fault in the codes of the Windows program.
constexpr int CodeGeneralFailure = 31;

int MapError(int error)
{
    for (const ErrorCode& entry : ErrorCodes)
        if (entry.error == error) return entry.code;
    return CodeGeneralFailure;
}

// Waits until a descriptor that would block (a non-blocking standard
// stream) is ready for `events`.
void WaitForDescriptor(int fd, short events, uint32_t location)
{
    pollfd request{fd, events, 0};
    while (poll(&request, 1, -1) < 0)
        if (errno != EINTR) FailureStop(MapError(errno), location);
}

void DeliverOutput()
{
    if (State.pendingOutput.empty()) return;
    if (State.outputBroken) {
        State.pendingOutput.clear();
        return;
    }
    if (State.outputCapture) {
        State.outputCapture->append(State.pendingOutput);
        State.pendingOutput.clear();
        return;
    }
    const char* data = State.pendingOutput.data();
    size_t left = State.pendingOutput.size();
    while (left > 0) {
        ssize_t written = write(1, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitForDescriptor(1, POLLOUT, AtOutput);
            continue;
        }
        if (written <= 0) {
            int error = written < 0 ? MapError(errno) : CodeShortWrite;
            State.outputBroken = true;
            State.pendingOutput.clear();
            FailureStop(error, AtOutput);
        }
        data += written;
        left -= size_t(written);
    }
    State.pendingOutput.clear();
}

void Emit(std::string_view bytes)
{
    State.pendingOutput.append(bytes);
    if (State.outputIsTerminal || State.pendingOutput.size() >= 65536) DeliverOutput();
}

void EndOfStep()
{
    if (State.outputIsTerminal) DeliverOutput();
}

// Next byte of standard input without taking it; -1 at its end.
int PeekInput()
{
    if (State.inputSource) {
        if (State.inputSourcePos >= State.inputSource->size()) return -1;
        return (unsigned char)(*State.inputSource)[State.inputSourcePos];
    }
    if (State.inputPos < State.inputLength) return State.inputBuffer[State.inputPos];
    if (State.inputEnded) return -1;
    for (;;) {
        ssize_t got = read(0, State.inputBuffer, sizeof State.inputBuffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitForDescriptor(0, POLLIN, AtInput);
            continue;
        }
        if (got < 0) {
            // A closed descriptor 0 is taken as an input that has ended, so
            // the address prompt takes its proposal.
            if (errno == EBADF) {
                State.inputEnded = true;
                return -1;
            }
            FailureStop(MapError(errno), AtInput);
        }
        if (got == 0) {
            State.inputEnded = true;
            return -1;
        }
        State.inputPos = 0;
        State.inputLength = size_t(got);
        return State.inputBuffer[0];
    }
}

void TakeInput()
{
    if (State.inputSource) ++State.inputSourcePos;
    else ++State.inputPos;
}

// Descriptors 0, 1 and 2 are opened on /dev/null when the program is started
// without them, as careful Unix programs do: otherwise the first file the
// program opens would become standard input (and be read by the address
// prompt) or standard output (and receive the listing).
void OpenStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

// The directory part of a name ("." when it has none).
std::string DirectoryOf(const std::string& name)
{
    size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

bool IsDirectory(const std::string& name)
{
    struct stat info;
    return stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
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

void ResetState()
{
    State.outputBroken = false;
    State.pendingOutput.clear();
    State.inputPos = State.inputLength = 0;
    State.inputEnded = false;
    State.inputSourcePos = 0;
    State.targetFd = -1;
    State.targetError = EBADF;
    State.pendingTemporary.clear();
    State.temporaryAttempts = 0;
    State.inputFiles.clear();
}

void ReleaseAllBlocks()
{
    for (void* block : State.blocks) free(block);
    State.blocks.clear();
}

void CloseAllFiles()
{
    for (int fd : State.openFiles) close(fd);
    State.openFiles.clear();
    if (State.targetFd >= 0) close(State.targetFd);
    State.targetFd = -1;
}

void TrackOpen(File& file, int fd)
{
    file.handle = fd;
    file.isOpen = true;
    State.openFiles.push_back(fd);
}

std::string FailureReport(const RunEnded& ended)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string location(8, '0');
    for (int i = 0; i < 8; ++i) location[size_t(7 - i)] = digits[(ended.location >> (4 * i)) & 15];
    return "Runtime error " + std::to_string(ended.code) + " at " + location + " TID=1.\r\n";
}

// Runs the program and turns its end into an exit code; the report goes to
// `report` for the caller to write.
int RunProgram(std::string& report)
{
    ResetState();
    int code = 0;
    try {
        RomPeelMain();
    } catch (const RunEnded& ended) {
        code = ended.code;
        try {
            DeliverOutput();
        } catch (const RunEnded&) {
            // Output could not be delivered at the end; the first code stands.
        }
        if (ended.failure) report = FailureReport(ended);
    }
    ReleaseAllBlocks();
    CloseAllFiles();
    return code;
}

}  // namespace

// ---- standard streams ------------------------------------------------------

void WriteText(std::string_view text, int width)
{
    if (width > int(text.size())) State.pendingOutput.append(size_t(width) - text.size(), ' ');
    Emit(text);
    EndOfStep();
}

void WriteChar(char c, int width)
{
    WriteText(std::string_view(&c, 1), width);
}

void WriteNumber(int32_t value, int width)
{
    WriteText(std::to_string(value), width);
}

// ---- command line and environment -----------------------------------------

int ArgumentCount()
{
    return int(State.arguments.size());
}

Text Argument(int index)
{
    if (index < 1 || index > int(State.arguments.size())) return Text{};
    return TextOf(State.arguments[size_t(index - 1)]);
}

bool ArgumentIsCut(int index)
{
    return index >= 1 && index <= int(State.arguments.size()) &&
           State.arguments[size_t(index - 1)].size() > size_t(TextCapacity);
}

Text GetEnv(std::string_view name)
{
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        if (text.size() > name.size() && text[name.size()] == '=' &&
            SameTextIgnoringCase(text.substr(0, name.size()), name))
            return TextOf(text.substr(name.size() + 1));
    }
    return Text{};
}

// ---- files -----------------------------------------------------------------

namespace {

// Ends the run for a name that could not be opened. An open of a name whose
// directory is missing reports ENOENT too: tell the two apart by the parent
// directory.
[[noreturn]] void FailedOpen(const std::string& name, int error)
{
    if (error == ENOENT && !IsDirectory(DirectoryOf(name))) FailureStop(3, AtOpen);
    FailureStop(MapError(error), AtOpen);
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
    if (fstat(fd, &info) == 0) State.inputFiles.emplace_back(info.st_dev, info.st_ino);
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
        FailureStop(5, AtOpen);  // a directory is no input file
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
    if (!S_ISREG(info.st_mode)) FailureStop(2, AtOpen);
    int fd = open(found.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ELOOP) FailureStop(2, AtOpen);
    if (fd < 0) FailedOpen(name, errno);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        FailureStop(2, AtOpen);
    }
    MakeBlocking(fd);
    RememberInput(fd);
    TrackOpen(file, fd);
}

void RefuseToOpen(std::string_view)
{
    FailureStop(2, AtOpen);
}

void RefuseLongName(std::string_view)
{
    FailureStop(206, AtOpen);
}

uint64_t FileSize(File& file)
{
    struct stat info;
    if (fstat(int(file.handle), &info) != 0) FailureStop(MapError(errno), AtSize);
    return uint64_t(info.st_size);
}

void SeekTo(File& file, int64_t offset)
{
    if (offset < 0) FailureStop(131, AtSeek);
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
    auto found = std::find(State.openFiles.begin(), State.openFiles.end(), int(file.handle));
    if (found != State.openFiles.end()) State.openFiles.erase(found);
    if (close(int(file.handle)) != 0) FailureStop(MapError(errno), AtClose);
}

// ---- module files in the target directory ---------------------------------

void OpenTargetDirectory(std::string_view path)
{
    if (State.targetFd >= 0) close(State.targetFd);
    State.targetFd = open(std::string(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    State.targetError = State.targetFd < 0 ? errno : 0;
}

namespace {

// The code of a failed operation on a name in the target directory: a
// directory that is missing, or no directory, is the missing path (3).
int TargetErrorCode(int error)
{
    if (error == ENOENT || error == ENOTDIR) return 3;
    if (error == EISDIR || error == ELOOP || error == EEXIST) return 5;
    return MapError(error);
}

// The handle on the target directory; a failed open ends the run here.
int TargetHandle(uint32_t location)
{
    if (State.targetFd < 0) FailureStop(TargetErrorCode(State.targetError), location);
    return State.targetFd;
}

bool IsInputFile(const struct stat& info)
{
    for (const auto& [device, inode] : State.inputFiles)
        if (info.st_dev == device && info.st_ino == inode) return true;
    return false;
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

// Creates a new temporary file in the target directory; its name is kept
// for removal until it has been renamed.
int CreateTemporary(int directory)
{
    static const uint32_t process = uint32_t(getpid());
    for (uint32_t attempt = 0; attempt < TemporaryAttempts; ++attempt) {
        const Text name = TemporaryName(process, State.temporaryAttempts++);
        const std::string temporary(TextView(name));
        int fd = openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) FailureStop(TargetErrorCode(errno), AtCreate);
        State.pendingTemporary = temporary;
        State.openFiles.push_back(fd);
        return fd;
    }
    FailureStop(183, AtCreate);  // every name tried already exists
}

// Gives the complete temporary file the module's name. Where the file
// system can, an existing file is exchanged with the new one in one step
// and then removed under the temporary name: a plain rename over an
// existing file makes ext4 write the new file out before the rename
// returns, which would make a run into a used directory take twice as long.
// The name holds the old file or the new one at every moment either way.
void TakeName(int directory, const std::string& name)
{
    const char* temporary = State.pendingTemporary.c_str();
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

void CloseTracked(int fd)
{
    auto found = std::find(State.openFiles.begin(), State.openFiles.end(), fd);
    if (found != State.openFiles.end()) State.openFiles.erase(found);
    close(fd);
}

}  // namespace

namespace {

// True when the regular file at `name` (a link is not followed) holds
// exactly the `count` bytes at `data`.
bool FileHolds(int directory, const char* name, const void* data, uint32_t count)
{
    // Never a FIFO's other end to wait for, never a link followed.
    int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    State.openFiles.push_back(fd);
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
    CloseTracked(fd);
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

void ReplaceInTarget(std::string_view nameView, const void* data, uint32_t count)
{
    const int directory = TargetHandle(AtCreate);
    const std::string name(nameView);
    const int fd = CreateTemporary(directory);
    if (!WriteAll(fd, static_cast<const unsigned char*>(data), count)) {
        const int error = errno;
        const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
        FailureStop(full ? CodeShortWrite : MapError(error), AtWrite);
    }
    auto found = std::find(State.openFiles.begin(), State.openFiles.end(), fd);
    if (found != State.openFiles.end()) State.openFiles.erase(found);
    if (close(fd) != 0) FailureStop(MapError(errno), AtClose);
    TakeName(directory, name);
    State.pendingTemporary.clear();
    if (State.afterModuleFile) State.afterModuleFile();
}

void RefuseToReplace(std::string_view)
{
    FailureStop(5, AtCreate);
}

void FailOutOfMemory()
{
    FailureStop(8, AtMemory);
}

// ---- directories and paths -------------------------------------------------

void RefuseDirectory(std::string_view)
{
    FailureStop(3, AtCreate);
}

int MakeDirectory(std::string_view nameView)
{
    std::string name(nameView);
    if (mkdir(name.c_str(), 0777) == 0) return 0;
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return 3;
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

// ---- memory, country, ending -----------------------------------------------

void* AllocateBlock(uint32_t size)
{
    void* block = malloc(size ? size : 1);
    if (!block) FailureStop(CodeNoMemory, AtMemory);
    State.blocks.push_back(block);
    return block;
}

void ReleaseBlock(void* block)
{
    auto found = std::find(State.blocks.begin(), State.blocks.end(), block);
    if (found != State.blocks.end()) State.blocks.erase(found);
    free(block);
}

int QueryCountryCode()
{
    return 1;
}

void Stop(int exitCode)
{
    EndRun(RunEnded{exitCode, false, 0});
}

// ---- entries ---------------------------------------------------------------

int RunFromMain(int argc, char** argv)
{
    OpenStandardDescriptors();
    // A write to a reader that has gone fails with EPIPE, and a write past
    // the file-size limit with EFBIG: both end the run with their report.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    State.arguments.clear();
    for (int i = 1; i < argc; ++i) State.arguments.emplace_back(argv[i]);
    State.outputIsTerminal = isatty(1) != 0;
    State.outputCapture = nullptr;
    State.inputSource = nullptr;
    State.endsProcess = true;
    std::string report;
    int code = RunProgram(report);
    if (!report.empty()) {
        ssize_t ignored = write(2, report.data(), report.size());
        (void)ignored;
    }
    return code;
}

InProcessResult RunInProcess(const std::vector<std::string>& arguments, const std::string& standardInput)
{
    InProcessResult result{};
    State.endsProcess = false;
    State.arguments = arguments;
    State.outputIsTerminal = false;
    State.outputCapture = &result.standardOutput;
    State.inputSource = &standardInput;
    result.exitCode = RunProgram(result.standardError);
    State.outputCapture = nullptr;
    State.inputSource = nullptr;
    return result;
}

void SetAfterModuleFileHook(void (*hook)())
{
    State.afterModuleFile = hook;
}

// The hooks of the console pieces that are the same on every system.
void LayerDeliverOutput() { DeliverOutput(); }
int LayerPeekInput() { return PeekInput(); }
void LayerTakeInput() { TakeInput(); }
