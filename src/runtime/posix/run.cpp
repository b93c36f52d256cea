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

// A block mapped on its own (see AllocateBlock): its start and the length
// of its mapping.
struct MappedBlock {
    uint8_t* block;
    size_t length;
};

struct RunState {
    std::vector<std::string> arguments;
    std::vector<void*> blocks;
    std::vector<MappedBlock> mapped;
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
    for (const MappedBlock& m : Run.mapped) munmap(m.block, m.length);
    Run.mapped.clear();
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

// A block of a megabyte or more (the work buffers) is mapped on its own, at
// the start of a 2 MiB-aligned stretch of 2 MiB that nothing else uses, so
// that when most of it is asked for at once (PrepareMemory) the system may
// supply it as one huge page rather than hundreds of small ones. Under
// AddressSanitizer every block comes from malloc, whose guards around it the
// checks need.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MapLargeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool MapLargeBlocks = false;
#else
constexpr bool MapLargeBlocks = true;
#endif
#else
constexpr bool MapLargeBlocks = true;
#endif
constexpr uint32_t LargeBlock = 1u << 20;
constexpr uintptr_t HugePage = uintptr_t(2) << 20;
// PrepareMemory asks for a huge page from this many bytes of a mapped block
// on: below it, zeroing 2 MiB costs more than the small pages it spares.
constexpr uint32_t HugeRequest = 512u << 10;

void* MapBlock(uint32_t size)
{
    // Room to put the block's 2 MiB-aligned stretch anywhere in the mapping.
    const size_t stretch = (size_t(size) + HugePage - 1) & ~(HugePage - 1);
    const size_t length = stretch + HugePage;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    uint8_t* const start = static_cast<uint8_t*>(mapping);
    uint8_t* const block = reinterpret_cast<uint8_t*>((uintptr_t(mapping) + HugePage - 1) & ~(HugePage - 1));
    // Only the aligned stretch is kept: the room before and behind it goes
    // back at once.
    if (block > start) munmap(start, size_t(block - start));
    if (start + length > block + stretch) munmap(block + stretch, size_t(start + length - (block + stretch)));
    Run.mapped.push_back(MappedBlock{block, stretch});
    return block;
}

// The mapped block that holds `at`, or null.
const MappedBlock* MappedBlockOf(const void* at)
{
    for (const MappedBlock& m : Run.mapped)
        if (uintptr_t(at) >= uintptr_t(m.block) && uintptr_t(at) < uintptr_t(m.block) + m.length) return &m;
    return nullptr;
}

void* AllocateBlock(uint32_t size)
{
    if (MapLargeBlocks && size >= LargeBlock) {
        void* block = MapBlock(size);
        if (!block) FailureStop(CodeNoMemory, AtMemory);
        return block;
    }
    void* block = malloc(size ? size : 1);
    if (!block) FailureStop(CodeNoMemory, AtMemory);
    Run.blocks.push_back(block);
    return block;
}

void ReleaseBlock(void* block)
{
    for (auto m = Run.mapped.begin(); m != Run.mapped.end(); ++m) {
        if (m->block != block) continue;
        munmap(m->block, m->length);
        Run.mapped.erase(m);
        return;
    }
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
    // Most of a mapped block: its huge pages where the system has them (a
    // stretch already partly in place keeps its small pages).
    if (length >= HugeRequest && MappedBlockOf(at)) {
        const uintptr_t hugeFirst = uintptr_t(at) & ~(HugePage - 1);
        const uintptr_t hugeEnd = (end + HugePage - 1) & ~(HugePage - 1);
        madvise(reinterpret_cast<void*>(hugeFirst), hugeEnd - hugeFirst, MADV_HUGEPAGE);
    }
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
