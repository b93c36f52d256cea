// The Windows runtime layer's standard streams: standard output collected
// and delivered (at once to a console, in blocks to a file or pipe),
// standard input read byte by byte for the address prompt, and the one
// writer to a handle that the console and the module files share.
#include "runtime/layer_common.h"
#include "runtime/layer_win32.h"
#include "runtime/runtime.h"

namespace {

// Standard output is collected here and delivered when the buffer is full,
// when the program flushes, and at the end; to a console every printing
// step is delivered as soon as it ends.
constexpr DWORD OutputCapacity = 65536;
// Standard input is read in pieces of this size (a console hands over one
// line per read).
constexpr DWORD InputCapacity = 4096;

struct ConsoleState {
    HANDLE input;
    HANDLE output;
    HANDLE error;
    bool outputIsConsole;
    bool outputBroken;
    DWORD pendingLength;
    char pending[OutputCapacity];
    DWORD inputPos;
    DWORD inputLength;
    bool inputEnded;
    unsigned char inputBuffer[InputCapacity];
};

ConsoleState Console{};

// Collects bytes of standard output, delivering the buffer whenever it is
// full.
void Emit(const char* bytes, size_t count)
{
    while (count > 0) {
        if (Console.pendingLength == OutputCapacity) DeliverOutput();
        DWORD room = OutputCapacity - Console.pendingLength;
        DWORD piece = count < room ? DWORD(count) : room;
        for (DWORD i = 0; i < piece; ++i) Console.pending[Console.pendingLength + i] = bytes[i];
        Console.pendingLength += piece;
        bytes += piece;
        count -= piece;
    }
}

// Collects `count` blanks, the fill of a right-aligned field.
void EmitBlanks(int count)
{
    static const char blanks[] = "                                ";
    while (count > 0) {
        int piece = count < int(sizeof blanks - 1) ? count : int(sizeof blanks - 1);
        Emit(blanks, size_t(piece));
        count -= piece;
    }
}

// The end of a printing step: a console is shown it at once.
void EndOfStep()
{
    if (Console.outputIsConsole) DeliverOutput();
}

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
    if (Console.pendingLength == 0) return;
    DWORD length = Console.pendingLength;
    Console.pendingLength = 0;
    if (Console.outputBroken) return;
    DWORD error = 0;
    if (!WriteAll(Console.output, Console.pending, length, error)) {
        Console.outputBroken = true;
        // A handle that is no handle: the program has no standard output.
        if (error == ERROR_INVALID_HANDLE) return;
        // A full disk behind a redirected standard output is a short write.
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) error = CodeShortWrite;
        FailureStop(int(error), AtOutput);
    }
}

void DeliverOutputAtEnd()
{
    DWORD ignored = 0;
    if (Console.pendingLength && !Console.outputBroken)
        WriteAll(Console.output, Console.pending, Console.pendingLength, ignored);
    Console.pendingLength = 0;
}

void WriteToStandardError(const Text& report)
{
    DWORD ignored = 0;
    WriteAll(Console.error, report.bytes, report.length, ignored);
}

// A pipe whose writer has gone, a closed or missing handle and a console
// that reports its end all count as an input that has ended, so that the
// address prompt takes its proposal.
int PeekInput()
{
    if (Console.inputPos < Console.inputLength) return Console.inputBuffer[Console.inputPos];
    if (Console.inputEnded) return -1;
    if (Console.input == nullptr || Console.input == INVALID_HANDLE_VALUE) {
        Console.inputEnded = true;
        return -1;
    }
    DWORD got = 0;
    if (!ReadFile(Console.input, Console.inputBuffer, InputCapacity, &got, nullptr)) {
        DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF || error == ERROR_INVALID_HANDLE ||
            error == ERROR_NO_DATA) {
            Console.inputEnded = true;
            return -1;
        }
        FailureStop(int(error), AtInput);
    }
    if (got == 0) {
        Console.inputEnded = true;
        return -1;
    }
    Console.inputPos = 0;
    Console.inputLength = got;
    return Console.inputBuffer[0];
}

void TakeInput()
{
    ++Console.inputPos;
}

void WriteText(std::string_view text, int width)
{
    if (width > int(text.size())) EmitBlanks(width - int(text.size()));
    Emit(text.data(), text.size());
    EndOfStep();
}
