// The lh5 decoder: LZSS with an 8192-byte dictionary whose literals, match
// lengths and match distances are coded with static Huffman codes sent at
// the head of every block.
//
// Stream format, as this decoder reads it:
// - Bits are taken from bytes of increasing address, each byte from its most
//   significant bit down; an n-bit field is a number, first bit highest.
// - A block: a 16-bit code count (0 stands for 65536); the pre-tree lengths
//   (19 symbols, small-length form with a 5-bit count and a 2-bit zero run
//   after the third length); the literal/length lengths (510 symbols, coded
//   with the pre-tree, 9-bit count); the distance-class lengths (14 symbols,
//   small-length form with a 4-bit count); then the codes.
// - Literal/length symbols 0..255 are bytes, 256..509 matches of 3..256
//   bytes. Distance class 0 is distance 0, class k a (k-1)-bit field x for
//   2^(k-1) + x; a match copies from distance + 1 bytes back.
// - A count of 0 in a length list is the single-symbol form: one field of
//   the same width names the only symbol, decoded with no bits at all.
// - Codes are canonical: by length, then by symbol.
//
// Output is made in chunks of up to 8192 bytes, each decoded in place in the
// destination right above the previous one (the dictionary); on a failure
// the destination holds exactly the chunks completed before it, and the
// caller's bytes behind them as they were. Input that runs out is no
// failure: missing bits read as zero.
//
// Most of the output comes from a fast loop (DecodeFast) whose rounds need
// no checks of their own: before it runs, FastRounds works out how many
// rounds the input, the block's codes and the chunk's room allow. Near the
// input's end, at a block head and for the last few bytes of a chunk every
// item takes the careful path, which checks each byte it fetches.
//
// The code tables are built in code_table.cpp, the bits read as
// bit_reader.h says.
#include <algorithm>
#include <array>
#include <cstring>

#include "lzh/lzh.h"
#include "lzh/lzh_internal.h"
#include "runtime/runtime.h"

namespace {

// ---- block heads ---------------------------------------------------------------

constexpr int BlockCountBits = 16;        // the codes of a block; 0 stands for 65536
constexpr uint32_t LargestBlock = 65536;
constexpr int PreTreeCountBits = 5;       // pre-tree lengths sent (up to 31; 19 take part)
constexpr int LiteralCountBits = 9;       // literal/length lengths sent (up to 511; 510 take part)
constexpr int DistanceCountBits = 4;      // distance-class lengths sent (up to 15; 14 take part)

// The small-length form: a 3-bit length; 7 goes on with a run of one bits,
// each adding 1, closed by a zero bit and looked for in the next 13 bits
// only (lengths up to 20, which no complete code takes).
constexpr int SmallLengthBits = 3;
constexpr uint32_t SmallLengthEscape = 7;
constexpr int SmallLengthRunBits = 13;
// After the third pre-tree length, a 2-bit count of further zero lengths.
constexpr int PreTreeZeroRunAfter = 3;
constexpr int PreTreeZeroRunBits = 2;
constexpr int NoZeroRun = -1;             // the distance classes have none

// Pre-tree symbols: 0 is one zero length, 1 and 2 runs of zero lengths
// (a 4-bit count + 3, a 9-bit count + 20), t from 3 on the length t - 2.
constexpr uint32_t OneZeroLength = 0;
constexpr uint32_t ShortZeroRun = 1;
constexpr int ShortZeroRunBits = 4;
constexpr uint32_t ShortZeroRunBase = 3;
constexpr uint32_t LongZeroRun = 2;
constexpr int LongZeroRunBits = 9;
constexpr uint32_t LongZeroRunBase = 20;
constexpr uint32_t LengthSymbolBias = PreTreeRunForms - 1;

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
    uint32_t distanceSteps[1u << DistanceTableBits];   // one per direct distance entry (BuildDistanceSteps)
};

