// A stand-in for the OS/2 system calls the OS/2 runtime layer uses, over
// POSIX, so that the OS/2 variant of the program can be built and run as a
// Linux test program. It does what the program relies on of each call, no
// more: drives mapped onto folders, a current drive and a current
// directory per drive, OS/2's open actions and error numbers, names found
// without regard to letter case and without the dots and blanks they end
// in, and a country answer that can be set.
//
// Settings, from the environment of the test program:
//   ROMPEEL_OS2_DRIVES   drive letters and their folders, "C=/;D=/tmp/d"
//                        (default "C=/")
//   ROMPEEL_OS2_DRIVE    the current drive's letter (default C); its current
//                        directory is the process's working directory, as
//                        seen below the drive's folder (its root elsewhere);
//                        every other drive's is its root
//   ROMPEEL_OS2_COUNTRY  the country DosQueryCtryInfo answers (default 1),
//                        or "fail" for a request that fails
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "runtime/os2/calls.h"

extern "C" [[noreturn]] void RomPeelOs2Entry();
extern char** environ;

using namespace os2;

namespace {

// What DosCreateDir answers for a directory that exists, and what a drive
// letter without a folder gives.
constexpr APIRET ErrorInvalidDrive = 15;
constexpr APIRET ErrorNlsNoCountryFile = 396;

struct StandIn {
    std::string drives[27];  // folder of each drive, 1 = A; empty: none
    int current = 3;
    ProcessInfo process{};
    std::string commandLine;
    std::string environment;
    ULONG mustComplete = 0;  // depth of must-complete sections
    sigset_t maskBefore{};   // the signal mask outside them
};

StandIn& The()
{
    static StandIn standIn;
    return standIn;
}

int DriveOf(char letter)
{
    if (letter >= 'a' && letter <= 'z') return letter - 'a' + 1;
    if (letter >= 'A' && letter <= 'Z') return letter - 'A' + 1;
    return 0;
}

APIRET FromErrno(int error)
{
    switch (error) {
    case ENOENT: return ErrorFileNotFound;
    case ENOTDIR: return ErrorPathNotFound;
    case EACCES: case EPERM: case EISDIR: case EROFS: return ErrorAccessDenied;
    case EMFILE: case ENFILE: return ErrorTooManyOpenFiles;
    case EBADF: return ErrorInvalidHandle;
    case ENOMEM: return ErrorNotEnoughMemory;
    case EPIPE: return ErrorBrokenPipe;
    case ENOSPC: return ErrorDiskFull;
    case ENAMETOOLONG: return ErrorFilenameExceedsRange;
    case EEXIST: return ErrorOpenFailed;
    default: return 31;  // general failure
    }
}

// The current directory of the current drive, "work\sub" below its folder.
std::string CurrentDirectory()
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return "";
    std::string folder = The().drives[The().current];
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string here = cwd;
    if (folder == "/") {
        here = here.substr(1);
    } else if (here.compare(0, folder.size(), folder) == 0 && (here.size() == folder.size() || here[folder.size()] == '/')) {
        here = here.size() == folder.size() ? "" : here.substr(folder.size() + 1);
    } else {
        return "";
    }
    for (char& c : here)
        if (c == '/') c = '\\';
    return here;
}

// The entry of `directory` named `component`: the exact name, or the first
// whose name differs only in letter case (OS/2's file systems ignore it).
std::string FindEntry(const std::string& directory, const std::string& component)
{
    const std::string exact = std::string(directory).append("/").append(component);
    struct stat info;
    if (lstat(exact.c_str(), &info) == 0 || component == "." || component == "..") return exact;
    DIR* dir = opendir(directory.empty() ? "/" : directory.c_str());
    if (!dir) return exact;
    std::string found = exact;
    while (dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, component.c_str()) == 0) {
            found = std::string(directory).append("/").append(entry->d_name);
            break;
        }
    }
    closedir(dir);
    return found;
}

// The POSIX path of an OS/2 name; false (with the error) for a drive that
// does not exist or a name of another machine.
bool PosixPath(const char* name, std::string& path, APIRET& error)
{
    std::string rest = name;
    int drive = 0;
    if (rest.size() >= 2 && rest[0] == '\\' && rest[1] == '\\') {
        error = ErrorPathNotFound;
        return false;
    }
    if (rest.size() >= 2 && rest[1] == ':') {
        drive = DriveOf(rest[0]);
        rest = rest.substr(2);
        if (drive == 0 || The().drives[drive].empty()) {
            error = ErrorInvalidDrive;
            return false;
        }
    }
    const bool fromRoot = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
    if (drive == 0) drive = The().current;
    std::string base = The().drives[drive];
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base == "/") base = "";
    if (!fromRoot && drive == The().current) {
        std::string current = CurrentDirectory();
        for (char& c : current)
            if (c == '\\') c = '/';
        if (!current.empty()) base.append("/").append(current);
    }
    path = base;
    size_t at = 0;
    while (at <= rest.size()) {
        size_t end = at;
        while (end < rest.size() && rest[end] != '\\' && rest[end] != '/') ++end;
        std::string component = rest.substr(at, end - at);
        // The file systems drop the dots and blanks a name ends in.
        if (component != "." && component != "..")
            while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.pop_back();
        if (!component.empty()) path = FindEntry(path, component);
        at = end + 1;
    }
    if (path.empty()) path.assign(1, '/');
    return true;
}

