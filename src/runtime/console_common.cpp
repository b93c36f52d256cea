// The console services that are the same on every system: line ends,
// flushing, text from an image, the end of standard input and reading one
// line of it, over the byte hooks of the system's console file.
#include "runtime/file_names.h"
#include "runtime/layer_common.h"
#include "runtime/runtime.h"

void WriteLineEnd()
{
    WriteText("\r\n");
}

void FlushOutput()
{
    DeliverOutput();
}

void WriteImageText(std::string_view text)
{
    Text shown{};
    for (char c : text) AppendChar(shown, IsControlByte(c) ? '?' : c);
    WriteText(TextView(shown));
}

bool AtEndOfInput()
{
    DeliverOutput();
    int next = PeekInput();
    return next < 0 || next == 0x1A;
}

Text ReadLine()
{
    DeliverOutput();
    Text line{};
    // Collect the bytes before LF, 1Ah or 00h, leaving out CRs; at most 255
    // bytes are examined, a CR left out counting among them. A 00h byte ends
    // the answer and its line: a source of zeros (/dev/zero) gives empty
    // answers rather than a line without end.
    for (int examined = 0; examined < TextCapacity; ++examined) {
        int next = PeekInput();
        if (next < 0 || next == '\n' || next == 0x1A || next == 0x00) break;
        TakeInput();
        if (next != '\r') AppendChar(line, char(next));
    }
    // Skip the rest of the line and its end (LF, CR, CR LF or 00h), never a
    // 1Ah; byte by byte, so that a line of any length takes no memory.
    for (;;) {
        int next = PeekInput();
        if (next < 0 || next == 0x1A) break;
        TakeInput();
        if (next == '\n' || next == 0x00) break;
        if (next == '\r') {
            if (PeekInput() == '\n') TakeInput();
            break;
        }
    }
    return line;
}
