// Standard output collected in one fixed block (see the header), and
// WriteText over it: the text right-aligned in its field, then delivered at
// once to a console.
#include "runtime/output_block.h"

#include "runtime/layer_common.h"
#include "runtime/runtime.h"

OutputBlock PendingOutput{};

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
