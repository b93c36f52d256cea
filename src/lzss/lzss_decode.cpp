// The LZSS decoder: a ring of 4096 bytes, matches of 3 to 18 bytes.
#include "lzss/lzss.h"
#include "lzss/ring.h"

namespace {

constexpr uint32_t MaxMatch = 18;                   // 4 length bits + 3
constexpr uint32_t MinMatch = 3;
constexpr uint32_t FirstWrite = RingSize - MaxMatch;  // FEEh

}  // namespace

uint32_t LzssDecode(const uint8_t* source, uint32_t packedSize, uint8_t* destination, uint32_t unpackedSize,
                    uint8_t fill)
{
    Ring ring;
    StartRing(ring, fill, FirstWrite);
    uint32_t in = 0;
    uint32_t out = 0;
    uint32_t flags = 0;   // the flag bits left, above a marker bit 100h
    while (out < unpackedSize) {
        flags >>= 1;
        if ((flags & 0x100) == 0) {
            if (in >= packedSize) break;
            flags = source[in++] | 0xFF00u;
        }
        if (flags & 1) {
            if (in >= packedSize) break;
            PutRingByte(ring, destination, out, source[in++]);
            continue;
        }
        if (in + 2 > packedSize) break;
        const uint32_t b0 = source[in++];
        const uint32_t b1 = source[in++];
        const uint32_t position = b0 | (b1 & 0xF0) << 4;
        const uint32_t length = (b1 & 0x0F) + MinMatch;
        CopyFromRing(ring, position, length, destination, out, unpackedSize);
    }
    return out;
}
