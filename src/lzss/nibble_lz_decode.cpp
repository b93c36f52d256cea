// The nibble-command LZ77 decoder (nibble_lz.h).
#include "lzss/nibble_lz.h"

namespace {

// A command byte: its high nibble counts literals or gives a copy's distance
// bits 8-11; its low nibble is zero for literals, else a copy's length - 1.
constexpr uint32_t LowNibble = 0x0F;

}  // namespace

NibbleLzResult NibbleLzDecode(const uint8_t* source, uint32_t packedSize, uint8_t* destination, uint32_t capacity)
{
    uint32_t in = 0;
    uint32_t out = 0;
    // Invariants: in <= packedSize, out <= capacity.
    while (in < packedSize) {
        const uint32_t command = source[in];
        const uint32_t left = packedSize - in - 1;   // stream bytes behind the command byte
        if ((command & LowNibble) == 0) {
            const uint32_t length = (command >> 4) + 1;
            if (length > left) return {out, NibbleLzEnd::CutShort};
            if (length > capacity - out) return {out, NibbleLzEnd::Full};
            const uint8_t* from = source + in + 1;
            for (uint32_t i = 0; i < length; ++i) destination[out + i] = from[i];
            in += 1 + length;
            out += length;
            continue;
        }
        if (left == 0) return {out, NibbleLzEnd::CutShort};
        const uint32_t distance = ((command >> 4) << 8 | source[in + 1]) + 1;
        const uint32_t length = (command & LowNibble) + 1;
        if (distance > out) return {out, NibbleLzEnd::BeforeStart};
        if (length > capacity - out) return {out, NibbleLzEnd::Full};
        // Byte by byte: a distance below the length repeats the bytes this
        // copy has just written.
        uint8_t* to = destination + out;
        const uint8_t* from = to - distance;
        for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
        in += 2;
        out += length;
    }
    return {out, NibbleLzEnd::Complete};
}
