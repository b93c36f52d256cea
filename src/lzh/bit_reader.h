// The lh5 decoder's bit reader: the stream's bits, most significant first,
// kept ready in one 64-bit word, refilled a byte at a time near the end of
// the input and a word at a time where 8 bytes are left.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lzh/lh5_format.h"

// Bits are taken from bytes of increasing address, each byte from its most
// significant bit down. The reader's invariants, which every function below
// keeps:
// - `bits` holds the next `bitCount` bits of the stream from bit 63 down;
// - below them lie either zeros or the stream bits that follow (a word-wise
//   refill leaves a part of its last byte there, and fetching that byte
//   again ORs the same bits in), so the top bits past `bitCount` are never
//   taken for stream bits;
// - 0 <= bitCount <= 63, so every shift is defined (the fast loop's run of
//   literals keeps only bitCount modulo 64 and puts it right before anything
//   else reads it);
// - bytes are fetched from `cursor` up to, not including, `end`, never
//   beyond; after that the stream continues with zero bits, and `zeroBytes`
//   counts the bytes of zeros taken in so;
// - the bits taken so far are exactly (cursor - start + zeroBytes) * 8 -
//   bitCount, a refill leaving that number as it is.
struct BitReader {
    uint64_t bits;
    int bitCount;
    const uint8_t* cursor;
    const uint8_t* end;
    uint32_t zeroBytes;
};

// A refill leaves at least this many bits ready: whole bytes are added
// while a whole byte fits below the ready bits without reaching bit count
// 64, so a refill ends with 56 to 63 bits.
constexpr int RefillBits = 56;

inline void StartBits(BitReader& in, const uint8_t* source, const uint8_t* end)
{
    in.bits = 0;
    in.bitCount = 0;
    in.cursor = source;
    in.end = end;
    in.zeroBytes = 0;
}

// Byte by byte, with zero bits past the end.
inline void RefillCarefully(BitReader& in)
{
    while (in.bitCount < RefillBits) {
        uint64_t next = 0;
        if (in.cursor < in.end) next = *in.cursor++;
        else ++in.zeroBytes;
        in.bits |= next << (RefillBits - in.bitCount);
        in.bitCount += 8;
    }
}

// The 8 bytes at p as one number, the first byte highest (byte loads that
// compilers merge into one load and a byte swap; no alignment is assumed).
inline uint64_t LoadBigEndian64(const uint8_t* p)
{
    return uint64_t(p[0]) << 56 | uint64_t(p[1]) << 48 | uint64_t(p[2]) << 40 |
           uint64_t(p[3]) << 32 | uint64_t(p[4]) << 24 | uint64_t(p[5]) << 16 |
           uint64_t(p[6]) << 8 | uint64_t(p[7]);
}

// A word at a time; needs at least 8 bytes before `end`. Takes the whole
// bytes that fit below the ready bits ((63 - bitCount) / 8 of them), so
// bitCount becomes 56 plus its odd bits, 56..63.
inline void RefillFast(BitReader& in)
{
    in.bits |= LoadBigEndian64(in.cursor) >> in.bitCount;
    in.cursor += (63 - in.bitCount) >> 3;
    in.bitCount |= RefillBits;   // the same as adding 8 per byte taken, as 56 = 0b111000
}

// The bytes still to be fetched before the end.
inline ptrdiff_t BytesLeft(const BitReader& in)
{
    return in.end - in.cursor;
}

// A word at a time where 8 bytes are left, else byte by byte: either way
// 56 to 63 bits are ready after it.
inline void Refill(BitReader& in)
{
    if (BytesLeft(in) >= 8) RefillFast(in);
    else RefillCarefully(in);
}

// A refill covers a whole item, the most bits one takes: a literal/length
// code, a distance-class code and the class's extra bits.
static_assert(2 * MaxCodeLength + MaxDistanceExtraBits <= RefillBits);

// The next n bits (1..32) without dropping them; n must be ready.
inline uint32_t PeekBits(const BitReader& in, int n)
{
    return uint32_t(in.bits >> (64 - n));
}

inline void DropBits(BitReader& in, int n)   // n <= bitCount
{
    in.bits <<= n;
    in.bitCount -= n;
}

// The next n bits (0..16) as a number.
inline uint32_t ReadBits(BitReader& in, int n)
{
    if (n == 0) return 0;
    if (in.bitCount < n) Refill(in);
    const uint32_t value = PeekBits(in, n);
    DropBits(in, n);
    return value;
}

