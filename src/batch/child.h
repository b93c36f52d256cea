// One run of rompeel as a child process: standard input /dev/null, its
// standard output drained (or kept), standard error kept, in a process
// group of its own that is killed whole at the time limit.
#pragma once

#include <string>
#include <vector>

namespace batch {

struct ChildRun {
    enum class End { Exited, Signalled, Hung, Interrupted, NotStarted };
    End end = End::NotStarted;
    int exitCode = -1;     // for Exited
    int signal = 0;        // for Signalled
    std::string out;       // standard output, when kept
    std::string err;       // standard error (at most 64 KiB)
    std::string problem;   // why it did not start
    double seconds = 0;
};

// A signal that ends the batch (SIGINT, SIGTERM, SIGHUP) is caught and
// noted: every running child's group is killed at once, no further child is
// started, and the batch ends once its workers have stopped.
void CatchEndingSignals();
// The signal noted, or 0.
int EndingSignal();

// Runs `program` with `arguments` (without its name) and the environment
// `environment` ("NAME=value" entries), for at most `timeLimitSeconds`.
ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, double timeLimitSeconds, bool keepOutput);

}  // namespace batch
