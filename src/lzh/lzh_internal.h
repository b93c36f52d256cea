// The pieces of the lh5 decoder that its unit tests reach directly: the bit
// reader, the code tables and their build. Only lzh_decode.cpp and the
// tests include this header.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- the stream's fixed sizes ---------------------------------------------

constexpr uint32_t WindowSize = 8192;   // the lh5 dictionary, also the output chunk
constexpr uint32_t MinMatch = 3;
constexpr uint32_t MaxMatch = 256;
constexpr int MaxCodeLength = 16;       // the longest code a complete 16-bit code space allows

// Literal/length symbols: 256 bytes, then one symbol per match length.
constexpr uint32_t ByteSymbols = 256;
constexpr int LiteralSymbols = int(ByteSymbols + MaxMatch - MinMatch + 1);   // 510
// Pre-tree symbols: three zero-run forms, then the lengths 1..16.
constexpr int PreTreeRunForms = 3;
constexpr int PreTreeSymbols = PreTreeRunForms + MaxCodeLength;      // 19
// Distance classes: class 0 is distance 0, class k (1..13) spans
// 2^(k-1) .. 2^k - 1 with k - 1 extra bits; class 13 reaches 8191.
constexpr int DistanceSymbols = 14;
constexpr int MaxDistanceExtraBits = DistanceSymbols - 2;           // 12
static_assert((1u << (DistanceSymbols - 1)) == WindowSize, "the last class ends at the window size");

// Direct lookup widths: a code of at most this many bits is found with one
// lookup, a longer one continues in the table's tree, one bit per level.
constexpr int LiteralTableBits = 12;
constexpr int PreTreeTableBits = 8;
constexpr int DistanceTableBits = 8;

// ---- the bit reader ---------------------------------------------------------

// Bits are taken from bytes of increasing address, each byte from its most
// significant bit down. `bits` holds the next `bitCount` bits of the stream
// from bit 63 down; below them lie either zeros or the stream bits that
// follow (a word-wise refill leaves a part of its last byte there, and
// fetching that byte again ORs the same bits in). Bytes are fetched from
// `cursor` up to, not including, `end`; after that the stream continues
// with zero bits, and `zeroBytes` counts the bytes of zeros taken in so
// (which makes the bits taken from the stream exact to the last one).
// bitCount stays at most 63, so every shift is defined.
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

// The most bits one literal/length item takes: its code, a distance-class
// code and the class's extra bits; one refill covers it.
constexpr int ItemBits = 2 * MaxCodeLength + MaxDistanceExtraBits;   // 44
static_assert(ItemBits <= RefillBits);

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
    if (in.bitCount < n) RefillCarefully(in);
    const uint32_t value = PeekBits(in, n);
    DropBits(in, n);
    return value;
}

// ---- code tables ------------------------------------------------------------

// A table entry, 16 bits: bits 0-5 the number of bits a symbol's code takes
// (0..16; 0 also for a tree node), bits 6-15 a value: a symbol (below the
// code's symbol count) or a tree node (the symbol count plus the node's
// index). The same entries sit in the tree, one per child. Six length bits
// make the entry itself, taken modulo 64, the shift that drops the code.
constexpr int EntryLengthBits = 6;
constexpr uint16_t EntryLengthMask = (1u << EntryLengthBits) - 1;
constexpr int EntryValueShift = EntryLengthBits;
constexpr uint16_t EmptyEntry = 0xFFFF;   // only while a table is being built

constexpr uint16_t MakeEntry(uint32_t value, uint32_t length)
{
    return uint16_t(value << EntryValueShift | length);
}
constexpr uint32_t EntryValue(uint32_t entry) { return entry >> EntryValueShift; }
constexpr int EntryLength(uint32_t entry) { return int(entry & EntryLengthMask); }

