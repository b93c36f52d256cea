// The console services that are the same on every system: line ends,
// flushing, the end of standard input and reading one line of it, over the
// byte hooks of the system's runtime layer.
#include "runtime/layer_common.h"
#include "runtime/runtime.h"

void WriteLineEnd()
{
    WriteText("\r\n");
}

void FlushOutput()
{
    LayerDeliverOutput();
}

bool AtEndOfInput()
{
    LayerDeliverOutput();
    int next = LayerPeekInput();
    return next < 0 || next == 0x1A;
}

Text ReadLine()
{
    LayerDeliverOutput();
    Text line{};
    // Collect the bytes before LF or 1Ah, leaving out CRs; at most 255
    // bytes are examined, a CR left out counting among them.
    for (int examined = 0; examined < TextCapacity; ++examined) {
        int next = LayerPeekInput();
        if (next < 0 || next == '\n' || next == 0x1A) break;
        LayerTakeInput();
        if (next != '\r') AppendChar(line, char(next));
    }
    // Skip the rest of the line and its end (LF, CR, or CR LF), never a 1Ah.
    for (;;) {
        int next = LayerPeekInput();
        if (next < 0 || next == 0x1A) break;
        LayerTakeInput();
        if (next == '\n') break;
        if (next == '\r') {
            if (LayerPeekInput() == '\n') LayerTakeInput();
            break;
        }
    }
    return line;
}
