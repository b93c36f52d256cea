// The lh5 decoder as the program first shipped it, kept as the reference
// that the program's decoder is held to: the differential fuzz target and
// the agreement test feed both the same streams and sizes and compare the
// output, the verdict and the number of bytes delivered. It is written for
// clarity, one refill, one table lookup and one byte copy at a time.
//
// lh5: LZSS with an 8192-byte dictionary whose literals, match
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
// Output is made in chunks of up to 8192 bytes in a window that is also the
// dictionary; each finished chunk is copied to the destination, so on a
// failure the destination holds exactly the chunks completed before it.
// Input that runs out is no failure: missing bits read as zero.
#include "support/lzh_reference.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t WindowSize = 8192;   // the lh5 dictionary, also the output chunk
constexpr uint32_t WindowMask = WindowSize - 1;
constexpr int LiteralSymbols = 510;     // 256 bytes + 254 match lengths (3..256)
constexpr int PreTreeSymbols = 19;      // lengths 0 and 1..16, three zero-run forms
constexpr int DistanceSymbols = 14;     // class 0 and classes 1..13 (up to 8191)
constexpr int MaxCodeLength = 16;       // the longest code the canonical sum allows
constexpr int LiteralTableBits = 12;    // direct lookup of literal/length codes
constexpr int AuxTableBits = 8;         // direct lookup of pre-tree and distance codes
constexpr int MinMatch = 3;

// A complete code of N symbols has N - 1 internal nodes, some of which sit
// in the direct table; the literal/length code numbers its nodes from 510,
// so 510 + 509 = 1019 slots hold every node of every code (the pre-tree and
// distance nodes are numbered from 19 and 14, all below 37).
constexpr int NodeSlots = 2 * LiteralSymbols - 1;

// A table entry: bits 0-9 a symbol (below the code's symbol count) or a tree
// node (at or above it); bits 10-14 the length of a symbol's code (0 for a
// node, whose symbol's length is looked up once its leaf is reached).
constexpr uint16_t EntrySymbolMask = 0x3FF;
constexpr int EntryLengthShift = 10;
constexpr uint16_t EmptyEntry = 0xFFFF;   // only while a table is being built
static_assert(NodeSlots <= EntrySymbolMask);

// The bit reader. `bits` holds the next `bitCount` bits of the stream from
// bit 63 down; everything below them is zero. Bytes are fetched from
// `cursor` up to, not including, `end`; after that the stream continues
// with zero bits. A refill keeps at least 57 bits ready, enough for a
// literal/length code, a distance code and its extra bits (16 + 16 + 12).
struct BitReader {
    uint64_t bits;
    int bitCount;
    const uint8_t* cursor;
    const uint8_t* end;
};

constexpr int ItemBits = 2 * MaxCodeLength + 12;

inline void Refill(BitReader& in)
{
    if (in.end - in.cursor >= 8) {
        // Whole bytes only, so that the bits below bitCount stay zero.
        while (in.bitCount <= 56) {
            in.bits |= uint64_t(*in.cursor++) << (56 - in.bitCount);
            in.bitCount += 8;
        }
        return;
    }
    while (in.bitCount <= 56) {
        uint64_t next = in.cursor < in.end ? *in.cursor++ : 0;
        in.bits |= next << (56 - in.bitCount);
        in.bitCount += 8;
    }
}

inline uint32_t PeekBits(const BitReader& in, int n)  // n = 1..32
{
    return uint32_t(in.bits >> (64 - n));
}

inline void DropBits(BitReader& in, int n)  // n <= bitCount
{
    in.bits <<= n;
    in.bitCount -= n;
}

// The next n bits (0..16) as a number.
inline uint32_t ReadBits(BitReader& in, int n)
{
    if (n == 0) return 0;
    if (in.bitCount < n) Refill(in);
    uint32_t value = PeekBits(in, n);
    DropBits(in, n);
    return value;
}

