// The Windows runtime layer's standard streams: standard output collected
// and delivered (at once to a console, in blocks to a file or pipe),
// standard input read byte by byte for the address prompt, and the one
// writer to a handle that the console and the module files share.
#include "runtime/layer_common.h"
#include "runtime/win32/layer.h"
#include "runtime/console_blocks.h"
#include "runtime/runtime.h"

namespace {

struct ConsoleState {
    HANDLE input;
    HANDLE output;
    HANDLE error;
    bool outputIsConsole;
    bool outputBroken;
};

ConsoleState Console{};

}  // namespace

bool WriteAll(HANDLE handle, const char* data, DWORD count, DWORD& error)
{
    while (count > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, data, count, &written, nullptr)) {
            error = GetLastError();
            return false;
        }
        // A pipe in non-blocking mode takes nothing while it is full: wait
        // for its reader and go on.
        if (written == 0 && GetFileType(handle) == FILE_TYPE_PIPE) {
            Sleep(1);
            continue;
        }
        if (written == 0) {
            error = CodeShortWrite;
            return false;
        }
        data += written;
        count -= written;
    }
    return true;
}

void StartConsole()
{
    Console.input = GetStdHandle(STD_INPUT_HANDLE);
    Console.output = GetStdHandle(STD_OUTPUT_HANDLE);
    Console.error = GetStdHandle(STD_ERROR_HANDLE);
    Console.outputIsConsole = GetFileType(Console.output) == FILE_TYPE_CHAR;
    // A program started without a standard output discards the listing and
    // goes on, as the POSIX program does with its standard output on
    // /dev/null (so does a handle that turns out to be none, below).
    if (Console.output == nullptr || Console.output == INVALID_HANDLE_VALUE) Console.outputBroken = true;
}

// Delivers the collected standard output. A failure to deliver it ends the
// run once; the output that could not be delivered is dropped from then on.
void DeliverOutput()
{
    if (PendingOutput.length == 0) return;
    const DWORD length = PendingOutput.length;
    PendingOutput.length = 0;
    if (Console.outputBroken) return;
    DWORD error = 0;
    if (!WriteAll(Console.output, PendingOutput.bytes, length, error)) {
        Console.outputBroken = true;
        // A handle that is no handle: the program has no standard output.
        if (error == ERROR_INVALID_HANDLE) return;
        // A full disk behind a redirected standard output is a short write.
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) error = CodeShortWrite;
        // A pipe whose reader has gone is the pipe being closed, whichever
        // of its codes the system gives (Wine reports the pipe as not
        // connected), as on every system.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED)
            error = CodePipeClosing;
        FailureStop(int(error), AtOutput);
    }
}

void DeliverOutputAtEnd()
{
    DWORD ignored = 0;
    if (PendingOutput.length && !Console.outputBroken)
        WriteAll(Console.output, PendingOutput.bytes, PendingOutput.length, ignored);
    PendingOutput.length = 0;
}

void WriteToStandardError(const Text& report)
{
    DWORD ignored = 0;
    WriteAll(Console.error, report.bytes, report.length, ignored);
}

namespace {

// The next piece of standard input. A pipe whose writer has gone, a closed
// or missing handle and a console that reports its end all count as an
// input that has ended, so that the address prompt takes its proposal.
uint32_t ReadStandardInput(uint8_t* buffer, uint32_t capacity)
{
    if (Console.input == nullptr || Console.input == INVALID_HANDLE_VALUE) return 0;
    DWORD got = 0;
    if (!ReadFile(Console.input, buffer, capacity, &got, nullptr)) {
        const DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF || error == ERROR_INVALID_HANDLE ||
            error == ERROR_NO_DATA)
            return 0;
        FailureStop(int(error), AtInput);
    }
    return got;
}

}  // namespace

int PeekInput()
{
    return PeekBlockInput(ReadStandardInput);
}

bool OutputShowsEachStep()
{
    return Console.outputIsConsole;
}
