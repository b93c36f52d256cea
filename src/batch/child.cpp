// Starting, watching and ending one child run.
#include "batch/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace batch {

namespace {

// Standard error is kept for the report up to this much; a run that writes
// more is not a run of rompeel as it is known, and the rest is drained.
constexpr size_t KeptErrorBytes = 65536;

using Clock = std::chrono::steady_clock;

// How long a child's watch waits at most before it looks at the ending
// signal again.
constexpr int SignalLookMilliseconds = 50;

// The ending signal caught, or 0; set by the handler, read by every watch.
std::atomic<int> CaughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void NoteEndingSignal(int signal) { CaughtSignal.store(signal); }

struct Pipe {
    int read = -1, write = -1;
    bool Open()
    {
        int fds[2];
        // Close-on-exec: a child started by another thread at the same time
        // must not hold this pipe open, or its reader would never see the end.
        if (pipe2(fds, O_CLOEXEC) != 0) return false;
        read = fds[0];
        write = fds[1];
        return true;
    }
    void Close()
    {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
        read = write = -1;
    }
};

int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : left > 1000000 ? 1000000 : int(left);
}

// Reads what is there from `fd` into `kept` (up to `limit` bytes kept);
// false at the end of the stream.
bool Drain(int fd, std::string* kept, size_t limit)
{
    char buffer[65536];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) return false;
    if (kept && kept->size() < limit) kept->append(buffer, size_t(got) < limit - kept->size() ? size_t(got) : limit - kept->size());
    return true;
}

}  // namespace

void CatchEndingSignals()
{
    struct sigaction action {};
    action.sa_handler = NoteEndingSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int EndingSignal() { return CaughtSignal.load(); }

ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, double timeLimitSeconds, bool keepOutput)
{
    ChildRun run;
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeLimitSeconds));

    Pipe out, err;
    if (!out.Open() || !err.Open()) {
        out.Close();
        err.Close();
        run.problem = std::string("no pipe: ") + std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own, so that the time limit ends whatever the
    // run started; the signals the batch ignores or blocks are the
    // defaults again in the child.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out.write);
    close(err.write);
    out.write = err.write = -1;
    if (spawned != 0) {
        out.Close();
        err.Close();
        run.problem = program + ": " + std::strerror(spawned);
        return run;
    }

    // The child's end is seen through a descriptor of the process where
    // the system has them (Linux 5.3); else by asking in short steps.
    const int processFd = int(syscall(SYS_pidfd_open, pid, 0));
    bool hung = false;
    bool interrupted = false;
    bool outOpen = true, errOpen = true;
    int status = 0;
    bool reaped = false;
    while (!reaped) {
        if (!hung && !interrupted && EndingSignal() != 0) {
            kill(-pid, SIGKILL);
            interrupted = true;
        }
        if (!hung && !interrupted && Clock::now() >= deadline) {
            kill(-pid, SIGKILL);
            hung = true;
        }
        pollfd fds[3];
        nfds_t count = 0;
        if (outOpen) fds[count++] = {out.read, POLLIN, 0};
        if (errOpen) fds[count++] = {err.read, POLLIN, 0};
        // Once both streams have ended the child is ending, or has closed
        // them and goes on: then its end (or the limit) is waited for.
        const bool streamsEnded = !outOpen && !errOpen;
        if (streamsEnded && processFd >= 0) fds[count++] = {processFd, POLLIN, 0};
        int wait = hung || interrupted ? 100 : MillisecondsLeft(deadline);
        if (wait > SignalLookMilliseconds) wait = SignalLookMilliseconds;
        if (streamsEnded && processFd < 0 && wait > 5) wait = 5;
        const int ready = poll(fds, count, wait);
        if (ready < 0 && errno != EINTR) break;
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            if (fds[i].fd == processFd || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const bool isOut = fds[i].fd == out.read;
            const bool open = Drain(fds[i].fd, isOut ? (keepOutput ? &run.out : nullptr) : &run.err,
                                    isOut ? std::string::npos : KeptErrorBytes);
            if (!open) (isOut ? outOpen : errOpen) = false;
        }
        // A killed group may leave a grandchild holding the pipes: the
        // child itself gone is the end.
        if ((streamsEnded || hung || interrupted) && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
    }
    if (processFd >= 0) close(processFd);
    out.Close();
    err.Close();
    // A child not reaped (waitpid failed) is ended with its group; a reaped
    // one's group is left alone, its number may be another's by now.
    if (!reaped) {
        kill(-pid, SIGKILL);
        reaped = waitpid(pid, &status, 0) == pid;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (interrupted) {
        run.end = ChildRun::End::Interrupted;
    } else if (hung) {
        run.end = ChildRun::End::Hung;
    } else if (reaped && WIFEXITED(status)) {
        run.end = ChildRun::End::Exited;
        run.exitCode = WEXITSTATUS(status);
    } else if (reaped && WIFSIGNALED(status)) {
        run.end = ChildRun::End::Signalled;
        run.signal = WTERMSIG(status);
    } else {
        run.problem = "the run could not be waited for";
    }
    return run;
}

}  // namespace batch
