// What the two lh5 decoders share: the stream's fixed sizes, the bit
// reader, the code tables, the state of one decode, the reading of a block
// head's three codes, the distance classes and the byte-wise copy. The
// tolerant decoder (lzh_decode.cpp) takes what any stream says; the strict
// one (lh5_probe.cpp), for streams found by search, refuses what no encoder
// writes. Only the decoder's own files and its unit tests include this
// header.
#pragma once

#include <array>
#include <cstdint>

#include "lzh/bit_reader.h"
#include "lzh/code_table.h"
#include "lzh/lh5_format.h"

// The first field of a block head: the block's code count; 0 stands for
// 65536.
constexpr int BlockCountBits = 16;

// The state of one call, in the call's own frame. Every table is written in
// full by each length list before it is used (a built code, a single-symbol
// fill, or the fill of an all-zero list), so no entry of a previous block or
// of an earlier call is ever read.
struct Decoder {
    BitReader in;
    uint32_t blockCodesLeft;   // codes still to decode in this block; 0: a head is due
    uint32_t matchLeft;        // bytes of a match cut off by the chunk end
    uint32_t matchBack;        // how far back that match copies from (distance + 1)
    PreTreeTable preTree;
    LiteralTable literals;
    DistanceTable distances;
    uint32_t distanceSteps[1u << DistanceTableBits];   // the fast loop's, one per direct distance entry
};

// Readies the decoder to fetch the bytes from `source` up to `end`, with a
// block head due.
inline void StartDecoder(Decoder& d, const uint8_t* source, const uint8_t* end)
{
    StartBits(d.in, source, end);
    d.blockCodesLeft = 0;
    d.matchLeft = 0;
    d.matchBack = 1;
}

// Reads the three codes of a block head behind its code count: the
// pre-tree, the literal/lengths coded with it, the distance classes. False
// when a code is inconsistent (the head then stops at once), and, when
// `Strict`, also when a list is none an encoder writes: a count beyond its
// alphabet, a list that ends in a zero length, a zero run past its end, a
// pre-tree symbol with a code that the literal/lengths never use, a
// literal/length list that overfills the code space. The tolerant and the
// strict form are built in block_head.cpp.
template <bool Strict>
bool ReadBlockCodes(Decoder& d);

// Distance class k: a match copies from 1 + 2^(k-1) + x bytes back, x being
// its k - 1 extra bits (class 0: 1 byte back, no extra bits; class 1: 2).
struct DistanceClass {
    uint16_t back;        // 1 + the class's smallest distance
    uint8_t extraBits;
};
constexpr std::array<DistanceClass, DistanceSymbols> DistanceClasses = [] {
    std::array<DistanceClass, DistanceSymbols> classes{};
    classes[0] = {1, 0};
    for (int k = 1; k < DistanceSymbols; ++k)
        classes[k] = {uint16_t(1 + (1u << (k - 1))), uint8_t(k - 1)};
    return classes;
}();
static_assert(DistanceClasses[DistanceSymbols - 1].back + (1u << MaxDistanceExtraBits) - 1 == WindowSize,
              "the farthest match copies from the window's size back");

// The distance + 1 of the next match: its class code and its extra bits
// (up to 16 + 12 bits, which must be ready).
inline uint32_t DecodeMatchBack(BitReader& in, const DistanceTable& distances)
{
    const uint32_t entry = LookUpEntry(distances, in.bits);
    DropBits(in, EntryLength(entry));
    const DistanceClass& c = DistanceClasses[EntryValue(entry)];
    const int extra = c.extraBits;
    // The top `extra` bits; shifting by 1 first keeps the shift below 64.
    const uint32_t field = uint32_t((in.bits >> 1) >> (63 - extra));
    DropBits(in, extra);
    return c.back + field;
}

// The careful copy: `count` bytes to `out` from `back` bytes behind, one
// after the other, so that a source overlapping the bytes being written
// repeats its pattern.
inline void CopyBytes(uint8_t* out, uint32_t back, uint32_t count)
{
    const uint8_t* from = out - back;
    for (uint32_t i = 0; i < count; ++i) out[i] = from[i];
}
