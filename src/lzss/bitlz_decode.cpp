// The decoder of the bit-oriented LZ77 stream (bitlz.h): literals and
// copies behind one or two flag bits, copy lengths in a gamma code.
#include <cstring>

#include "lzss/bitlz.h"

namespace {

constexpr uint32_t LiteralBits = 8;
constexpr uint32_t ShortDistanceBits = 7;    // distances 1..127; 0 is the end marker
constexpr uint32_t LongDistanceBits = 11;    // distances 1..2047
// A gamma code of z zeros carries z + 1 bits below the length's top bit at
// bit z + 1. With z = 30 the length is below 2^32; one zero more gives a
// length of 2^32 or more, which no capacity holds.
constexpr uint32_t MostLengthZeros = 30;

// The stream's bits, the next one at bit 63 of `window`. The invariants:
// - `window` holds the next `count` bits (0 <= count <= 63); below them lie
//   zeros or the stream bits that follow (a word-wise refill leaves part of
//   its last byte there, and fetching that byte again ORs the same bits in);
// - bytes are fetched from `next` up to, not including, `end`, never
//   beyond; the bits read so far are (next - start) * 8 - count.
struct BitStream {
    uint64_t window;
    uint32_t count;
    const uint8_t* start;
    const uint8_t* next;
    const uint8_t* end;
};

// The 8 bytes at p as one number, the first byte highest.
inline uint64_t LoadBigEndian64(const uint8_t* p)
{
    return uint64_t(p[0]) << 56 | uint64_t(p[1]) << 48 | uint64_t(p[2]) << 40 | uint64_t(p[3]) << 32 |
           uint64_t(p[4]) << 24 | uint64_t(p[5]) << 16 | uint64_t(p[6]) << 8 | uint64_t(p[7]);
}

// Tops the window up to 56 bits or more, or to whatever bits are left: a
// word at a time while 8 bytes remain (taking the (63 - count) / 8 whole
// bytes that fit, so that count becomes 56 plus its odd bits, 56..63), byte
// by byte near the end.
inline void Refill(BitStream& in)
{
    if (in.end - in.next >= 8) {
        in.window |= LoadBigEndian64(in.next) >> in.count;
        in.next += (63 - in.count) >> 3;
        in.count |= 56;   // the same as adding 8 per byte taken, as 56 = 0b111000
        return;
    }
    while (in.count <= 56 && in.next < in.end) {
        in.window |= uint64_t(*in.next++) << (56 - in.count);
        in.count += 8;
    }
}

// Takes the next `n` bits (1 to 32) as a number; false, taking nothing, when
// fewer are left.
inline bool Take(BitStream& in, uint32_t n, uint32_t& value)
{
    if (in.count < n) {
        Refill(in);
        if (in.count < n) return false;
    }
    value = uint32_t(in.window >> (64 - n));
    in.window <<= n;
    in.count -= n;
    return true;
}

// Reads a copy's gamma-coded length; false with the fault (SourceEnded, or
// PastCapacity for a code longer than a 32-bit length) when there is none.
inline bool TakeLength(BitStream& in, uint32_t& length, BitLzEnd& fault)
{
    uint32_t zeros = 0;
    for (uint32_t bit = 0;; ++zeros) {
        if (!Take(in, 1, bit)) {
            fault = BitLzEnd::SourceEnded;
            return false;
        }
        if (bit) break;
        if (zeros == MostLengthZeros) {
            fault = BitLzEnd::PastCapacity;
            return false;
        }
    }
    uint32_t low = 0;
    if (!Take(in, zeros + 1, low)) {
        fault = BitLzEnd::SourceEnded;
        return false;
    }
    length = (uint32_t(1) << (zeros + 1)) | low;
    return true;
}

// Copies `length` bytes from `distance` bytes back (1 <= distance, all of
// them written before). Where the copy overlaps what it writes, the
// pattern of the last `distance` bytes repeats: one byte over and over for
// distance 1, 8-byte pieces where each reads only bytes already written
// (distance 8 or more), else byte by byte.
inline void CopyBack(uint8_t* to, uint32_t distance, uint32_t length)
{
    const uint8_t* from = to - distance;
    if (distance >= length) {
        memcpy(to, from, length);
    } else if (distance == 1) {
        memset(to, *from, length);
    } else {
        uint32_t i = 0;
        if (distance >= 8)
            for (; i + 8 <= length; i += 8) memcpy(to + i, from + i, 8);
        for (; i < length; ++i) to[i] = from[i];
    }
}

}  // namespace

BitLzResult BitLzDecode(const uint8_t* source, uint32_t packedSize, uint8_t* destination, uint32_t capacity)
{
    BitStream in{0, 0, source, source, source + packedSize};
    uint32_t out = 0;
    BitLzEnd end = BitLzEnd::Marker;
    for (;;) {
        uint32_t bit = 0;
        if (!Take(in, 1, bit)) {
            end = BitLzEnd::SourceEnded;
            break;
        }
        if (bit == 0) {
            uint32_t literal = 0;
            if (!Take(in, LiteralBits, literal)) {
                end = BitLzEnd::SourceEnded;
                break;
            }
            if (out >= capacity) {
                end = BitLzEnd::PastCapacity;
                break;
            }
            destination[out++] = uint8_t(literal);
            continue;
        }
        uint32_t distance = 0;
        if (!Take(in, 1, bit) || !Take(in, bit ? ShortDistanceBits : LongDistanceBits, distance)) {
            end = BitLzEnd::SourceEnded;
            break;
        }
        if (distance == 0) {
            end = bit ? BitLzEnd::Marker : BitLzEnd::NoDistance;
            break;
        }
        uint32_t length = 0;
        if (!TakeLength(in, length, end)) break;
        if (distance > out) {
            end = BitLzEnd::TooFarBack;
            break;
        }
        if (length > capacity - out) {
            end = BitLzEnd::PastCapacity;
            break;
        }
        CopyBack(destination + out, distance, length);
        out += length;
    }
    const uint32_t bitsRead = uint32_t(in.next - in.start) * 8 - in.count;
    return BitLzResult{out, (bitsRead + 7) / 8, end};
}