// Reads a small-length form (the pre-tree or the distance classes) and
// builds its table; zeroRunAfter is the length after which a zero run
// follows, or NoZeroRun.
// `strict` refuses what the decoder otherwise takes but no encoder writes:
// a count beyond the alphabet, a list that ends in a zero length (a list of
// zero lengths only among them).
// `coded`, when given, receives a bit per symbol that has a code.
template <typename Table>
bool ReadSmallLengths(BitReader& in, Table& table, int countBits, int zeroRunAfter, bool strict = false,
                      uint32_t* coded = nullptr)
{
    const uint32_t n = ReadBits(in, countBits);
    if (n == 0) return FillSingleSymbol(table, ReadBits(in, countBits));
    if (strict && n > uint32_t(Table::SymbolCount)) return false;
    uint8_t lengths[Table::SymbolCount] = {};   // one per symbol; those not sent are 0
    uint32_t i = 0;
    while (i < n) {
        Refill(in);
        uint32_t v = PeekBits(in, SmallLengthBits);
        if (v == SmallLengthEscape) {
            const uint32_t run = PeekBits(in, SmallLengthBits + SmallLengthRunBits);
            for (uint32_t probe = 1u << (SmallLengthRunBits - 1); probe != 0 && (run & probe); probe >>= 1)
                ++v;
            DropBits(in, int(v - SmallLengthEscape) + SmallLengthBits + 1);   // the run and its zero
        } else {
            DropBits(in, SmallLengthBits);
        }
        // Lengths beyond the alphabet (a count up to 31 or 15) take no part.
        if (i < uint32_t(Table::SymbolCount)) lengths[i] = uint8_t(v);
        ++i;
        if (int(i) == zeroRunAfter) i += ReadBits(in, PreTreeZeroRunBits);
    }
    // An encoder sends a list up to its last length that is not zero (the
    // pre-tree's zero run may reach past it).
    if (strict && lengths[n - 1] == 0) return false;
    if (coded)
        for (int s = 0; s < Table::SymbolCount; ++s)
            if (lengths[s] != 0) *coded |= 1u << s;
    return BuildCodeTable(table, lengths);
}

// Reads the literal/length lengths, coded with the pre-tree, and builds
// their table.
// `Strict` refuses what no encoder writes (see ReadSmallLengths and below);
// `preTreeCoded` (strict reads only) holds a bit per pre-tree symbol with a
// code: an encoder gives a code only to a symbol it uses.
template <bool Strict>
bool ReadLiteralLengths(BitReader& in, const PreTreeTable& preTree, LiteralTable& literals, uint32_t preTreeCoded = 0)
{
    constexpr bool strict = Strict;
    const uint32_t n = ReadBits(in, LiteralCountBits);
    if (n == 0) return FillSingleSymbol(literals, ReadBits(in, LiteralCountBits));
    if (strict && n > uint32_t(LiteralSymbols)) return false;
    // A pre-tree of one symbol gives every length the same value: only n
    // lengths l with n = 2^l make a complete code.
    const uint32_t onlyForm = preTree.entries[0];
    if (strict && EntryLength(onlyForm) == 0) {
        const uint32_t t = EntryValue(onlyForm);
        if (t <= LongZeroRun || n != (1u << (t - LengthSymbolBias))) return false;
    }
    uint8_t lengths[LiteralSymbols] = {};   // one per symbol; those not sent are 0
    uint32_t i = 0;
    // The 16-bit code space the lengths so far take: past all of it no
    // complete code can follow, which ends a strict read at once.
    uint32_t space = 0;
    uint32_t used = 0;
    while (i < n) {
        const uint32_t t = DecodeSymbol(in, preTree);
        if (strict) used |= 1u << t;
        if (t == OneZeroLength) {
            i += 1;
        } else if (t == ShortZeroRun) {
            i += ReadBits(in, ShortZeroRunBits) + ShortZeroRunBase;
        } else if (t == LongZeroRun) {
            i += ReadBits(in, LongZeroRunBits) + LongZeroRunBase;
        } else {
            // Lengths past symbol 509 (a count of 511) take no part.
            if (i < uint32_t(LiteralSymbols)) lengths[i] = uint8_t(t - LengthSymbolBias);
            i += 1;
            if (strict) {
                space += (1u << MaxCodeLength) >> (t - LengthSymbolBias);
                if (space > (1u << MaxCodeLength)) return false;
            }
        }
    }
    // An encoder sends a list up to its last length that is not zero, and
    // no zero run past it.
    if (strict && (i > n || lengths[n - 1] == 0 || (used & preTreeCoded) != preTreeCoded)) return false;
    return BuildCodeTable(literals, lengths);
}

void BuildDistanceSteps(const DistanceTable& distances, uint32_t* steps);

