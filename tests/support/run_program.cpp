/*
 * Runs the program under test as a child process and hands back its output, its error output and
 * its exit code. Environment variables choose the binary and an optional runner that starts it;
 * the platform checks read the same variables, so they describe what a run without an explicit
 * program would start. Around that stand helpers that make a temporary directory, write input
 * files, and read results back in a form that is easy to compare. Failures to set up a run or to
 * open a file are thrown as exceptions, while a failure inside the child shows in its exit code.
 */
#include "support/run_program.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#ifndef ROMPEEL_BINARY
// Without a runner this goes to execve, which does not search PATH, so a bare name is looked for
// in the child's working directory.
#define ROMPEEL_BINARY "rompeel"
#endif

TempDir::TempDir()
{
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/rompeel-test-XXXXXX";
    char* made = mkdtemp(pattern);
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
}

TempDir::~TempDir()
{
    // The error-code overloads keep file system errors from throwing out of the destructor.
    std::error_code ignored;
    // Tests may leave read-only directories behind; give write access back first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // A directory is visited before it is entered, so the added rights are in place when the
        // increment descends into it.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

namespace {

std::string EnvOrEmpty(const char* name)
{
    // An unset variable and an empty one count as the same; a null pointer must not reach the
    // string constructor.
    const char* value = getenv(name);
    return value ? value : "";
}

}  // namespace

bool TestsOtherProgram()
{
    return !EnvOrEmpty("ROMPEEL_PROGRAM").empty();
}

namespace {

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool TestsOs2ProgramUnderLoader()
{
    return TestsOtherProgram() && EndsWith(EnvOrEmpty("ROMPEEL_RUNNER"), "lx_loader");
}

bool TestsOs2Program()
{
    return EndsWith(EnvOrEmpty("ROMPEEL_PROGRAM"), "rompeel_os2") || TestsOs2ProgramUnderLoader();
}

bool TestsWindowsProgram()
{
    std::string program = EnvOrEmpty("ROMPEEL_PROGRAM");
    // The length check protects the substr below. The OS/2 check comes first because a program run
    // under the loader may end in .exe as well.
    if (program.size() < 4 || TestsOs2Program()) return false;
    std::string suffix = program.substr(program.size() - 4);
    for (char& c : suffix) c = char(std::tolower((unsigned char)c));
    return suffix == ".exe";
}

bool TestsProgramWithDrives()
{
    return TestsWindowsProgram() || TestsOs2Program();
}

ProgramRun RunRompeel(const std::vector<std::string>& arguments, const RunOptions& options)
{
    // Everything the child needs is made before the fork: a test may run
    // programs from two threads at once, and a child of a threaded process
    // must not allocate (another thread may hold the allocator's lock at
    // the fork, which the child would then wait for without end).
    std::vector<std::string> env;
    // The child's environment is built from nothing, so settings of the machine running the tests
    // reach it only where they are listed here.
    if (const char* path = getenv("PATH")) env.push_back(std::string("PATH=") + path);
    if (options.lang) env.push_back("LANG=" + *options.lang);
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("ROMPEEL_OS2_", 0) == 0) env.push_back(*entry);
    env.insert(env.end(), options.environment.begin(), options.environment.end());
    // A program named in the options is started directly, even when a runner is set.
    const std::string runner = options.program.empty() ? EnvOrEmpty("ROMPEEL_RUNNER") : "";
    if (!runner.empty()) {
        // What the runner needs of the environment: its own settings,
        // the home folder, the locale it maps code pages from.
        for (char** entry = environ; *entry; ++entry) {
            std::string text = *entry;
            if (text.rfind("WINE", 0) == 0 || text.rfind("HOME=", 0) == 0 || text.rfind("LC_ALL=", 0) == 0 ||
                text.rfind("USER=", 0) == 0)
                env.push_back(text);
        }
    }
    std::vector<char*> envp;
    // These pointers lead into the strings of `env`, which must not be changed from here until the
    // exec. The same holds for `argCopy` and `argv`.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = options.program.empty() ? EnvOrEmpty("ROMPEEL_PROGRAM") : options.program;
    if (program.empty()) program = ROMPEEL_BINARY;
    std::vector<std::string> argCopy;
    if (!runner.empty()) argCopy.push_back(runner);
    argCopy.push_back(program);
    argCopy.insert(argCopy.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argCopy) argv.push_back(a.data());
    argv.push_back(nullptr);

    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (options.stdinFromDevNull) {
            int nul = open("/dev/null", O_RDONLY);
            dup2(nul, 0);
        } else {
            dup2(inPipe[0], 0);
        }
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // The originals must go once they are duplicated: if the child kept the write end of its
        // own input pipe, it would never see the end of its input.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
        // Codes 120 and 121 tell a failed chdir from a failed exec. _exit leaves without flushing
        // stdio buffers copied from the parent.
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(120);
        if (options.beforeExec) options.beforeExec();
        if (runner.empty()) execve(program.c_str(), argv.data(), envp.data());
        else execvpe(runner.c_str(), argv.data(), envp.data());
        _exit(121);
    }
    // The parent gives up the child's ends; while it held a write end, the reads below would never
    // report end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    ProgramRun run;
    size_t written = 0;
    const std::string& input = options.standardInput;
    int inFd = inPipe[1];
    if (input.empty()) { close(inFd); inFd = -1; }
    // Nothing may block outside poll: a parent stuck writing a large input while the child is
    // stuck writing its output would leave both waiting.
    fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    if (inFd >= 0) fcntl(inFd, F_SETFL, O_NONBLOCK);
    bool outOpen = true, errOpen = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeLimitSeconds);
    while (outOpen || errOpen) {
        // Thirty seconds without any pipe activity end the run even when no limit is set. With a
        // limit the wait is the smaller of that and the time left: at 45 seconds into a limit of
        // 60 it is 15000 ms.
        int waitMs = 30000;
        if (options.timeLimitSeconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            waitMs = int(std::clamp<long long>(left, 0, waitMs));
        }
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        // Zero is tested before polling, so a program that keeps producing output is still stopped
        // at its deadline.
        if (waitMs == 0 || poll(fds, n, waitMs) <= 0) {
            // A program that hangs is ended, and shows as killed.
            kill(child, SIGKILL);
            break;
        }
        for (int i = 0; i < n; ++i) {
            // A hang-up is reported without being asked for, so a closed pipe gets to the read
            // below, which then returns 0.
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, input.data() + written, input.size() - written);
                if (w > 0) written += size_t(w);
                // Closing after the last byte gives the child its end of input; -1 also takes the
                // pipe out of the next poll.
                if (w < 0 || written == input.size()) { close(inFd); inFd = -1; }
                continue;
            }
            char buffer[65536];
            ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            if (r > 0) {
                (fds[i].fd == outPipe[0] ? run.out : run.err).append(buffer, size_t(r));
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                if (fds[i].fd == outPipe[0]) outOpen = false; else errOpen = false;
            }
        }
    }
    if (inFd >= 0) close(inFd);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    // The pipes are closed by now, so a child still writing cannot block on a full one. A death by
    // signal is reported as a shell does it: SIGKILL, number 9, gives 137.
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // This catches a failed open too, as the stream stays in its failed state through the write.
    if (!file) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path)
{
    // True for directories as well; a symbolic link counts only if its target exists.
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListFiles(const std::string& directory)
{
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so sorting makes the lists comparable between runs.
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, Bytes> ReadAllFiles(const std::string& directory)
{
    std::map<std::string, Bytes> files;
    for (auto& name : ListFiles(directory)) files[name] = ReadFileBytes(directory + "/" + name);
    return files;
}

std::string Crlf(const std::vector<std::string>& lines)
{
    std::string text;
    // The last line gets its line end too, and an empty list gives an empty text.
    for (auto& line : lines) text += line + "\r\n";
    return text;
}

std::string BannerLines()
{
    return "\rROMPEEL * 1998.03.31..2004.10.04\r\n\r\n";
}
