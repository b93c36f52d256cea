// The POSIX runtime layer's run: its command line and environment, memory,
// and the one way a run ends.
//
// Ending a run: Stop and the failure stop remove a module's unfinished
// temporary file, deliver the pending standard output and write the failure
// report (to standard error in a single write, or into the captured
// standard error of a run inside a test or fuzz process); the record file,
// when one is written, gets its "end" line and is closed. A run of the
// program's own process (RunFromMain) then ends the process through exit; a
// run inside a test or fuzz process (RunInProcess) throws a RunEnded value
// that its entry catches. Nothing outside this file catches it.
#include "runtime/layer_common.h"
#include "runtime/posix/layer.h"
#include "runtime/runtime.h"
#include "runtime/posix/entry.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The end of a run: its exit code and, for a failure, where it was found.
struct RunEnd {
    int code;
    bool failure;
    uint32_t location;
};

// Thrown to the in-process entry once the end has been delivered.
struct RunEnded {};

struct RunState {
    std::vector<std::string> arguments;
    std::vector<void*> blocks;
    // The run is the process's own: its end ends the process.
    bool endsProcess = false;
    // Where an in-process run's failure report goes.
    std::string* errorCapture = nullptr;
    // The end being delivered, once the run has ended.
    bool ending = false;
    RunEnd ended{};
};

RunState Run;

// Writes the failure report in a single write, or into the capture of an
// in-process run.
void WriteReport(const Text& report)
{
    if (Run.errorCapture) {
        Run.errorCapture->append(TextView(report));
        return;
    }
    ssize_t ignored = write(2, report.bytes, report.length);
    (void)ignored;
}

// Ends a run. A failure while the output is delivered at the end comes back
// here; the first end's code and report stand.
[[noreturn]] void EndRun(const RunEnd& end)
{
    RemovePendingTemporary();
    LetSignalsThrough();
    if (!Run.ending) {
        Run.ending = true;
        Run.ended = end;
        DeliverOutput();
    }
    // After the output: a failure to deliver it comes back here, and the
    // first end's code stands in the record as in the exit status.
    EndRecords(Run.ended.code);
    if (Run.ended.failure) WriteReport(FailureReport(Run.ended.code, Run.ended.location));
    if (Run.endsProcess) exit(Run.ended.code);
    throw RunEnded{};
}

// Makes the layer ready for a run with these arguments.
void StartRun(const std::vector<std::string>& arguments, bool endsProcess)
{
    Run.arguments = arguments;
    Run.endsProcess = endsProcess;
    Run.ending = false;
    Run.ended = RunEnd{};
    ResetFiles();
    ResetTarget();
    StartRecords();
}

// Releases the blocks a run took and left.
void ReleaseAllBlocks()
{
    for (void* block : Run.blocks) free(block);
    Run.blocks.clear();
}

}  // namespace

void FailureStop(int code, uint32_t location)
{
    EndRun(RunEnd{code, true, location});
}

void Stop(int exitCode)
{
    EndRun(RunEnd{exitCode, false, 0});
}

// ---- command line and environment -----------------------------------------

int ArgumentCount()
{
    return int(Run.arguments.size());
}

Text Argument(int index)
{
    if (index < 1 || index > int(Run.arguments.size())) return Text{};
    return TextOf(Run.arguments[size_t(index - 1)]);
}

bool ArgumentIsCut(int index)
{
    return index >= 1 && index <= int(Run.arguments.size()) &&
           Run.arguments[size_t(index - 1)].size() > size_t(TextCapacity);
}

Text GetEnv(std::string_view name)
{
    Text value{};
    for (char** entry = environ; entry && *entry; ++entry)
        if (EntryValue(*entry, name, value)) break;
    return value;
}

// ---- memory --------------------------------------------------------------

// Blocks come from malloc. (A block mapped at a 2 MiB boundary, so that a
// large module's buffer could be one huge page, made a run with a 1 MiB
// module a tenth faster but cost a megabyte of resident memory: a huge page
// of 2 MiB for a buffer of 1 MiB.)
void* AllocateBlock(uint32_t size)
{
    void* block = malloc(size ? size : 1);
    if (!block) FailureStop(CodeNoMemory, AtMemory);
    Run.blocks.push_back(block);
    return block;
}

void ReleaseBlock(void* block)
{
    auto found = std::find(Run.blocks.begin(), Run.blocks.end(), block);
    if (found != Run.blocks.end()) Run.blocks.erase(found);
    free(block);
}

// Linux (from 5.14) takes a range's pages writable in one madvise request;
// an older kernel answers EINVAL, which leaves them to their first touch.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void PrepareMemory(void* at, uint32_t length)
{
    if (length == 0) return;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    // The pages that hold the range: every one of them belongs to the
    // mapping that holds the range itself.
    const uintptr_t first = uintptr_t(at) & ~(page - 1);
    const uintptr_t end = (uintptr_t(at) + length + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

void FailOutOfMemory()
{
    FailureStop(CodeNoSystemMemory, AtMemory);
}

// ---- entries ---------------------------------------------------------------

void RunFromMain(int argc, char** argv)
{
    OpenStandardDescriptors();
    // A write to a reader that has gone fails with EPIPE, and a write past
    // the file-size limit with EFBIG: both end the run with their report.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    StartRun(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0)), true);
    StartConsole(isatty(1) != 0, nullptr, nullptr);
    RomPeelMain();
}

InProcessResult RunInProcess(const std::vector<std::string>& arguments, const std::string& standardInput)
{
    InProcessResult result{};
    StartRun(arguments, false);
    StartConsole(false, &result.standardOutput, &standardInput);
    Run.errorCapture = &result.standardError;
    try {
        RomPeelMain();
    } catch (const RunEnded&) {
        result.exitCode = Run.ended.code;
    }
    LetSignalsThrough();
    ReleaseAllBlocks();
    CloseAllFiles();
    CloseTarget();
    Run.errorCapture = nullptr;
    StartConsole(false, nullptr, nullptr);
    return result;
}
