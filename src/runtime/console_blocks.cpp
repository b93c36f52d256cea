// The standard streams' fixed blocks (see the header): WriteText over the
// output block (the text right-aligned in its field, then delivered at once
// to a console), and the input block behind PeekInput and TakeInput.
#include "runtime/console_blocks.h"

#include "runtime/layer_common.h"
#include "runtime/runtime.h"

OutputBlock PendingOutput{};

namespace {

InputBlock PendingInput{};

}  // namespace

void CollectOutput(const char* bytes, size_t count)
{
    while (count > 0) {
        if (PendingOutput.length == OutputBlockCapacity) DeliverOutput();
        const uint32_t room = OutputBlockCapacity - PendingOutput.length;
        const uint32_t piece = count < room ? uint32_t(count) : room;
        for (uint32_t i = 0; i < piece; ++i) PendingOutput.bytes[PendingOutput.length + i] = bytes[i];
        PendingOutput.length += piece;
        bytes += piece;
        count -= piece;
    }
}

namespace {

// Collects `count` blanks, the fill of a right-aligned field.
void CollectBlanks(int count)
{
    static const char blanks[] = "                                ";
    while (count > 0) {
        const int piece = count < int(sizeof blanks - 1) ? count : int(sizeof blanks - 1);
        CollectOutput(blanks, size_t(piece));
        count -= piece;
    }
}

}  // namespace

void WriteText(std::string_view text, int width)
{
    if (width > int(text.size())) CollectBlanks(width - int(text.size()));
    CollectOutput(text.data(), text.size());
    if (OutputShowsEachStep()) DeliverOutput();
}

int PeekBlockInput(InputReader read)
{
    if (PendingInput.pos < PendingInput.length) return PendingInput.bytes[PendingInput.pos];
    if (PendingInput.ended) return -1;
    const uint32_t got = read(PendingInput.bytes, InputBlockCapacity);
    if (got == 0) {
        PendingInput.ended = true;
        return -1;
    }
    PendingInput.pos = 0;
    PendingInput.length = got;
    return PendingInput.bytes[0];
}

void TakeInput()
{
    ++PendingInput.pos;
}