// The state of one call. Everything except the window lives in the call's
// own frame. Every table is written in full by each length list before it
// is used (a built code, a single-symbol fill, or the fill of an all-zero
// list), so no entry of a previous block or of an earlier call is ever read.
struct Decoder {
    BitReader in;
    bool failed;
    uint32_t blockCodesLeft;     // codes still to decode in this block; 0: a head is due
    uint32_t matchLeft;          // bytes of a match cut off by the chunk end
    uint32_t copyPos;            // window position the rest of that match comes from
    uint8_t literalLengths[LiteralSymbols];
    uint8_t auxLengths[PreTreeSymbols];   // pre-tree, then the distance classes
    uint16_t literalTable[1 << LiteralTableBits];
    uint16_t auxTable[1 << AuxTableBits];
    uint16_t leftChild[NodeSlots];
    uint16_t rightChild[NodeSlots];
};

// Builds the lookup table and the tree nodes of a canonical code from its
// lengths. False when the lengths describe no complete prefix code: an
// over-full or incomplete list, or a length above 16. A list of all zeros
// describes no code at all; it is accepted (as lh5 streams may send it for
// a code they never use) and leaves a table whose every entry decodes to
// symbol 0 with no bits, so that a stream which uses it anyway still reads
// only defined entries and ends.
bool BuildDecodeTable(Decoder& d, int symbolCount, const uint8_t* lengths, int tableBits,
                      uint16_t* table)
{
    const uint32_t tableSize = 1u << tableBits;
    uint32_t count[MaxCodeLength + 1] = {};
    for (int s = 0; s < symbolCount; ++s) {
        if (lengths[s] > MaxCodeLength) return false;
        count[lengths[s]]++;
    }
    // Aligned to 16 bits, a complete code fills exactly 2^16 code values.
    uint32_t start[MaxCodeLength + 2];
    uint32_t total = 0;
    for (int l = 1; l <= MaxCodeLength; ++l) {
        start[l] = total;
        total += count[l] << (MaxCodeLength - l);
    }
    if (total == 0) {
        for (uint32_t i = 0; i < tableSize; ++i) table[i] = 0;
        return true;
    }
    if (total != 1u << MaxCodeLength) return false;

    const int shift = MaxCodeLength - tableBits;
    // Entries reached by codes longer than the table are filled below, from
    // the first such code value on.
    uint32_t firstLong = tableSize;
    for (int l = tableBits + 1; l <= MaxCodeLength; ++l) {
        if (count[l] != 0) {
            firstLong = start[l] >> shift;
            break;
        }
    }
    for (uint32_t i = firstLong; i < tableSize; ++i) table[i] = EmptyEntry;

    int nextNode = symbolCount;
    for (int s = 0; s < symbolCount; ++s) {
        const int l = lengths[s];
        if (l == 0) continue;
        const uint32_t code = start[l];
        start[l] += 1u << (MaxCodeLength - l);
        if (l <= tableBits) {
            const uint16_t entry = uint16_t(s | l << EntryLengthShift);
            const uint32_t first = code >> shift;
            const uint32_t last = first + (1u << (tableBits - l));
            for (uint32_t i = first; i < last; ++i) table[i] = entry;
            continue;
        }
        // Walk (and grow) the tree below the table entry, one bit per level.
        uint16_t* slot = &table[code >> shift];
        for (int bit = tableBits; bit < l; ++bit) {
            if (*slot == EmptyEntry) {
                // At most symbolCount - 1 nodes exist in a complete code.
                d.leftChild[nextNode] = EmptyEntry;
                d.rightChild[nextNode] = EmptyEntry;
                *slot = uint16_t(nextNode++);
            }
            const uint16_t node = *slot;
            slot = (code >> (MaxCodeLength - 1 - bit)) & 1 ? &d.rightChild[node] : &d.leftChild[node];
        }
        *slot = uint16_t(s);
    }
    return true;
}

// Decodes one symbol of a code; needs MaxCodeLength bits ready.
inline int DecodeSymbol(Decoder& d, const uint16_t* table, int tableBits, int symbolCount,
                        const uint8_t* lengths)
{
    const uint16_t entry = table[PeekBits(d.in, tableBits)];
    int symbol = entry & EntrySymbolMask;
    if (symbol < symbolCount) {
        DropBits(d.in, entry >> EntryLengthShift);
        return symbol;
    }
    // A complete code reaches a leaf within 16 - tableBits steps.
    for (int bit = tableBits; symbol >= symbolCount && bit < MaxCodeLength; ++bit)
        symbol = (d.in.bits >> (63 - bit)) & 1 ? d.rightChild[symbol] : d.leftChild[symbol];
    if (symbol >= symbolCount) symbol = 0;   // unreachable with a built code; keeps reads bounded
    DropBits(d.in, lengths[symbol]);
    return symbol;
}