// A complete code of N symbols has N - 1 internal nodes; the ones below the
// direct table are fewer, so N - 1 node slots always suffice. The largest
// value, a literal/length node, is 510 + 508 = 1018, within 10 bits and
// below the value of EmptyEntry.
static_assert(2 * LiteralSymbols - 2 < (1 << (16 - EntryLengthBits)) - 1, "values fit an entry");
static_assert(MaxCodeLength <= EntryLengthMask, "lengths fit an entry");

// The lookup of one code: entries for every value of its first TableBits
// bits, and the tree nodes below them.
template <int Symbols, int TableBits>
struct CodeTable {
    static constexpr int SymbolCount = Symbols;
    static constexpr int LookupBits = TableBits;
    uint16_t entries[1u << TableBits];
    uint16_t children[Symbols - 1][2];   // per node: the entry for bit 0, for bit 1
};

using LiteralTable = CodeTable<LiteralSymbols, LiteralTableBits>;
using PreTreeTable = CodeTable<PreTreeSymbols, PreTreeTableBits>;
using DistanceTable = CodeTable<DistanceSymbols, DistanceTableBits>;

// Builds the entries and tree nodes of a canonical code (by length, then by
// symbol) from its lengths. False when the lengths describe no complete
// prefix code: an over-full or incomplete list, or a length above 16; the
// table is then not to be used. A list of all zeros describes no code at
// all; it is accepted (as lh5 streams may send it for a code they never
// use) and gives a table whose every entry is symbol 0 with no bits, so
// that a stream which uses it anyway reads only defined entries and ends.
bool BuildCodeTable(int symbolCount, const uint8_t* lengths, int tableBits, uint16_t* entries,
                    uint16_t (*children)[2]);

template <typename Table>
bool BuildCodeTable(Table& table, const uint8_t* lengths)
{
    return BuildCodeTable(Table::SymbolCount, lengths, Table::LookupBits, table.entries,
                          table.children);
}

// The single-symbol form: every lookup gives `symbol`, which takes no bits.
// A symbol outside the alphabet names no code and fails like an
// inconsistent length list.
template <typename Table>
bool FillSingleSymbol(Table& table, uint32_t symbol)
{
    if (symbol >= uint32_t(Table::SymbolCount)) return false;
    for (uint16_t& entry : table.entries) entry = MakeEntry(symbol, 0);
    return true;
}

// Follows the tree below a node entry: the code's next bit after the table's
// bits is bit 63 - tableBits of `bits`. A built code reaches a leaf within
// 16 - tableBits steps; the bound keeps a walk finite whatever the nodes
// hold, and gives symbol 0 with no bits should it ever run out.
template <typename Table>
inline uint32_t WalkTree(const Table& table, uint32_t entry, uint64_t bits)
{
    uint64_t probe = bits << Table::LookupBits;
    for (int level = Table::LookupBits; level < MaxCodeLength; ++level) {
        entry = table.children[EntryValue(entry) - Table::SymbolCount][probe >> 63];
        if (EntryValue(entry) < uint32_t(Table::SymbolCount)) return entry;
        probe <<= 1;
    }
    return MakeEntry(0, 0);
}

// The entry of the next symbol of a code, found from the top bits of
// `bits` (16 of them must be ready); its bits are not yet dropped.
template <typename Table>
inline uint32_t LookUpEntry(const Table& table, uint64_t bits)
{
    const uint32_t entry = table.entries[bits >> (64 - Table::LookupBits)];
    if (EntryValue(entry) < uint32_t(Table::SymbolCount)) return entry;
    return WalkTree(table, entry, bits);
}

// Decodes and drops the next symbol of a code.
template <typename Table>
inline uint32_t DecodeSymbol(BitReader& in, const Table& table)
{
    if (in.bitCount < MaxCodeLength) RefillCarefully(in);
    const uint32_t entry = LookUpEntry(table, in.bits);
    DropBits(in, EntryLength(entry));
    return EntryValue(entry);
}
