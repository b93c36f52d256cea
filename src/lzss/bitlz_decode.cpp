// The decoder of the bit-oriented LZ77 stream (bitlz.h): literals and
// copies behind one or two flag bits, copy lengths in a gamma code.
#include <bit>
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

// One item of the stream: a literal, or a copy (never of distance 0).
struct Item {
    uint32_t distance;   // 0 for a literal
    uint32_t value;      // the literal byte, or the copy's length
};

// Reads a copy's gamma-coded length; false with the fault (SourceEnded, or
// PastCapacity for a code longer than a 32-bit length) when there is none.
bool TakeLength(BitStream& in, uint32_t& length, BitLzEnd& fault)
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

// Reads the next item field by field, whatever is left of the stream;
// false with how the stream ended (the end marker, or a fault) when there
// is none.
bool TakeItemCarefully(BitStream& in, Item& item, BitLzEnd& end)
{
    uint32_t bit = 0;
    if (!Take(in, 1, bit)) {
        end = BitLzEnd::SourceEnded;
        return false;
    }
    if (bit == 0) {
        item.distance = 0;
        if (Take(in, LiteralBits, item.value)) return true;
        end = BitLzEnd::SourceEnded;
        return false;
    }
    if (!Take(in, 1, bit) || !Take(in, bit ? ShortDistanceBits : LongDistanceBits, item.distance)) {
        end = BitLzEnd::SourceEnded;
        return false;
    }
    if (item.distance == 0) {
        end = bit ? BitLzEnd::Marker : BitLzEnd::NoDistance;
        return false;
    }
    return TakeLength(in, item.value, end);
}

// The fast reader's entry condition: at least this many bits ready, which
// hold any item whose length has at most FastLengthZeros zeros: 2 flag
// bits, 11 distance bits and 2 * 20 + 2 length bits make 55. (Lengths of
// 2^21 bytes and more take the careful reader.)
constexpr uint32_t FastBits = 56;
constexpr uint32_t FastLengthZeros = 20;
static_assert(2 + LongDistanceBits + 2 * FastLengthZeros + 2 <= FastBits, "an item fits the ready bits");

// Reads the next item: from the ready bits at once where they hold it,
// else field by field. Gives what TakeItemCarefully gives.
inline bool TakeItem(BitStream& in, Item& item, BitLzEnd& end)
{
    if (in.count < FastBits) Refill(in);
    if (in.count < FastBits) return TakeItemCarefully(in, item, end);
    const uint64_t bits = in.window;
    if ((bits >> 63) == 0) {
        item = Item{0, uint32_t(bits >> (63 - LiteralBits)) & 0xFF};
        in.window <<= 1 + LiteralBits;
        in.count -= 1 + LiteralBits;
        return true;
    }
    const bool shortForm = (bits >> 62) & 1;
    const uint32_t distanceBits = shortForm ? ShortDistanceBits : LongDistanceBits;
    const uint32_t head = 2 + distanceBits;
    const uint32_t distance = uint32_t((bits << 2) >> (64 - distanceBits));
    if (distance == 0) {
        in.window <<= head;
        in.count -= head;
        end = shortForm ? BitLzEnd::Marker : BitLzEnd::NoDistance;
        return false;
    }
    // The length code: its zeros, then its top bit and the bits below,
    // which read together are the length itself.
    const uint64_t code = bits << head;
    const uint32_t zeros = uint32_t(std::countl_zero(code));   // 64 for no one bit
    if (zeros > FastLengthZeros) return TakeItemCarefully(in, item, end);
    const uint32_t lengthBits = zeros + 2;
    item = Item{distance, uint32_t((code << zeros) >> (64 - lengthBits))};
    in.window <<= head + zeros + lengthBits;
    in.count -= head + zeros + lengthBits;
    return true;
}

// Copies `length` bytes from `distance` bytes back (1 <= distance, all of
// them written before), byte for byte as if one at a time: where the copy
// overlaps what it writes, the last `distance` bytes repeat. `room` is the
// destination's space from `to` on, at least `length`.
// - distance 8 or more, with 8 bytes of room to spare: 8-byte pieces, each
//   of which reads only bytes written before it; the last piece may write
//   up to 7 bytes past the copy, inside the room, which later items
//   overwrite and no caller reads;
// - distance 1: one byte over and over;
// - else byte by byte.
inline void CopyBack(uint8_t* to, uint32_t distance, uint32_t length, uint32_t room)
{
    const uint8_t* from = to - distance;
    if (distance >= 8 && room - length >= 8) {
        for (uint32_t i = 0; i < length; i += 8) memcpy(to + i, from + i, 8);
    } else if (distance == 1) {
        memset(to, *from, length);
    } else {
        for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
    }
}

}  // namespace

BitLzResult BitLzDecode(const uint8_t* source, uint32_t packedSize, uint8_t* destination, uint32_t capacity)
{
    BitStream in{0, 0, source, source, source + packedSize};
    uint32_t out = 0;
    BitLzEnd end = BitLzEnd::Marker;
    for (Item item{};;) {
        if (!TakeItem(in, item, end)) break;
        if (item.distance == 0) {
            if (out >= capacity) {
                end = BitLzEnd::PastCapacity;
                break;
            }
            destination[out++] = uint8_t(item.value);
            continue;
        }
        if (item.distance > out) {
            end = BitLzEnd::TooFarBack;
            break;
        }
        if (item.value > capacity - out) {
            end = BitLzEnd::PastCapacity;
            break;
        }
        CopyBack(destination + out, item.distance, item.value, capacity - out);
        out += item.value;
    }
    const uint32_t bitsRead = uint32_t(in.next - in.start) * 8 - in.count;
    return BitLzResult{out, (bitsRead + 7) / 8, end};
}