// Fills a table for the single-symbol form: every lookup gives the symbol,
// which takes no bits. A symbol outside the alphabet names no code and
// fails like an inconsistent length list.
bool FillSingleSymbol(int symbolCount, uint32_t symbol, uint8_t* lengths, int tableBits,
                      uint16_t* table)
{
    if (symbol >= uint32_t(symbolCount)) return false;
    for (int s = 0; s < symbolCount; ++s) lengths[s] = 0;
    for (uint32_t i = 0; i < (1u << tableBits); ++i) table[i] = uint16_t(symbol);
    return true;
}

// Reads a small-length form (pre-tree or distance classes) into auxLengths
// and builds auxTable. zeroRunIndex is 3 for the pre-tree, -1 for none.
bool ReadAuxLengths(Decoder& d, int symbolCount, int countBits, int zeroRunIndex)
{
    const uint32_t n = ReadBits(d.in, countBits);
    if (n == 0) {
        const uint32_t symbol = ReadBits(d.in, countBits);
        return FillSingleSymbol(symbolCount, symbol, d.auxLengths, AuxTableBits, d.auxTable);
    }
    for (int s = 0; s < PreTreeSymbols; ++s) d.auxLengths[s] = 0;
    uint32_t i = 0;
    while (i < n) {
        Refill(d.in);
        uint32_t v = PeekBits(d.in, 3);
        if (v == 7) {
            // 7 and a run of one bits, closed by a zero bit; the run is looked
            // for in the next 13 bits only.
            const uint32_t run = uint32_t(d.in.bits >> (64 - 16)) & 0x1FFF;
            for (uint32_t probe = 1u << 12; probe != 0 && (run & probe); probe >>= 1) ++v;
            DropBits(d.in, int(v) - 3);
        } else {
            DropBits(d.in, 3);
        }
        // Lengths beyond the alphabet (a count up to 31 or 15) take no part.
        if (i < uint32_t(symbolCount)) d.auxLengths[i] = uint8_t(v);
        ++i;
        if (int(i) == zeroRunIndex) i += ReadBits(d.in, 2);
    }
    return BuildDecodeTable(d, symbolCount, d.auxLengths, AuxTableBits, d.auxTable);
}

// Reads the literal/length lengths, coded with the pre-tree, and builds
// literalTable.
bool ReadLiteralLengths(Decoder& d)
{
    const uint32_t n = ReadBits(d.in, 9);
    if (n == 0) {
        const uint32_t symbol = ReadBits(d.in, 9);
        return FillSingleSymbol(LiteralSymbols, symbol, d.literalLengths, LiteralTableBits,
                                d.literalTable);
    }
    for (int s = 0; s < LiteralSymbols; ++s) d.literalLengths[s] = 0;
    uint32_t i = 0;
    while (i < n) {
        Refill(d.in);
        const int t = DecodeSymbol(d, d.auxTable, AuxTableBits, PreTreeSymbols, d.auxLengths);
        if (t == 0) {
            i += 1;
        } else if (t == 1) {
            i += ReadBits(d.in, 4) + 3;
        } else if (t == 2) {
            i += ReadBits(d.in, 9) + 20;
        } else {
            // Lengths past symbol 509 (a count of 511) take no part.
            if (i < uint32_t(LiteralSymbols)) d.literalLengths[i] = uint8_t(t - 2);
            i += 1;
        }
    }
    return BuildDecodeTable(d, LiteralSymbols, d.literalLengths, LiteralTableBits, d.literalTable);
}

