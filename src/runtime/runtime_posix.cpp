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
    // Replaced files still holding old bytes past what this run has written
    // into them; see OpenRegularForWriting.
    std::vector<int> filesToCut;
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
    {EPIPE, 109},         // broken pipe: the reader has gone
    {ENOSPC, 112},        // disk full (outside a write)
    {EDQUOT, 112},
    {ESPIPE, 132},        // no position can be set on the device
    {EBUSY, 170},         // busy
    {EEXIST, 183},        // already exists
    {ENAMETOOLONG, 206},  // name too long
    {EFBIG, 223},         // file too large (outside a write)
    {EOVERFLOW, 223},
    {ELOOP, 1921},        // the name cannot be resolved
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
    State.filesToCut.clear();
}

// Cuts a replaced file behind the bytes written into it; false when the
// system refuses (errno tells why). A file that holds no old bytes is left
// as it is.
bool CutBehindWritten(int fd)
{
    auto found = std::find(State.filesToCut.begin(), State.filesToCut.end(), fd);
    if (found == State.filesToCut.end()) return true;
    State.filesToCut.erase(found);
    const off_t written = lseek(fd, 0, SEEK_CUR);
    return written >= 0 && ftruncate(fd, written) == 0;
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
    TrackOpen(file, fd);
}

void RefuseToOpen(std::string_view)
{
    FailureStop(2, AtOpen);
}

namespace {

// Opens the regular file at `name` for writing, creating it when there is
// none. A symbolic link at the name is removed and a new file made in its
// place; any other entry that is no regular file is denied without being
// opened. Each open repeats the test of the entry (O_NOFOLLOW, O_EXCL for a
// new file, fstat), so an entry swapped in between is never written
// through; the look-up is then made again, a few times at most.
int OpenRegularForWriting(const std::string& name)
{
    int error = EEXIST;
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat info;
        bool exists = lstat(name.c_str(), &info) == 0;
        if (!exists && errno != ENOENT) {
            error = errno;
            break;
        }
        if (exists && S_ISLNK(info.st_mode)) {
            if (unlink(name.c_str()) != 0 && errno != ENOENT) {
                error = errno;
                break;
            }
            continue;
        }
        if (exists && !S_ISREG(info.st_mode)) FailureStop(5, AtCreate);
        int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (exists ? 0 : O_CREAT | O_EXCL);
        int fd = open(name.c_str(), flags, 0666);
        if (fd < 0) {
            error = errno;
            if (error == ELOOP || error == EEXIST || (exists && error == ENOENT)) continue;
            break;
        }
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(fd);
            FailureStop(5, AtCreate);
        }
        // An existing file is written over from its start and cut behind
        // the new bytes when it is closed (or when a write fails), rather
        // than emptied first: its bytes end up the same, but emptying a file
        // makes ext4 write it out when it is closed, and the next run that
        // replaces it then waits for that write. Writing never follows a
        // link, and the file keeps its inode, its mode and its other names
        // as before.
        if (info.st_size > 0) State.filesToCut.push_back(fd);
        MakeBlocking(fd);
        return fd;
    }
    if (error == ENOENT) FailureStop(3, AtCreate);
    if (error == ELOOP || error == EEXIST) FailureStop(5, AtCreate);
    FailureStop(MapError(error), AtCreate);
}

}  // namespace

void CreateForWriting(File& file, std::string_view nameView)
{
    if (file.isOpen) CloseFile(file);
    TrackOpen(file, OpenRegularForWriting(std::string(nameView)));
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

void WriteExactly(File& file, const void* buffer, uint32_t count)
{
    auto* source = static_cast<const unsigned char*>(buffer);
    while (count > 0) {
        ssize_t written = write(int(file.handle), source, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int error = errno;
            // The file keeps the bytes written before, and none of its old ones.
            CutBehindWritten(int(file.handle));
            bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
            if (written < 0 && !full) FailureStop(MapError(error), AtWrite);
            FailureStop(CodeShortWrite, AtWrite);
        }
        source += written;
        count -= uint32_t(written);
    }
}

void CloseFile(File& file)
{
    if (!file.isOpen) return;
    file.isOpen = false;
    auto found = std::find(State.openFiles.begin(), State.openFiles.end(), int(file.handle));
    if (found != State.openFiles.end()) State.openFiles.erase(found);
    if (!CutBehindWritten(int(file.handle))) {
        const int error = errno;
        close(int(file.handle));
        FailureStop(MapError(error), AtClose);
    }
    if (close(int(file.handle)) != 0) FailureStop(MapError(errno), AtClose);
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

// The hooks of the console pieces that are the same on every system.
void LayerDeliverOutput() { DeliverOutput(); }
int LayerPeekInput() { return PeekInput(); }
void LayerTakeInput() { TakeInput(); }
