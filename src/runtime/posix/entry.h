// POSIX-only extras of the runtime layer: running the whole program inside
// the calling process (tests and fuzzers), with captured output.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct InProcessResult {
    int exitCode;
    std::string standardOutput;
    std::string standardError;
};

// Runs RomPeelMain with `arguments` (without the program name) and the given
// standard input bytes; the environment is the process's own. Blocks taken
// with AllocateBlock during the run are released when it ends.
InProcessResult RunInProcess(const std::vector<std::string>& arguments,
                             const std::string& standardInput);

// Runs `steps` in place of RomPeelMain, as a run of the program's layers
// (a companion program's own use of them); steps that return end the run
// with exit code 0.
InProcessResult RunStepsInProcess(const std::function<void()>& steps, const std::vector<std::string>& arguments,
                                  const std::string& standardInput);

// Calls `hook` each time a module file has taken its name (nullptr: none),
// so that a test can change the surroundings in the middle of a run.
void SetAfterModuleFileHook(void (*hook)());

// The program's main for POSIX systems: runs the program as the process's
// own run, whose end ends the process.
[[noreturn]] void RunFromMain(int argc, char** argv);
