// The run of the OS/2 program: start-up from the process information
// block, the command line and environment, memory, the country code, and
// the two ways a run ends, through DOSCALLS and NLS alone.
//
// Like the Windows program it is built without a C runtime: every global
// here is constant-initialised, memory comes from DosAllocMem, and a run
// ends inside this layer: the pending standard output is delivered, a
// failure report goes to standard error in one write, DosExit ends the
// process.
#include "runtime/command_line.h"
#include "runtime/layer_common.h"
#include "runtime/os2/layer.h"
#include "runtime/runtime.h"

using namespace os2;

namespace {

// The argument string of the process information block is kept behind a
// stand-in for the program's name ("R "), so that the splitting rules,
// which skip a name first, take the arguments as they are.
constexpr ULONG CommandLineCapacity = 32768;
constexpr std::string_view NameInFront = "R ";

struct ProcessState {
    ULONG commandLineLength;
    char commandLine[CommandLineCapacity];
    const char* environment;
};

ProcessState Process{};

std::string_view CommandLine() { return std::string_view(Process.commandLine, Process.commandLineLength); }

// The exit actions, the report for a failure, and the end of the process.
[[noreturn]] void EndProcess(ULONG code, bool failure, uint32_t location)
{
    RemoveOs2Temporary();
    DeliverOs2Output();
    if (failure) WriteOs2Report(TextView(FailureReport(int(code), location)));
    DosExit(ExitProcess, code);
}

}  // namespace

[[noreturn]] void FailureStop(int code, uint32_t location)
{
    EndProcess(code, true, location);
}

void StartOs2Process()
{
    ThreadInfo* thread = nullptr;
    ProcessInfo* process = nullptr;
    ULONG length = 0;
    for (char c : NameInFront) Process.commandLine[length++] = c;
    if (DosGetInfoBlocks(&thread, &process) == NoError && process) {
        // The program's name, its zero, then the argument string.
        const char* arguments = process->commandLine;
        if (arguments) {
            while (*arguments) ++arguments;
            ++arguments;
            while (arguments[0] && length < CommandLineCapacity - 1) Process.commandLine[length++] = *arguments++;
        }
        Process.environment = process->environment;
    }
    Process.commandLine[length] = '\0';
    Process.commandLineLength = length;
}

// ---- command line and environment -----------------------------------------

int ArgumentCount() { return CountArguments(CommandLine()); }

Text Argument(int index) { return ArgumentAt(CommandLine(), index); }

bool ArgumentIsCut(int index) { return ArgumentLengthAt(CommandLine(), index) > size_t(TextCapacity); }

Text GetEnv(std::string_view name)
{
    // "NAME=value" entries one after another, each ended by a zero byte,
    // the whole ended by an empty entry.
    Text value{};
    if (!Process.environment) return value;
    for (const char* entry = Process.environment; *entry != '\0';) {
        size_t length = 0;
        while (entry[length] != '\0') ++length;
        if (EntryValue(std::string_view(entry, length), name, value)) return value;
        entry += length + 1;
    }
    return value;
}

// ---- memory, country, ending -----------------------------------------------

void* AllocateBlock(uint32_t size)
{
    void* block = nullptr;
    if (DosAllocMem(&block, size ? size : 1, PageCommit | PageRead | PageWrite) != NoError || !block)
        FailureStop(CodeNoMemory, AtMemory);
    return block;
}

void ReleaseBlock(void* block)
{
    if (block) DosFreeMem(block);
}

// Committed pages come on their first touch; the program asks OS/2 for no
// more than that.
void PrepareMemory(void*, uint32_t)
{
}

// The current country's settings: its country, unless the request fails or
// the country lies above 65535; then 49.
int QueryCountryCode()
{
    constexpr int FallbackCountry = 49;
    const CountryCode current{0, 0};
    CountryInfo info{};
    ULONG answered = 0;
    if (DosQueryCtryInfo(sizeof info, &current, &info, &answered) != NoError) return FallbackCountry;
    if (info.country > 65535) return FallbackCountry;
    return int(info.country);
}

void Stop(int exitCode) { EndProcess(ULONG(exitCode), false, 0); }