// ENOENT for a name whose directory is missing is OS/2's path not found.
APIRET MissingError(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    struct stat info;
    if (slash != std::string::npos && (stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
        return ErrorPathNotFound;
    return ErrorFileNotFound;
}

APIRET PathError(const std::string& path, int error)
{
    return error == ENOENT ? MissingError(path) : FromErrno(error);
}

std::string Quoted(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    return std::string(1, '"').append(argument).append(1, '"');
}

}  // namespace

extern "C" {

APIRET DosOpen(const char* name, HFILE* file, ULONG* action, ULONG, ULONG, ULONG openFlags, ULONG openMode, void*)
{
    std::string path;
    APIRET error = 0;
    if (!PosixPath(name, path, error)) return error;
    struct stat info;
    const bool exists = stat(path.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return ErrorAccessDenied;
    int flags = O_CLOEXEC;
    const ULONG access = openMode & 7;
    flags |= access == OpenAccessReadOnly ? O_RDONLY : access == OpenAccessWriteOnly ? O_WRONLY : O_RDWR;
    if (exists) {
        const ULONG ifExists = openFlags & 0x0F;
        if (ifExists == OpenActionFailIfExists) return ErrorOpenFailed;
        if (ifExists == OpenActionReplaceIfExists) flags |= O_TRUNC;
        *action = ifExists == OpenActionReplaceIfExists ? FileTruncated : FileExisted;
    } else {
        if ((openFlags & 0xF0) != OpenActionCreateIfNew) return MissingError(path);
        flags |= O_CREAT | O_EXCL;
        *action = FileCreated;
    }
    const int fd = open(path.c_str(), flags, 0666);
    if (fd < 0) return PathError(path, errno);
    *file = HFILE(fd);
    return NoError;
}

APIRET DosRead(HFILE file, void* buffer, ULONG count, ULONG* actual)
{
    *actual = 0;
    for (;;) {
        const ssize_t got = read(int(file), buffer, count);
        if (got >= 0) {
            *actual = ULONG(got);
            return NoError;
        }
        if (errno != EINTR) return FromErrno(errno);
    }
}

APIRET DosWrite(HFILE file, const void* buffer, ULONG count, ULONG* actual)
{
    *actual = 0;
    for (;;) {
        const ssize_t put = write(int(file), buffer, count);
        if (put >= 0) {
            *actual = ULONG(put);
            return NoError;
        }
        if (errno != EINTR) return FromErrno(errno);
    }
}

APIRET DosSetFilePtr(HFILE file, LONG distance, ULONG origin, ULONG* position)
{
    const int whence = origin == FileBegin ? SEEK_SET : origin == FileCurrent ? SEEK_CUR : SEEK_END;
    const off_t from = origin == FileBegin ? 0 : lseek(int(file), 0, whence);
    if (from < 0) return FromErrno(errno);
    if (from + distance < 0) return ErrorNegativeSeek;
    const off_t at = lseek(int(file), distance, whence);
    if (at < 0) return FromErrno(errno);
    *position = ULONG(at);
    return NoError;
}

APIRET DosClose(HFILE file) { return close(int(file)) == 0 ? NoError : FromErrno(errno); }

APIRET DosQueryHType(HFILE file, ULONG* type, ULONG* attributes)
{
    struct stat info;
    if (fstat(int(file), &info) != 0) return FromErrno(errno);
    *attributes = 0;
    *type = S_ISCHR(info.st_mode) ? HandleTypeDevice
            : (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) ? HandleTypePipe
                                                                  : HandleTypeFile;
    return NoError;
}

APIRET DosDelete(const char* name)
{
    std::string path;
    APIRET error = 0;
    if (!PosixPath(name, path, error)) return error;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return ErrorAccessDenied;
    return unlink(path.c_str()) == 0 ? NoError : PathError(path, errno);
}

APIRET DosMove(const char* from, const char* to)
{
    std::string source, target;
    APIRET error = 0;
    if (!PosixPath(from, source, error) || !PosixPath(to, target, error)) return error;
    // OS/2 moves a file only to a name that is free.
    struct stat info;
    if (lstat(target.c_str(), &info) == 0) return ErrorAccessDenied;
    return rename(source.c_str(), target.c_str()) == 0 ? NoError : PathError(source, errno);
}

APIRET DosQueryPathInfo(const char* name, ULONG level, void* buffer, ULONG size)
{
    if (level != FileInfoStandard || size < sizeof(FileStatus3)) return 87;
    std::string path;
    APIRET error = 0;
    if (!PosixPath(name, path, error)) return error;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return PathError(path, errno);
    FileStatus3 status{};
    status.fileSize = ULONG(info.st_size);
    status.allocation = status.fileSize;
    status.attributes = S_ISDIR(info.st_mode) ? FileDirectory : 0;
    memcpy(buffer, &status, sizeof status);
    return NoError;
}

APIRET DosCreateDir(const char* name, void*)
{
    std::string path;
    APIRET error = 0;
    if (!PosixPath(name, path, error)) return error;
    if (mkdir(path.c_str(), 0777) == 0) return NoError;
    // OS/2 answers a name that exists already as denied.
    if (errno == EEXIST) return ErrorAccessDenied;
    return PathError(path, errno);
}

APIRET DosQueryCurrentDir(ULONG drive, char* buffer, ULONG* length)
{
    if (drive == 0) drive = ULONG(The().current);
    if (drive > 26 || The().drives[drive].empty()) return ErrorInvalidDrive;
    const std::string current = int(drive) == The().current ? CurrentDirectory() : "";
    if (current.size() + 1 > *length) {
        *length = ULONG(current.size() + 1);
        return ErrorBufferOverflow;
    }
    memcpy(buffer, current.c_str(), current.size() + 1);
    *length = ULONG(current.size() + 1);
    return NoError;
}

APIRET DosQueryCurrentDisk(ULONG* drive, ULONG* driveMap)
{
    *drive = ULONG(The().current);
    *driveMap = 0;
    for (int i = 1; i <= 26; ++i)
        if (!The().drives[i].empty()) *driveMap |= 1u << (i - 1);
    return NoError;
}

APIRET DosGetInfoBlocks(ThreadInfo** thread, ProcessInfo** process)
{
    if (thread) *thread = nullptr;
    if (process) *process = &The().process;
    return NoError;
}

void DosExit(ULONG, ULONG result) { _exit(int(result & 0xFF)); }

// The signal exceptions of OS/2 are SIGINT (Ctrl+C), SIGHUP (Ctrl+Break
// stands in) and SIGTERM (a kill by another process) here; a must-complete
// section holds them blocked.
APIRET DosEnterMustComplete(ULONG* nesting)
{
    StandIn& standIn = The();
    if (standIn.mustComplete++ == 0) {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGHUP);
        sigaddset(&held, SIGTERM);
        sigprocmask(SIG_BLOCK, &held, &standIn.maskBefore);
    }
    *nesting = standIn.mustComplete;
    return NoError;
}

APIRET DosExitMustComplete(ULONG* nesting)
{
    StandIn& standIn = The();
    if (standIn.mustComplete == 0) return 87;  // no section to leave
    if (--standIn.mustComplete == 0) sigprocmask(SIG_SETMASK, &standIn.maskBefore, nullptr);
    *nesting = standIn.mustComplete;
    return NoError;
}

APIRET DosAllocMem(void** block, ULONG size, ULONG)
{
    *block = malloc(size);
    return *block ? NoError : ErrorNotEnoughMemory;
}

APIRET DosFreeMem(void* block)
{
    free(block);
    return NoError;
}

APIRET DosQueryCtryInfo(ULONG size, const CountryCode*, CountryInfo* info, ULONG* answered)
{
    const char* setting = getenv("ROMPEEL_OS2_COUNTRY");
    if (setting && strcmp(setting, "fail") == 0) return ErrorNlsNoCountryFile;
    CountryInfo answer{};
    answer.country = setting ? ULONG(strtoul(setting, nullptr, 10)) : 1;
    answer.codePage = 437;
    const ULONG count = size < sizeof answer ? size : ULONG(sizeof answer);
    memcpy(info, &answer, count);
    *answered = count;
    return NoError;
}

}  // extern "C"

// The test program: the process information block made from the POSIX
// arguments and environment, then the OS/2 program's entry.
int main(int argc, char** argv)
{
    // OS/2 has no signal for a write to a pipe whose reader has gone: the
    // write fails with a broken pipe, as DosWrite reports it.
    signal(SIGPIPE, SIG_IGN);
    StandIn& standIn = The();
    const char* drives = getenv("ROMPEEL_OS2_DRIVES");
    std::string list = drives ? drives : "C=/";
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find(';', at);
        if (end == std::string::npos) end = list.size();
        const std::string item = list.substr(at, end - at);
        if (item.size() >= 3 && item[1] == '=' && DriveOf(item[0])) standIn.drives[DriveOf(item[0])] = item.substr(2);
        at = end + 1;
    }
    const char* drive = getenv("ROMPEEL_OS2_DRIVE");
    if (drive && DriveOf(drive[0]) && !standIn.drives[DriveOf(drive[0])].empty()) standIn.current = DriveOf(drive[0]);

    // "name", zero, the arguments joined by blanks (quoted where they hold
    // one, as a shell of the system would hand them over), zero, zero.
    standIn.commandLine = std::string(argv[0]) + '\0';
    for (int i = 1; i < argc; ++i) {
        if (i > 1) standIn.commandLine += ' ';
        standIn.commandLine += Quoted(argv[i]);
    }
    standIn.commandLine += std::string(2, '\0');
    for (char** entry = environ; *entry; ++entry) standIn.environment += std::string(*entry) + '\0';
    standIn.environment += '\0';
    standIn.process.processId = ULONG(getpid());
    standIn.process.commandLine = standIn.commandLine.data();
    standIn.process.environment = standIn.environment.data();
    RomPeelOs2Entry();
}