// Reads a block head: the code count and the three codes. A failed code
// stops the head at once.
bool ReadBlockHead(Decoder& d)
{
    const uint32_t codes = ReadBits(d.in, BlockCountBits);
    d.blockCodesLeft = codes == 0 ? LargestBlock : codes;
    if (!ReadSmallLengths(d.in, d.preTree, PreTreeCountBits, PreTreeZeroRunAfter) ||
        !ReadLiteralLengths<false>(d.in, d.preTree, d.literals) ||
        !ReadSmallLengths(d.in, d.distances, DistanceCountBits, NoZeroRun))
        return false;
    BuildDistanceSteps(d.distances, d.distanceSteps);
    return true;
}

// ---- items ------------------------------------------------------------------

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

// The fast loop's distance lookup, a step per value of the distance table's
// first DistanceTableBits bits whose class code ends within them. The top
// `taken` bits of the stream (the class code and its extra field) read as a
// number V are the code shifted up by the extra bits plus the field, so the
// match copies from StepBias-less (step >> StepBaseShift) + V bytes back:
// the step holds 1 + the class's smallest distance, less the code's part of
// V, plus StepBias, which keeps it positive. Bits 0-5 hold `taken`. A
// longer class code has LongDistanceStep (no class has a step base of 0).
constexpr uint32_t LongDistanceStep = 0;
constexpr int StepBaseShift = EntryLengthBits;
constexpr uint32_t StepBias = 1u << (DistanceTableBits + MaxDistanceExtraBits);   // above any code's part of V
static_assert(DistanceTableBits + MaxDistanceExtraBits <= EntryLengthMask, "taken fits bits 0-5");
static_assert(uint64_t(StepBias + WindowSize) << StepBaseShift < (uint64_t(1) << 32), "a step fits 32 bits");

// A code of b bits holds the same entry in a run of 2^(DistanceTableBits - b)
// direct entries from a multiple of that run on (the table is built so), so
// its step is worked out once per run.
void BuildDistanceSteps(const DistanceTable& distances, uint32_t* steps)
{
    constexpr uint32_t Entries = 1u << DistanceTableBits;
    for (uint32_t i = 0; i < Entries;) {
        const uint32_t entry = distances.entries[i];
        if (EntryValue(entry) >= uint32_t(DistanceSymbols)) {
            steps[i++] = LongDistanceStep;
            continue;
        }
        const DistanceClass& c = DistanceClasses[EntryValue(entry)];
        const int codeBits = EntryLength(entry);
        const uint32_t code = i >> (DistanceTableBits - codeBits);
        const uint32_t base = StepBias + c.back - (code << c.extraBits);
        const uint32_t step = base << StepBaseShift | uint32_t(codeBits + c.extraBits);
        const uint32_t run = std::min(1u << (DistanceTableBits - codeBits), Entries - i);
        for (uint32_t k = 0; k < run; ++k) steps[i + k] = step;
        i += run;
    }
}

// DecodeMatchBack with the steps: a class code found in the steps takes at
// most DistanceTableBits + its extra bits, which must be ready.
inline uint32_t DecodeMatchBackFast(BitReader& in, const Decoder& d)
{
    const uint32_t step = d.distanceSteps[in.bits >> (64 - DistanceTableBits)];
    if (step == LongDistanceStep) [[unlikely]] {
        // A class code longer than the table: with fresh bits, as the
        // careful path decodes it, and enough left for the next code's
        // lookup.
        if (in.bitCount < MaxCodeLength + MaxDistanceExtraBits + LiteralTableBits) Refill(in);
        return DecodeMatchBack(in, d.distances);
    }
    const int taken = EntryLength(step);
    // Shifting by 1 first keeps the shift below 64 when nothing is taken.
    const uint32_t v = uint32_t((in.bits >> 1) >> (63 - taken));
    DropBits(in, taken);
    return (step >> StepBaseShift) - StepBias + v;
}

// The careful copy: `count` bytes to `out` from `back` bytes behind, one
// after the other, so that a source overlapping the bytes being written
// repeats its pattern.
inline void CopyBytes(uint8_t* out, uint32_t back, uint32_t count)
{
    const uint8_t* from = out - back;
    for (uint32_t i = 0; i < count; ++i) out[i] = from[i];
}

// The careful copy in the output's first chunk, `position` bytes from its
// start: a byte that lies before the output's first byte reads as zero (the
// dictionary is all zero before the first chunk).
inline void CopyBytesNearStart(uint8_t* out, uint32_t position, uint32_t back, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) out[i] = back > position + i ? 0 : out[ptrdiff_t(i) - ptrdiff_t(back)];
}

