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
// The block heads are read in block_head.cpp, the code tables built in
// code_table.cpp, the bits read as bit_reader.h says; the strict decoder of
// streams found by search is lh5_probe.cpp.
#include <algorithm>
#include <cstring>

#include "lzh/lzh.h"
#include "lzh/lzh_internal.h"

namespace {

// ---- block heads ---------------------------------------------------------------

constexpr uint32_t LargestBlock = 65536;   // what a code count of 0 stands for

void BuildDistanceSteps(const DistanceTable& distances, uint32_t* steps);

// Reads a block head: the code count and the three codes. A failed code
// stops the head at once.
bool ReadBlockHead(Decoder& d)
{
    const uint32_t codes = ReadBits(d.in, BlockCountBits);
    d.blockCodesLeft = codes == 0 ? LargestBlock : codes;
    if (!ReadBlockCodes<false>(d)) return false;
    BuildDistanceSteps(d.distances, d.distanceSteps);
    return true;
}

// ---- items ------------------------------------------------------------------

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
// real modules are at most 16 bytes long and lie 8 or more behind: two
// 8-byte strides take them, with one test of the distance for all of them
// (a test of 16 or more behind would fail for one match in eight, each
// failure a mispredicted branch); the rest of a longer one follows in
// 16-byte strides, or in 8-byte strides from 8 to 15 behind. The strides
// write past the match by less than MatchStrideRoom (16) bytes.
constexpr uint32_t MatchStrideRoom = 16;

// A match less than 8 behind (1..7) repeats its first `back` bytes: their
// pattern, laid into a word from the start, is the same again every
// PeriodStride[back] bytes (the largest multiple of `back` up to 8), so
// the match takes word stores of one word and no loads behind the first.
// The first load reads the source's 8 bytes, the pattern and up to 7 bytes
// of the match that are not yet written (inside the destination, as the
// match's room lies there; their bits are masked off).
constexpr uint8_t PeriodStride[8] = {0, 8, 8, 6, 8, 5, 6, 7};

inline uint64_t LoadLittleEndian64(const uint8_t* p)
{
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24 |
           uint64_t(p[4]) << 32 | uint64_t(p[5]) << 40 | uint64_t(p[6]) << 48 | uint64_t(p[7]) << 56;
}

inline void StoreLittleEndian64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline void CopyShortPeriod(uint8_t* out, uint32_t back, uint32_t length)
{
    // One copy of the pattern per `back` bytes of the word: its product
    // with 1 + 2^(8 back) + 2^(16 back) + ..., cut at 64 bits.
    constexpr uint64_t Repeats[8] = {0,
                                     0x0101010101010101u,
                                     0x0001000100010001u,
                                     0x0001000001000001u,
                                     0x0000000100000001u,
                                     0x0000010000000001u,
                                     0x0001000000000001u,
                                     0x0100000000000001u};
    const uint64_t pattern = LoadLittleEndian64(out - back) & ((uint64_t(1) << (8 * back)) - 1);
    const uint64_t word = pattern * Repeats[back];
    const uint32_t stride = PeriodStride[back];
    for (uint32_t at = 0; at < length; at += stride) StoreLittleEndian64(out + at, word);
}

inline void CopyMatchFast(uint8_t* out, uint32_t back, uint32_t length)
{
    const uint8_t* from = out - back;
    if (back >= 8) [[likely]] {
        uint64_t w;
        memcpy(&w, from, 8);
        memcpy(out, &w, 8);
        memcpy(&w, from + 8, 8);
        memcpy(out + 8, &w, 8);
        if (length <= 16) [[likely]] return;
        uint8_t* const end = out + length;
        out += 16;
        from += 16;
        if (back >= 16) {
            do {
                memcpy(out, from, 16);
                out += 16;
                from += 16;
            } while (out < end);
        } else {
            do {
                memcpy(out, from, 8);
                out += 8;
                from += 8;
            } while (out < end);
        }
    } else {
        CopyShortPeriod(out, back, length);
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
// 36 bits; a match after two literals refills first unless the bits left
// hold it and the next code's lookup. So a match with its distance (32
// bits) comes after at most 12 bits of literals, or finds its bits ready,
// and leaves at least LiteralTableBits ready, and every round can look up
// the next round's first code before its closing refill, which adds bits
// only below the ready ones. A code longer than its table (a tree walk)
// refills as it needs to keep the same.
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

// A literal/length code longer than the direct table, walked with fresh
// bits: its entry, taken then as the careful path takes it.
inline uint32_t WalkLongCode(BitReader& in, const LiteralTable& literals, uint32_t entry)
{
    if (in.bitCount < MaxCodeLength) Refill(in);
    return WalkTree(literals, entry, in.bits);
}

// A match that the fast copy may not take (near the chunk's end, or, in the
// first chunk, reaching before the output's start), copied as the careful
// path copies it at chunk position `out`, with `room` bytes of the chunk
// left. True when the match was cut at the chunk's end; the rest is then
// due at the next chunk's start.
template <bool NearStart>
inline bool CopyMatchCarefully(Decoder& d, uint8_t* chunk, uint8_t*& out, uint32_t room, uint32_t back,
                               uint32_t length)
{
    const uint32_t take = length < room ? length : room;
    CopyCarefully<NearStart>(chunk, uint32_t(out - chunk), back, take);
    out += take;
    if (take == length) return false;
    d.matchLeft = length - take;
    d.matchBack = back;
    return true;
}

// The length of the match of a literal/length entry.
inline uint32_t MatchLength(uint32_t entry)
{
    return EntryValue(entry) - ByteSymbols + MinMatch;
}

// A code's match decoded ahead, before the test of whether the code is a
// literal or a match, from the ready bits with the code still in them: the
// distance step of the bits behind the code, the bits behind the step's
// class code and extra bits, and the table entry found there. For a literal
// it is of no use; for a match it is what the match path needs, taken
// ahead of the test's branch, whose misprediction would otherwise delay
// it: it has come by the time the match path runs. Every lookup stays in
// its table whatever the code is (the top 8 and 12 bits of a word), and
// the compiler is kept from moving it behind the branch.
struct MatchAhead {
    uint64_t bits;    // the bits behind the class code and its extra bits
    uint32_t step;    // the distance step behind the code
    uint32_t next;    // the entry of the code behind the match
};

inline MatchAhead LookAhead(uint64_t bits, uint32_t entry, const uint32_t* steps, const uint16_t* literals)
{
    const uint64_t afterLength = bits << EntryLength(entry);
    uint32_t step = steps[afterLength >> (64 - DistanceTableBits)];
    const uint64_t afterDistance = afterLength << EntryLength(step);
    uint32_t next = literals[afterDistance >> (64 - LiteralTableBits)];
    asm volatile("" : "+r"(step), "+r"(next));
    return {afterDistance, step, next};
}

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
            // put right once they end. Before the test of a code behind a
            // literal, the match it may be is decoded ahead (see LookAhead).
            MatchAhead ahead;
            if (entry < LiteralEntries) {
                PutLiteralCounted(in, out, entry);
                entry = literals[in.bits >> (64 - LiteralTableBits)];
                --codesLeft;
                ahead = LookAhead(in.bits, entry, d.distanceSteps, literals);
                if (entry < LiteralEntries) {
                    PutLiteralCounted(in, out, entry);
                    entry = literals[in.bits >> (64 - LiteralTableBits)];
                    --codesLeft;
                    ahead = LookAhead(in.bits, entry, d.distanceSteps, literals);
                    if (entry < LiteralEntries) {
                        PutLiteralCounted(in, out, entry);
                        entry = literals[in.bits >> (64 - LiteralTableBits)];
                        --codesLeft;
                        in.bitCount &= EntryLengthMask;
                        RefillFast(in);
                        continue;
                    }
                    // A match after two literals: decoded ahead from the
                    // ready bits when they held all of it and the next
                    // code's lookup; else fresh bits and the decoding again.
                    in.bitCount &= EntryLengthMask;
                    if (EntryLength(entry) + EntryLength(ahead.step) + LiteralTableBits > in.bitCount) [[unlikely]] {
                        RefillFast(in);
                        ahead = LookAhead(in.bits, entry, d.distanceSteps, literals);
                    }
                } else {
                    in.bitCount &= EntryLengthMask;
                }
            } else {
                // A match first in its round: decoded here, after the test
                // (ahead of it, it costs more than it saves).
                ahead = LookAhead(in.bits, entry, d.distanceSteps, literals);
            }
            uint32_t back;
            uint32_t length;
            if (entry >= TreeEntries) [[unlikely]] {
                entry = WalkLongCode(in, d.literals, entry);
                if (entry < LiteralEntries) {
                    PutLiteral(in, out, entry);
                    --codesLeft;
                    RefillFast(in);
                    entry = literals[in.bits >> (64 - LiteralTableBits)];
                    continue;
                }
                DropBits(in, EntryLength(entry));
                length = MatchLength(entry);
                if (in.bitCount < MaxCodeLength + MaxDistanceExtraBits + LiteralTableBits) Refill(in);
                back = DecodeMatchBackFast(in, d);
                entry = literals[in.bits >> (64 - LiteralTableBits)];
            } else if (ahead.step == LongDistanceStep) [[unlikely]] {
                DropBits(in, EntryLength(entry));
                length = MatchLength(entry);
                back = DecodeMatchBackFast(in, d);
                entry = literals[in.bits >> (64 - LiteralTableBits)];
            } else {
                // The match as decoded ahead: its class code and extra
                // bits follow the length's code, and the next code's entry
                // was looked up behind them.
                const int taken = EntryLength(ahead.step);
                const uint64_t afterLength = in.bits << EntryLength(entry);
                const uint32_t v = uint32_t((afterLength >> 1) >> (63 - taken));
                back = (ahead.step >> StepBaseShift) - StepBias + v;
                in.bits = ahead.bits;
                in.bitCount -= EntryLength(entry) + taken;
                length = MatchLength(entry);
                entry = ahead.next;
            }
            --codesLeft;
            // The closing refill comes before the copy: it does not wait
            // for it, and a mispredicted branch of the copy does not take it
            // back.
            RefillFast(in);
            const uint32_t room = uint32_t(chunkEnd - out);
            if (room >= length + MatchStrideRoom && (!NearStart || back <= uint32_t(out - chunk))) [[likely]] {
                CopyMatchFast(out, back, length);
                out += length;
            } else if (CopyMatchCarefully<NearStart>(d, chunk, out, room, back, length)) {
                cut = true;
                break;
            }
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
