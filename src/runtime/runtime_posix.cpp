// The runtime layer for Linux and other POSIX systems: standard streams,
// files, directories, environment, memory and the two ways a run ends.
//
// Ending a run: Stop and the failure stop throw a RunEnded value that the
// entry (RunFromMain or RunInProcess) catches; it then delivers pending
// standard output, writes the failure report to standard error in a single
// write and returns the exit code. Nothing outside this file catches it.
#include "runtime/runtime.h"
#include "runtime/runtime_posix.h"

#include <dirent.h>
#include <fcntl.h>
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

// Where each failure was detected, shown as the report's location.
enum FailureLocation : uint32_t {
    AtOpen = 0x00401000,
    AtCreate = 0x00401100,
    AtSize = 0x00401200,
    AtSeek = 0x00401300,
    AtRead = 0x00401400,
    AtWrite = 0x00401500,
    AtClose = 0x00401600,
    AtOutput = 0x00401700,
    AtInput = 0x00401800,
    AtMemory = 0x00401900,
};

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
};

RuntimeState State;

[[noreturn]] void FailureStop(int code, uint32_t location)
{
    throw RunEnded{code, true, location};
}

// Maps errno onto the file error numbers the program reports.
int MapError(int error)
{
    switch (error) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;
    case ENOMEM: return CodeNoMemory;
    default: return error;
    }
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

void WriteLineEnd()
{
    WriteText("\r\n");
}

void FlushOutput()
{
    DeliverOutput();
}

bool AtEndOfInput()
{
    DeliverOutput();
    int next = PeekInput();
    return next < 0 || next == 0x1A;
}

Text ReadLine()
{
    DeliverOutput();
    Text line{};
    // Collect the bytes before LF or 1Ah, leaving out CRs; at most 255
    // bytes are examined, a CR left out counting among them.
    for (int examined = 0; examined < TextCapacity; ++examined) {
        int next = PeekInput();
        if (next < 0 || next == '\n' || next == 0x1A) break;
        TakeInput();
        if (next != '\r') AppendChar(line, char(next));
    }
    // Skip the rest of the line and its end (LF, CR, or CR LF), never a 1Ah.
    for (;;) {
        int next = PeekInput();
        if (next < 0 || next == 0x1A) break;
        TakeInput();
        if (next == '\n') break;
        if (next == '\r') {
            if (PeekInput() == '\n') TakeInput();
            break;
        }
    }
    return line;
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

void OpenForReading(File& file, std::string_view nameView)
{
    if (file.isOpen) CloseFile(file);
    std::string name(nameView);
    int fd = name.empty() ? -1 : open(name.c_str(), O_RDONLY | O_CLOEXEC);
    int error = name.empty() ? ENOENT : errno;
    if (fd < 0 && error == ENOENT) {
        std::string other = CaseInsensitiveMatch(name);
        if (!other.empty()) {
            fd = open(other.c_str(), O_RDONLY | O_CLOEXEC);
            error = errno;
        }
    }
    if (fd < 0) {
        // An open of a name whose directory is missing reports ENOENT too:
        // tell the two apart by the parent directory.
        if (error == ENOENT && !IsDirectory(DirectoryOf(name))) FailureStop(3, AtOpen);
        FailureStop(MapError(error), AtOpen);
    }
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        FailureStop(5, AtOpen);  // a directory is no input file
    }
    TrackOpen(file, fd);
}

void RefuseToOpen(std::string_view)
{
    FailureStop(2, AtOpen);
}

void CreateForWriting(File& file, std::string_view nameView)
{
    if (file.isOpen) CloseFile(file);
    std::string name(nameView);
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT) FailureStop(3, AtCreate);
        FailureStop(MapError(error), AtCreate);
    }
    TrackOpen(file, fd);
}

uint32_t FileSize(File& file)
{
    struct stat info;
    if (fstat(int(file.handle), &info) != 0) FailureStop(MapError(errno), AtSize);
    if (uint64_t(info.st_size) > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    return uint32_t(info.st_size);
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
        if (written < 0 && errno != ENOSPC && errno != EFBIG) FailureStop(MapError(errno), AtWrite);
        if (written <= 0) FailureStop(CodeShortWrite, AtWrite);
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
    if (close(int(file.handle)) != 0) FailureStop(MapError(errno), AtClose);
}

// ---- directories and paths -------------------------------------------------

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
    throw RunEnded{exitCode, false, 0};
}

// ---- entries ---------------------------------------------------------------

int RunFromMain(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    State.arguments.clear();
    for (int i = 1; i < argc; ++i) State.arguments.emplace_back(argv[i]);
    State.outputIsTerminal = isatty(1) != 0;
    State.outputCapture = nullptr;
    State.inputSource = nullptr;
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
    State.arguments = arguments;
    State.outputIsTerminal = false;
    State.outputCapture = &result.standardOutput;
    State.inputSource = &standardInput;
    result.exitCode = RunProgram(result.standardError);
    State.outputCapture = nullptr;
    State.inputSource = nullptr;
    return result;
}