// The careful copy at chunk position r: near the output's start, bytes before
// it read as zero; further on every source lies in the output.
template <bool NearStart>
inline void CopyCarefully(uint8_t* chunk, uint32_t r, uint32_t back, uint32_t count)
{
    if (NearStart) CopyBytesNearStart(chunk + r, r, back, count);
    else CopyBytes(chunk + r, back, count);
}

// The fast copy of a whole match of `length` (3..256) bytes. With the
// source at least a stride behind, every stride reads only bytes written
// before it, so the result is that of the byte-wise copy. Most matches of
// real modules are at most 16 bytes long and lie 16 or more behind: one
// 16-byte stride takes them, the rest of a longer one follows in 16-byte
// strides; a source 8 to 15 behind is copied in 8-byte strides. The strides
// write past the match by less than MatchStrideRoom (16) bytes.
constexpr uint32_t MatchStrideRoom = 16;

inline void CopyMatchFast(uint8_t* out, uint32_t back, uint32_t length)
{
    const uint8_t* from = out - back;
    if (back >= 16) [[likely]] {
        memcpy(out, from, 16);
        if (length <= 16) [[likely]] return;
        uint8_t* const end = out + length;
        out += 16;
        from += 16;
        do {
            memcpy(out, from, 16);
            out += 16;
            from += 16;
        } while (out < end);
    } else if (back >= 8) {
        uint8_t* const end = out + length;
        do {
            memcpy(out, from, 8);
            out += 8;
            from += 8;
        } while (out < end);
    } else if (back == 1) {
        memset(out, *from, length);
    } else {
        CopyBytes(out, back, length);
    }
}

// Stores a literal and drops its code.
inline void PutLiteral(BitReader& in, uint8_t*& out, uint32_t entry)
{
    DropBits(in, EntryLength(entry));
    *out++ = uint8_t(EntryValue(entry));
}

// PutLiteral for a run of literals: the whole entry comes off the bit count,
// which leaves its low six bits (the entry's length field) right, as no
// borrow reaches down into them; the count is to be taken modulo 64 before
// anything else reads it. It saves masking the length off every entry.
inline void PutLiteralCounted(BitReader& in, uint8_t*& out, uint32_t entry)
{
    in.bits <<= EntryLength(entry);
    in.bitCount -= int(entry);
    *out++ = uint8_t(EntryValue(entry));
}
static_assert((1 << EntryLengthBits) == 64, "the bit count is right modulo 64");

// A round of the fast loop: up to three codes from at least RefillBits (56)
// ready bits, and one word-wise refill to close it. Only codes found in the
// direct tables are taken at the loop's pace: a literal/length code of at
// most LiteralTableBits (12) and a distance-class code of at most
// DistanceTableBits (8) with its extra bits (up to 12). Three literals take
// 36 bits; a match after two literals refills first. So a match with its
// distance (32 bits) comes after at most 12 bits of literals and leaves at
// least LiteralTableBits ready, and every round can look up the next
// round's first code before its closing refill, which adds bits only below
// the ready ones. A code longer than its table (a tree walk) refills as it
// needs to keep the same.
constexpr int FastMatchBits = LiteralTableBits + DistanceTableBits + MaxDistanceExtraBits;
static_assert(RefillBits - LiteralTableBits - FastMatchBits >= LiteralTableBits,
              "a literal and a match leave the next code's lookup");
static_assert(RefillBits - 3 * LiteralTableBits >= LiteralTableBits,
              "three literals leave the next code's lookup");
// The most codes one round takes.
constexpr uint32_t RoundCodes = 3;

// What one round may take at most, which bounds how many rounds can run
// without a check of their own:
// - Codes: RoundCodes.
// - Output: before the match, at most RoundCodes - 1 literals; counted as
//   RoundOutput per round, so that a match of a later round still starts
//   within the chunk. A match takes the strides of CopyMatchFast where the
//   chunk has room for them (MatchStrideRoom beyond the match), or else the
//   careful copy cut at the chunk's end; either way the rounds still to run
//   are then bounded by the room that is left.
// - Input: the word-wise refill reads 8 bytes from the cursor, which lies
//   (bits taken + bits ready) / 8 bytes on from where the loop began. A
//   round takes at most two literals of 12 bits and a match of 16 + 16 + 12
//   bits (tree-walked codes), 68 bits, and at most 63 bits are ready: with
//   RoundInput = 9 bytes per round (72 bits) and InputReserve = 8 + 8 bytes
//   (the 63 ready bits and the 8 bytes of a refill), every refill of the
//   allowed rounds reads before the end.
constexpr uint32_t RoundOutput = RoundCodes + 1;
constexpr uint32_t RoundInput = 9;
constexpr uint32_t InputReserve = 16;
static_assert(2 * LiteralTableBits + 2 * MaxCodeLength + MaxDistanceExtraBits <= 8 * int(RoundInput));

