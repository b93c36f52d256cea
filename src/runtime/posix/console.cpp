// The POSIX runtime layer's standard streams: standard output collected and
// delivered (at once to a terminal, in blocks to a file or pipe, or into a
// string for a run inside a test process), standard input read byte by byte
// for the address prompt.
#include "runtime/layer_common.h"
#include "runtime/posix/layer.h"
#include "runtime/runtime.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

// Standard output is delivered when this much has been collected, when the
// program flushes, and at the end.
constexpr size_t OutputBlock = 65536;

struct ConsoleState {
    // Standard output: delivered at once to a terminal, in blocks otherwise.
    bool outputIsTerminal = false;
    bool outputBroken = false;
    std::string* outputCapture = nullptr;  // in-process runs
    std::string pendingOutput;
    // Standard input: a string for in-process runs, else descriptor 0.
    const std::string* inputSource = nullptr;
    size_t inputSourcePos = 0;
    unsigned char inputBuffer[4096];
    size_t inputPos = 0, inputLength = 0;
    bool inputEnded = false;
};

ConsoleState Console;

// Waits until a descriptor that would block (a non-blocking standard
// stream) is ready for `events`.
void WaitForDescriptor(int fd, short events, uint32_t location)
{
    pollfd request{fd, events, 0};
    while (poll(&request, 1, -1) < 0)
        if (errno != EINTR) FailureStop(MapError(errno), location);
}

// Collects bytes of standard output, delivering them once a block is full
// (or at once to a terminal).
void Emit(std::string_view bytes)
{
    Console.pendingOutput.append(bytes);
    if (Console.outputIsTerminal || Console.pendingOutput.size() >= OutputBlock) DeliverOutput();
}

// The end of a printing step: a terminal is shown it at once.
void EndOfStep()
{
    if (Console.outputIsTerminal) DeliverOutput();
}

}  // namespace

void DeliverOutput()
{
    if (Console.pendingOutput.empty()) return;
    if (Console.outputBroken) {
        Console.pendingOutput.clear();
        return;
    }
    if (Console.outputCapture) {
        Console.outputCapture->append(Console.pendingOutput);
        Console.pendingOutput.clear();
        return;
    }
    const char* data = Console.pendingOutput.data();
    size_t left = Console.pendingOutput.size();
    while (left > 0) {
        ssize_t written = write(1, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitForDescriptor(1, POLLOUT, AtOutput);
            continue;
        }
        if (written <= 0) {
            int error = written < 0 ? MapError(errno) : int(CodeShortWrite);
            Console.outputBroken = true;
            Console.pendingOutput.clear();
            FailureStop(error, AtOutput);
        }
        data += written;
        left -= size_t(written);
    }
    Console.pendingOutput.clear();
}

int PeekInput()
{
    if (Console.inputSource) {
        if (Console.inputSourcePos >= Console.inputSource->size()) return -1;
        return (unsigned char)(*Console.inputSource)[Console.inputSourcePos];
    }
    if (Console.inputPos < Console.inputLength) return Console.inputBuffer[Console.inputPos];
    if (Console.inputEnded) return -1;
    for (;;) {
        ssize_t got = read(0, Console.inputBuffer, sizeof Console.inputBuffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitForDescriptor(0, POLLIN, AtInput);
            continue;
        }
        if (got < 0) {
            // A closed descriptor 0 is taken as an input that has ended, so
            // the address prompt takes its proposal.
            if (errno == EBADF) {
                Console.inputEnded = true;
                return -1;
            }
            FailureStop(MapError(errno), AtInput);
        }
        if (got == 0) {
            Console.inputEnded = true;
            return -1;
        }
        Console.inputPos = 0;
        Console.inputLength = size_t(got);
        return Console.inputBuffer[0];
    }
}

void TakeInput()
{
    if (Console.inputSource) ++Console.inputSourcePos;
    else ++Console.inputPos;
}

// Descriptors 0, 1 and 2 are opened on /dev/null when the program is started
// without them, as careful Unix programs do: otherwise the first file the
// program opens would become standard input (and be read by the address
// prompt) or standard output (and receive the listing).
void OpenStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void StartConsole(bool outputIsTerminal, std::string* capture, const std::string* input)
{
    Console.outputIsTerminal = outputIsTerminal;
    Console.outputCapture = capture;
    Console.inputSource = input;
    Console.outputBroken = false;
    Console.pendingOutput.clear();
    Console.inputPos = Console.inputLength = 0;
    Console.inputEnded = false;
    Console.inputSourcePos = 0;
}

void WriteText(std::string_view text, int width)
{
    if (width > int(text.size())) Console.pendingOutput.append(size_t(width) - text.size(), ' ');
    Emit(text);
    EndOfStep();
}
