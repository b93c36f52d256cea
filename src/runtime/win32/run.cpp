// The Windows runtime layer's run, through kernel32 and user32 alone: its
// start (code pages, standard handles, the command line), the command line
// and environment, memory, and the one way a run ends.
//
// The program is built without the C runtime: no exceptions, no global
// constructors (every global of the layer is constant-initialised), no heap
// but VirtualAlloc. A run ends in EndRun: Stop and the failure stop remove a
// module's unfinished temporary file, deliver the pending standard output,
// write the failure report to standard error in a single write, and end the
// process with ExitProcess.
#include "runtime/layer_common.h"
#include "runtime/win32/layer.h"
#include "runtime/runtime.h"
#include "runtime/win32/entry.h"

#include "runtime/command_line.h"

// The codes the layer produces itself are the system's own error numbers.
static_assert(CodeFileNotFound == ERROR_FILE_NOT_FOUND && CodePathNotFound == ERROR_PATH_NOT_FOUND &&
              CodeAccessDenied == ERROR_ACCESS_DENIED && CodeNoSystemMemory == ERROR_NOT_ENOUGH_MEMORY &&
              CodeAlreadyExists == ERROR_ALREADY_EXISTS && CodeNegativeSeek == ERROR_NEGATIVE_SEEK &&
              CodeNameTooLong == ERROR_FILENAME_EXCED_RANGE);

namespace {

// The longest command line Windows hands to a process is 32767 characters
// and its terminating zero.
constexpr DWORD CommandLineCapacity = 32768;

struct RunState {
    DWORD commandLineLength;
    char commandLine[CommandLineCapacity];
};

RunState Run{};

// Ends the run with `code` as the process's exit code; a failure writes its
// report first.
[[noreturn]] void EndRun(int code, bool failure, uint32_t location)
{
    RemovePendingTemporary();
    // The exit action: pending standard output is delivered first. When
    // that fails at the end, the code that ended the run stands.
    DeliverOutputAtEnd();
    if (failure) WriteToStandardError(FailureReport(code, location));
    ExitProcess(UINT(code));
}

// The code pages of an OEM console in which file names keep their bytes.
bool IsConsoleCodePage(UINT codePage)
{
    static const UINT pages[] = {437, 737, 775, 850, 852, 855, 857, 858,
                                 860, 861, 862, 863, 864, 865, 866, 869};
    for (UINT page : pages)
        if (page == codePage) return true;
    return false;
}

// The command line as copied at the start.
std::string_view CommandLine()
{
    return std::string_view(Run.commandLine, Run.commandLineLength);
}

}  // namespace

void FailureStop(int code, uint32_t location)
{
    EndRun(code, true, location);
}

void Stop(int exitCode)
{
    EndRun(exitCode, false, 0);
}

// ---- start-up --------------------------------------------------------------

void StartRuntime()
{
    // The console's code pages decide whether file names are taken in the
    // OEM code page, so that a name typed at an OEM console and printed
    // back names the file that is opened.
    UINT inputPage = GetConsoleCP();
    UINT outputPage = GetConsoleOutputCP();
    UINT oemPage = GetOEMCP();
    if ((inputPage == oemPage && outputPage == oemPage) ||
        (IsConsoleCodePage(inputPage) && IsConsoleCodePage(outputPage)))
        SetFileApisToOEM();

    StartConsole();
    WatchConsoleEnd();

    // The command line is copied (cut at the system's own limit) and, while
    // the file functions work in the OEM code page, converted to it.
    const char* line = GetCommandLineA();
    DWORD length = 0;
    while (line && line[length] != '\0' && length < CommandLineCapacity - 1) {
        Run.commandLine[length] = line[length];
        ++length;
    }
    Run.commandLine[length] = '\0';
    Run.commandLineLength = length;
    if (!AreFileApisANSI() && length > 0) CharToOemBuffA(Run.commandLine, Run.commandLine, length);
}

// ---- command line and environment -----------------------------------------

int ArgumentCount()
{
    return CountArguments(CommandLine());
}

Text Argument(int index)
{
    return ArgumentAt(CommandLine(), index);
}

bool ArgumentIsCut(int index)
{
    return ArgumentLengthAt(CommandLine(), index) > size_t(TextCapacity);
}

Text GetEnv(std::string_view name)
{
    // The block holds "NAME=value" entries one after another, each ended by
    // a zero byte, the whole ended by an empty entry.
    char* block = GetEnvironmentStrings();
    Text value{};
    if (!block) return value;
    for (const char* entry = block; *entry != '\0';) {
        size_t length = 0;
        while (entry[length] != '\0') ++length;
        if (EntryValue(std::string_view(entry, length), name, value)) break;
        entry += length + 1;
    }
    FreeEnvironmentStringsA(block);
    return value;
}

// ---- memory --------------------------------------------------------------

void* AllocateBlock(uint32_t size)
{
    void* block = VirtualAlloc(nullptr, size ? size : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!block) FailureStop(CodeNoMemory, AtMemory);
    return block;
}

void ReleaseBlock(void* block)
{
    if (block) VirtualFree(block, 0, MEM_RELEASE);
}

// Committed pages come on their first touch; Windows has no request that
// brings a private range in at once, so this is left to the touch.
void PrepareMemory(void*, uint32_t)
{
}

void FailOutOfMemory()
{
    FailureStop(CodeNoSystemMemory, AtMemory);
}