// The rounds the fast loop may run with `room` bytes of the chunk left.
inline uint32_t FastRounds(const Decoder& d, uint32_t room)
{
    const ptrdiff_t input = BytesLeft(d.in);
    if (input < ptrdiff_t(InputReserve)) return 0;
    const uint32_t byInput = uint32_t(input - ptrdiff_t(InputReserve)) / RoundInput;
    const uint32_t byCodes = d.blockCodesLeft / RoundCodes;
    const uint32_t byOutput = room / RoundOutput;
    return std::min({byInput, byCodes, byOutput});
}

// Literal/length entries, told apart by value: below LiteralEntries a
// byte, from TreeEntries on a tree node, a match between.
constexpr uint32_t LiteralEntries = uint32_t(MakeEntry(ByteSymbols, 0));
constexpr uint32_t TreeEntries = uint32_t(MakeEntry(LiteralSymbols, 0));

// The fast loop, from chunk position r on, for `rounds` rounds at most (see
// FastRounds), and again while FastRounds allows more. Leaves early when a
// match is cut at the chunk's end.
template <bool NearStart>
void DecodeFast(Decoder& d, uint8_t* chunk, uint32_t& r, uint32_t count, uint32_t rounds)
{
    BitReader in = d.in;
    uint32_t codesLeft = d.blockCodesLeft;
    uint8_t* out = chunk + r;
    uint8_t* const chunkEnd = chunk + count;
    const uint16_t* const literals = d.literals.entries;
    bool cut = false;
    // Every round starts with at least RefillBits ready and the table entry
    // of its first code already looked up.
    RefillFast(in);
    uint32_t entry = literals[in.bits >> (64 - LiteralTableBits)];
    while (rounds != 0 && !cut) {
        do {
            // The literals take off their whole entries from the bit count,
            // whose low six bits stay right (see PutLiteralCounted); it is
            // put right once they end.
            if (entry < LiteralEntries) {
                PutLiteralCounted(in, out, entry);
                entry = literals[in.bits >> (64 - LiteralTableBits)];
                --codesLeft;
                if (entry < LiteralEntries) {
                    PutLiteralCounted(in, out, entry);
                    entry = literals[in.bits >> (64 - LiteralTableBits)];
                    --codesLeft;
                    if (entry < LiteralEntries) {
                        PutLiteralCounted(in, out, entry);
                        entry = literals[in.bits >> (64 - LiteralTableBits)];
                        --codesLeft;
                        in.bitCount &= EntryLengthMask;
                        RefillFast(in);
                        continue;
                    }
                    // A match after two literals: fresh bits for it.
                    in.bitCount &= EntryLengthMask;
                    RefillFast(in);
                } else {
                    in.bitCount &= EntryLengthMask;
                }
            }
            if (entry >= TreeEntries) [[unlikely]] {
                // A code longer than the table: walked with fresh bits, then
                // taken as the careful path takes it.
                if (in.bitCount < MaxCodeLength) Refill(in);
                entry = WalkTree(d.literals, entry, in.bits);
                if (entry < LiteralEntries) {
                    PutLiteral(in, out, entry);
                    --codesLeft;
                    RefillFast(in);
                    entry = literals[in.bits >> (64 - LiteralTableBits)];
                    continue;
                }
                DropBits(in, EntryLength(entry));
                if (in.bitCount < MaxCodeLength + MaxDistanceExtraBits + LiteralTableBits) Refill(in);
            } else {
                DropBits(in, EntryLength(entry));
            }
            --codesLeft;
            const uint32_t length = EntryValue(entry) - ByteSymbols + MinMatch;
            const uint32_t back = DecodeMatchBackFast(in, d);
            const uint32_t room = uint32_t(chunkEnd - out);
            if (room >= length + MatchStrideRoom && (!NearStart || back <= uint32_t(out - chunk))) [[likely]] {
                CopyMatchFast(out, back, length);
                out += length;
            } else {
                // Near the chunk's end: as the careful path does it.
                const uint32_t take = length < room ? length : room;
                CopyCarefully<NearStart>(chunk, uint32_t(out - chunk), back, take);
                out += take;
                if (take < length) {
                    d.matchLeft = length - take;
                    d.matchBack = back;
                    cut = true;
                    break;
                }
            }
            entry = literals[in.bits >> (64 - LiteralTableBits)];
            RefillFast(in);
            // The rounds after this one need their output room.
            rounds = std::min(rounds, uint32_t(chunkEnd - out) / RoundOutput + 1);
        } while (--rounds != 0);
        d.in = in;
        d.blockCodesLeft = codesLeft;
        rounds = FastRounds(d, uint32_t(chunkEnd - out));
    }
    d.in = in;
    d.blockCodesLeft = codesLeft;
    r = uint32_t(out - chunk);
}