// Reads a block head: the code count and the three codes. A failed code
// stops the head at once.
bool ReadBlockHead(Decoder& d)
{
    const uint32_t codes = ReadBits(d.in, 16);
    d.blockCodesLeft = codes == 0 ? 65536 : codes;
    return ReadAuxLengths(d, PreTreeSymbols, 5, 3) && ReadLiteralLengths(d) &&
           ReadAuxLengths(d, DistanceSymbols, 4, -1);
}

// Copies `count` match bytes inside the window from copyPos to position r,
// one byte after the other as far as the result is concerned: a source that
// overlaps the bytes being written repeats its pattern.
inline void CopyMatch(uint8_t* window, uint32_t& copyPos, uint32_t r, uint32_t count)
{
    uint32_t from = copyPos;
    while (count > 0) {
        uint32_t run = WindowSize - from;   // up to the window's end
        if (run > count) run = count;
        if (from < r && r - from < run) {
            for (uint32_t i = 0; i < run; ++i) window[r + i] = window[from + i];
        } else {
            // Source behind by at least `run`, or ahead of the target (bytes
            // of the previous chunk): a forward move reads only old bytes.
            memmove(window + r, window + from, run);
        }
        from = (from + run) & WindowMask;
        r += run;
        count -= run;
    }
    copyPos = from;
}

// Fills window positions 0 to count - 1 (count 1..8192). False when a block
// head failed.
bool DecodeChunk(Decoder& d, uint8_t* window, uint32_t count)
{
    uint32_t r = 0;
    if (d.matchLeft > 0) {
        const uint32_t take = d.matchLeft < count ? d.matchLeft : count;
        CopyMatch(window, d.copyPos, r, take);
        d.matchLeft -= take;
        r += take;
    }
    while (r < count) {
        if (d.blockCodesLeft == 0 && !ReadBlockHead(d)) return false;
        --d.blockCodesLeft;
        if (d.in.bitCount < ItemBits) Refill(d.in);
        const int symbol =
            DecodeSymbol(d, d.literalTable, LiteralTableBits, LiteralSymbols, d.literalLengths);
        if (symbol < 256) {
            window[r++] = uint8_t(symbol);
            continue;
        }
        const uint32_t length = uint32_t(symbol) - 256 + MinMatch;
        const int k = DecodeSymbol(d, d.auxTable, AuxTableBits, DistanceSymbols, d.auxLengths);
        uint32_t distance = 0;
        if (k >= 1) {
            distance = 1u << (k - 1);
            if (k >= 2) {
                distance += PeekBits(d.in, k - 1);
                DropBits(d.in, k - 1);
            }
        }
        d.copyPos = (r - distance - 1) & WindowMask;
        const uint32_t take = length < count - r ? length : count - r;
        CopyMatch(window, d.copyPos, r, take);
        d.matchLeft = length - take;
        r += take;
    }
    return true;
}

}  // namespace

bool ReferenceLzhDecode(const uint8_t* source, int32_t packedSize, uint32_t available,
                        uint8_t* destination, int32_t unpackedSize, uint32_t& delivered)
{
    delivered = 0;
    if (unpackedSize <= 0) return true;

    // Every byte from source up to source + packedSize may be fetched, none
    // at or beyond the end of the memory that holds the stream, and none at
    // all for a packed size of 0 or less.
    uint32_t limit = packedSize > 0 ? uint32_t(packedSize) : 0;
    if (limit > available) limit = available;

    Decoder d;
    d.in.bits = 0;
    d.in.bitCount = 0;
    d.in.cursor = source;
    d.in.end = limit != 0 ? source + limit : source;
    d.failed = false;
    d.blockCodesLeft = 0;
    d.matchLeft = 0;
    d.copyPos = 0;

    // The window is the dictionary: a match that reaches before the first
    // byte of the output reads zeros.
    std::vector<uint8_t> window(WindowSize, 0);

    uint8_t* out = destination;
    uint32_t remaining = uint32_t(unpackedSize);
    while (remaining > 0) {
        const uint32_t n = remaining < WindowSize ? remaining : WindowSize;
        if (!DecodeChunk(d, window.data(), n)) {
            d.failed = true;
            break;
        }
        memcpy(out, window.data(), n);
        out += n;
        delivered += n;
        remaining -= n;
    }
    return !d.failed;
}
