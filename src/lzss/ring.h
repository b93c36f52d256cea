// The ring of the last 4096 bytes put out, which the LZSS and LZARI decoders
// share: every byte a decoder writes also goes into the ring, and a match
// copies from a position in it.
#pragma once

#include <cstdint>

constexpr uint32_t RingSize = 4096;   // 12-bit ring positions

struct Ring {
    uint8_t bytes[RingSize];
    uint32_t next;   // the position the next byte goes to
};

// Fills the ring with `fill`; the first byte goes to position `first`.
inline void StartRing(Ring& ring, uint8_t fill, uint32_t first)
{
    for (uint8_t& b : ring.bytes) b = fill;
    ring.next = first;
}

// Writes one byte at destination[out] and into the ring.
inline void PutRingByte(Ring& ring, uint8_t* destination, uint32_t& out, uint8_t c)
{
    destination[out++] = c;
    ring.bytes[ring.next] = c;
    ring.next = (ring.next + 1) % RingSize;
}

// Copies a match of `length` bytes from ring position `from` on, one byte
// after the other, so that a match that reaches the bytes it writes repeats
// them; stops once `out` reaches `unpackedSize`.
inline void CopyFromRing(Ring& ring, uint32_t from, uint32_t length, uint8_t* destination, uint32_t& out,
                         uint32_t unpackedSize)
{
    for (uint32_t k = 0; k < length && out < unpackedSize; ++k)
        PutRingByte(ring, destination, out, ring.bytes[(from + k) % RingSize]);
}