// Fills chunk positions 0 to count - 1 (count 1..8192); the previous chunk
// lies right below position 0, or, for the first chunk (NearStart), the
// all-zero dictionary. False when a block head failed.
template <bool NearStart>
bool DecodeChunk(Decoder& d, uint8_t* chunk, uint32_t count)
{
    uint32_t r = 0;
    if (d.matchLeft > 0) {
        const uint32_t take = d.matchLeft < count ? d.matchLeft : count;
        CopyCarefully<NearStart>(chunk, 0, d.matchBack, take);
        d.matchLeft -= take;
        r = take;
    }
    while (r < count) {
        if (const uint32_t rounds = FastRounds(d, count - r); rounds != 0) {
            DecodeFast<NearStart>(d, chunk, r, count, rounds);
            continue;
        }
        // The careful path: one item, every byte fetched checked, a match
        // cut at the chunk's end.
        if (d.blockCodesLeft == 0 && !ReadBlockHead(d)) return false;
        --d.blockCodesLeft;
        const uint32_t symbol = DecodeSymbol(d.in, d.literals);
        if (symbol < ByteSymbols) {
            chunk[r++] = uint8_t(symbol);
            continue;
        }
        const uint32_t length = symbol - ByteSymbols + MinMatch;
        // A distance takes at most a 16-bit class code and 12 extra bits.
        if (d.in.bitCount < MaxCodeLength + MaxDistanceExtraBits) Refill(d.in);
        const uint32_t back = DecodeMatchBack(d.in, d.distances);
        const uint32_t take = length < count - r ? length : count - r;
        CopyCarefully<NearStart>(chunk, r, back, take);
        r += take;
        d.matchLeft = length - take;
        d.matchBack = back;
    }
    return true;
}

// Where fetching stops. Design decision: every byte from source up to
// source + packedSize may be fetched (records whose packed size is the bare
// stream length need all of it), none at or beyond the end of the memory
// that holds the stream, and none at all for a packed size of 0 or less.
const uint8_t* StreamEnd(const uint8_t* source, int32_t packedSize, uint32_t available)
{
    if (packedSize <= 0) return source;
    return source + (uint32_t(packedSize) < available ? uint32_t(packedSize) : available);
}

}  // namespace

bool LzhDecodeCounted(const uint8_t* source, int32_t packedSize, uint32_t available,
                      uint8_t* destination, int32_t unpackedSize, uint32_t& delivered, FailedChunk failedChunk)
{
    delivered = 0;
    if (unpackedSize <= 0) return true;
    Decoder d;
    StartBits(d.in, source, StreamEnd(source, packedSize, available));
    d.blockCodesLeft = 0;
    d.matchLeft = 0;
    d.matchBack = 1;

    // Each chunk is decoded in place in the destination, where every match
    // source (at most 8192 bytes back) lies in the output made so far or,
    // in the first chunk, before the output's start, where the dictionary
    // reads zeros. A chunk fails only at a block head within it, which can
    // come only when the block has fewer codes left than the chunk has
    // bytes (every code gives at least one byte); the caller's bytes of
    // such a chunk are kept first and put back should it fail, so that the
    // destination keeps exactly the chunks completed before a failure.
    // A caller that replaces every byte behind the delivered ones anyway
    // (FailedChunk::Left) is spared the copy: reading fresh memory before
    // writing it would also take each of its pages twice from the system.
    uint8_t kept[WindowSize];   // the caller's bytes of one chunk, the most a failure can spoil
    const bool keep = failedChunk == FailedChunk::Restored;
    bool ok = true;
    uint32_t remaining = uint32_t(unpackedSize);
    while (remaining > 0) {
        const uint32_t n = remaining < WindowSize ? remaining : WindowSize;
        uint8_t* const chunk = destination + delivered;
        const bool mayFail = keep && d.blockCodesLeft < n;
        if (mayFail) memcpy(kept, chunk, n);
        if (!(delivered == 0 ? DecodeChunk<true>(d, chunk, n) : DecodeChunk<false>(d, chunk, n))) {
            if (mayFail) memcpy(chunk, kept, n);
            ok = false;
            break;
        }
        delivered += n;
        remaining -= n;
    }
    return ok;
}

