// Running the built rompeel binary in a fresh temporary directory.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct ProgramRun {
    int exitCode = -1;
    std::string out;   // standard output bytes
    std::string err;   // standard error bytes
};

// A directory under /tmp that is removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
private:
    std::string path_;
};

struct RunOptions {
    std::string workingDirectory;           // defaults to the current directory
    std::string standardInput;              // fed through a pipe, then closed
    std::optional<std::string> lang;        // LANG; unset when empty optional
    bool stdinFromDevNull = false;          // </dev/null instead of a pipe
    // Run in the child right before the program starts, with the standard
    // streams in place (closing one, setting a resource limit, ...).
    std::function<void()> beforeExec;
    // More "NAME=value" entries of the program's environment.
    std::vector<std::string> environment;
    // Another program than the one under test (the OS/2 test program).
    std::string program;
    // Seconds the run may take in all before it is ended as hung (0: none;
    // a run that shows nothing for 30 seconds is ended all the same).
    int timeLimitSeconds = 0;
};

// The program under test is the Linux build of this tree, unless
// ROMPEEL_PROGRAM names another one (the Windows build, rompeel.exe; the
// OS/2 one, RomPeel.exe); then ROMPEEL_RUNNER, when set, is the command that
// starts it (wine; lx_loader).
// True when the tests run such another program rather than this build.
bool TestsOtherProgram();
// True when the program under test is the Windows build: where the two
// platforms differ (path separator, directory status codes), the expected
// values of a case follow it.
bool TestsWindowsProgram();
// True when the program under test is an OS/2 one: the OS/2 test program
// (the OS/2 runtime layer over the stand-in of its system calls, named
// rompeel_os2), or the OS/2 program RomPeel.exe run by the loader of LX
// programs (ROMPEEL_RUNNER names lx_loader). Like the Windows program it
// separates with "\" and names drives.
bool TestsOs2Program();
// True when it is the OS/2 program under that loader.
bool TestsOs2ProgramUnderLoader();
// True for either of them: where the platforms differ in their paths (a
// drive in front of a full path, "\" as a separator), the expected values
// of a case follow these two.
bool TestsProgramWithDrives();

// Runs the program with `arguments` (without its name). The environment is
// reduced to PATH and, when given, LANG (and what the runner needs: WINE*,
// HOME, LC_ALL; the OS/2 stand-in's settings ROMPEEL_OS2_*).
ProgramRun RunRompeel(const std::vector<std::string>& arguments, const RunOptions& options = {});

void WriteFileBytes(const std::string& path, const Bytes& bytes);
Bytes ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
// Regular files directly in a directory, sorted by name.
std::vector<std::string> ListFiles(const std::string& directory);
// name -> contents of every regular file in a directory.
std::map<std::string, Bytes> ReadAllFiles(const std::string& directory);
std::string Crlf(const std::vector<std::string>& lines);  // each line + "\r\n"
// The banner and the empty line that start every run with arguments.
std::string BannerLines();
