// The POSIX runtime layer's module files: each made in the target
// directory through one handle on it, written where the system allows into a
// file without a name and linked in place, else into a named temporary file,
// and given the module's name only when complete.
#include "runtime/layer_common.h"
#include "runtime/posix/entry.h"
#include "runtime/posix/layer.h"
#include "runtime/runtime.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

struct TargetState {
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
    // Called after each module file has taken its name (tests only).
    void (*afterModuleFile)() = nullptr;
};

TargetState Files;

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
    if (pthread_sigmask(SIG_BLOCK, &stopping, &Files.signalMask) == 0) Files.signalsHeld = true;
}

}  // namespace

void ResetTarget()
{
    Files.targetFd = -1;
    Files.targetError = EBADF;
    Files.pendingTemporary.clear();
    Files.temporaryAttempts = 0;
    Files.unnamedRefused = false;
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
    pthread_sigmask(SIG_SETMASK, &Files.signalMask, nullptr);
}

void CloseTarget()
{
    if (Files.targetFd >= 0) close(Files.targetFd);
    Files.targetFd = -1;
}

void SetAfterModuleFileHook(void (*hook)())
{
    Files.afterModuleFile = hook;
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

// True when the regular file at `name` (a link is not followed) holds
// exactly the `count` bytes at `data`.
bool FileHolds(int directory, const char* name, const void* data, uint32_t count)
{
    // Never a FIFO's other end to wait for, never a link followed.
    int fd = openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    TrackDescriptor(fd);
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
    UntrackDescriptor(fd);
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
    if (IsInputFile(info.st_dev, info.st_ino)) return TargetEntry::InputFile;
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
    TrackDescriptor(fd);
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
        TrackDescriptor(fd);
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
    UntrackDescriptor(fd);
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