bool LzhDecode(const uint8_t* source, int32_t packedSize, uint32_t available,
               uint8_t* destination, int32_t unpackedSize)
{
    uint32_t delivered = 0;
    return LzhDecodeCounted(source, packedSize, available, destination, unpackedSize, delivered);
}

// ---- strict decoding: streams found by search ----------------------------------
//
// A module found by searching an image, with no table to vouch for it, is
// taken only when its bits are plainly an encoder's: every block head
// complete (no count beyond an alphabet, no code of zero lengths only, a
// block count other than 0, which would stand for 65536), no match reaching
// before the output's first byte, and no bit fetched past the memory that
// holds it. Decoding goes one item at a time into the destination itself,
// which holds the whole output, so matches copy from there.

namespace {

// LHA's encoder collects a block's items in a 16 KiB buffer (a literal takes
// a byte, a match three, every group of eight items a flag byte) and sends
// the block once fewer than 24 bytes are free at the start of a group. So
// every block but the last holds a multiple of eight items and fills the
// buffer to between 16360 and 16384 bytes.
constexpr uint32_t ItemBufferSize = 16384;
constexpr uint32_t ItemBufferReserve = 24;
// A block fills that buffer at most: all literals, one flag byte per
// eight, give at most this many items.
constexpr uint32_t MostBlockItems = ItemBufferSize * 8 / 9;

// The buffer bytes a block's items take.
uint32_t BufferBytes(uint32_t literals, uint32_t matches)
{
    return literals + 3 * matches + (literals + matches + 7) / 8;
}

// Bits taken from the stream so far.
uint64_t BitsTaken(const BitReader& in, const uint8_t* source)
{
    return (uint64_t(in.cursor - source) + in.zeroBytes) * 8 - uint64_t(in.bitCount);
}

// Reads a block head strictly; gives the block's code count, or 0 when the
// head is none an encoder writes.
uint32_t ReadStrictBlockHead(Decoder& d)
{
    const uint32_t codes = ReadBits(d.in, BlockCountBits);
    if (codes == 0 || codes > MostBlockItems) return 0;
    uint32_t preTreeCoded = 0;
    if (!ReadSmallLengths(d.in, d.preTree, PreTreeCountBits, PreTreeZeroRunAfter, true, &preTreeCoded) ||
        !ReadLiteralLengths<true>(d.in, d.preTree, d.literals, preTreeCoded) ||
        !ReadSmallLengths(d.in, d.distances, DistanceCountBits, NoZeroRun, true))
        return 0;
    // A literal code of one symbol that takes no bits makes every item the
    // same byte: an encoder would have matched a run of three or more.
    const uint32_t first = d.literals.entries[0];
    if (codes > MinMatch - 1 && EntryLength(first) == 0 && EntryValue(first) < ByteSymbols) return 0;
    return codes;
}

struct StrictBlock {
    bool complete;      // every code decoded within the rules
    uint32_t literals;
    uint32_t matches;
};

// Decodes up to `codes` items of the current block into destination from
// `out` on; stops early once `stopAt` bytes are out (a record's end). Bits
// past `limitBits` or output past `capacity` make the block incomplete.
StrictBlock DecodeStrictBlock(Decoder& d, const uint8_t* source, uint64_t limitBits, uint8_t* destination,
                              uint32_t& out, uint32_t capacity, uint32_t codes, uint32_t stopAt)
{
    StrictBlock block{false, 0, 0};
    for (uint32_t i = 0; i < codes && out < stopAt; ++i) {
        const uint32_t symbol = DecodeSymbol(d.in, d.literals);
        if (symbol < ByteSymbols) {
            if (out >= capacity) return block;
            destination[out++] = uint8_t(symbol);
            ++block.literals;
        } else {
            const uint32_t length = symbol - ByteSymbols + MinMatch;
            if (d.in.bitCount < MaxCodeLength + MaxDistanceExtraBits) Refill(d.in);
            const uint32_t back = DecodeMatchBack(d.in, d.distances);
            if (back > out || length > capacity - out) return block;
            CopyBytes(destination + out, back, length);
            out += length;
            ++block.matches;
        }
        if (BitsTaken(d.in, source) > limitBits || BufferBytes(block.literals, block.matches) > ItemBufferSize)
            return block;
    }
    block.complete = true;
    return block;
}


bool IsFullBlock(const StrictBlock& block)
{
    const uint32_t filled = BufferBytes(block.literals, block.matches);
    return (block.literals + block.matches) % 8 == 0 && filled >= ItemBufferSize - ItemBufferReserve &&
           filled <= ItemBufferSize;
}

// Readies the reader; the tables are written by each block head before use.
void StartStrict(Decoder& d, const uint8_t* source, uint32_t available)
{
    StartBits(d.in, source, source + available);
    d.blockCodesLeft = 0;
    d.matchLeft = 0;
    d.matchBack = 1;
}

}  // namespace

