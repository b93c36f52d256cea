// The standard streams of the OS/2 program: standard output collected and
// delivered in blocks (at once to a console), standard input read in
// pieces, through DosWrite, DosRead and DosQueryHType.
#include "runtime/layer_common.h"
#include "runtime/os2/layer.h"
#include "runtime/console_blocks.h"
#include "runtime/runtime.h"

using namespace os2;

namespace {

struct ConsoleState {
    bool outputIsDevice;
    bool outputBroken;
};

ConsoleState Console{};

// Writes all `count` bytes; the system's code when it fails, the short
// write's when it takes nothing.
APIRET WriteAll(HFILE handle, const char* data, ULONG count)
{
    while (count > 0) {
        ULONG written = 0;
        const APIRET error = DosWrite(handle, data, count, &written);
        if (error != NoError) return error;
        if (written == 0) return CodeShortWrite;
        data += written;
        count -= written;
    }
    return NoError;
}

}  // namespace

void StartOs2Console()
{
    ULONG type = 0, attributes = 0;
    // A missing standard output discards the listing, as it does elsewhere.
    if (DosQueryHType(StandardOutput, &type, &attributes) != NoError) {
        Console.outputBroken = true;
        return;
    }
    Console.outputIsDevice = (type & 0xFF) == HandleTypeDevice;
}

// Delivers the collected standard output. A failure to deliver it ends the
// run once; what could not be delivered is dropped from then on.
void DeliverOs2Output()
{
    if (PendingOutput.length == 0) return;
    const ULONG length = PendingOutput.length;
    PendingOutput.length = 0;
    if (Console.outputBroken) return;
    APIRET error = WriteAll(StandardOutput, PendingOutput.bytes, length);
    if (error == NoError) return;
    Console.outputBroken = true;
    if (error == ErrorInvalidHandle) return;
    if (error == ErrorDiskFull) error = CodeShortWrite;
    // A pipe whose reader has gone: the code the other systems' programs
    // give for it, the pipe being closed.
    if (error == ErrorBrokenPipe || error == ErrorNoData) error = CodePipeClosing;
    FailureStop(int(error), AtOutput);
}

// The failure report goes out in one write; nothing is left to report a
// failure of that write to.
void WriteOs2Report(std::string_view report)
{
    (void)WriteAll(StandardError, report.data(), ULONG(report.size()));
}

bool OutputShowsEachStep()
{
    return Console.outputIsDevice;
}

namespace {

// The next piece of standard input. A pipe whose writer has gone and a
// missing handle count as an input that has ended, so that the address
// prompt takes its proposal.
uint32_t ReadStandardInput(uint8_t* buffer, uint32_t capacity)
{
    ULONG got = 0;
    const APIRET error = DosRead(StandardInput, buffer, capacity, &got);
    if (error == ErrorBrokenPipe || error == ErrorInvalidHandle || error == ErrorNoData) return 0;
    if (error != NoError) FailureStop(int(error), AtInput);
    return got;
}

}  // namespace

int PeekInput()
{
    return PeekBlockInput(ReadStandardInput);
}

void DeliverOutput() { DeliverOs2Output(); }