// The first 21 bits of a block head: a code count an encoder writes (1 to
// MostBlockItems) and a pre-tree count within the alphabet, read from the
// bytes as they lie. Most places of an image fail here, before a decoder
// is readied.
bool MayStartLh5Block(const uint8_t* source, uint32_t available)
{
    if (available < 3) return false;
    const uint32_t codes = uint32_t(source[0]) << 8 | source[1];
    const uint32_t preTreeCount = source[2] >> 3;
    return codes != 0 && codes <= MostBlockItems && preTreeCount <= uint32_t(PreTreeSymbols);
}

bool ProbeLh5Stream(const uint8_t* source, uint32_t available, uint8_t* destination, uint32_t capacity,
                    Lh5StreamShape& shape)
{
    shape.decodedBytes = 0;
    if (!MayStartLh5Block(source, available)) return false;
    Decoder d;
    StartStrict(d, source, available);
    const uint64_t limitBits = uint64_t(available) * 8;
    uint64_t endBits = 0;
    uint32_t out = 0;
    uint32_t blocks = 0;
    bool anyMatch = false;
    for (;;) {
        const uint32_t codes = ReadStrictBlockHead(d);
        if (codes == 0 || BitsTaken(d.in, source) > limitBits) break;
        uint32_t blockOut = out;
        const StrictBlock block = DecodeStrictBlock(d, source, limitBits, destination, blockOut, capacity, codes,
                                                    UINT32_MAX);
        shape.decodedBytes = blockOut;
        if (!block.complete) break;
        out = blockOut;
        endBits = BitsTaken(d.in, source);
        ++blocks;
        anyMatch = anyMatch || block.matches > 0;
        // A block that is not full is the stream's last: should another
        // block follow all the same, the blocks are none LHA's encoder
        // writes.
        if (!IsFullBlock(block)) {
            const uint32_t more = ReadStrictBlockHead(d);
            uint32_t moreOut = out;
            const bool another = more != 0 && BitsTaken(d.in, source) <= limitBits &&
                DecodeStrictBlock(d, source, limitBits, destination, moreOut, capacity, more, UINT32_MAX).complete;
            shape.decodedBytes = moreOut;
            if (another) return false;
            break;
        }
    }
    if (blocks == 0 || !anyMatch) return false;
    // The encoder fills the last byte's unused bits with zeros.
    const uint32_t usedBits = uint32_t(endBits % 8);
    if (usedBits != 0 && (source[endBits / 8] & (0xFFu >> usedBits)) != 0) return false;
    shape.consumedBytes = uint32_t((endBits + 7) / 8);
    shape.outputBytes = out;
    return true;
}

bool ProbeLh5Record(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t unpackedSize,
                    uint32_t& decodedBytes)
{
    decodedBytes = 0;
    if (unpackedSize == 0 || !MayStartLh5Block(source, length)) return false;
    Decoder d;
    StartStrict(d, source, length);
    const uint64_t limitBits = uint64_t(length) * 8;
    uint32_t out = 0;
    while (out < unpackedSize) {
        const uint32_t codes = ReadStrictBlockHead(d);
        if (codes == 0 || BitsTaken(d.in, source) > limitBits) return false;
        const bool complete =
            DecodeStrictBlock(d, source, limitBits, destination, out, unpackedSize, codes, unpackedSize).complete;
        decodedBytes = out;
        if (!complete) return false;
    }
    // The record ends where its decoder takes its last bit: in the stream's
    // last byte as the packed size gives it.
    return out == unpackedSize && (BitsTaken(d.in, source) + 7) / 8 == length;
}
