// The code tables of the lh5 decoder: the entry format, the lookup of a
// code's symbol (a direct table of its first bits, a tree below it for the
// longer codes) and the build of a table from a block head's code lengths.
#pragma once

#include <cstdint>

#include "lzh/bit_reader.h"
#include "lzh/lh5_format.h"

// Direct lookup widths: a code of at most this many bits is found with one
// lookup, a longer one continues in the table's tree, one bit per level.
// 12 bits: in real modules all but about one literal/length code in a
// thousand ends within them, and the 4096 entries (8 KiB, built anew for
// every block) stay in the first-level cache.
constexpr int LiteralTableBits = 12;
// 8 bits for the two small alphabets (19 and 14 symbols), whose codes are
// short; 256 entries each.
constexpr int PreTreeTableBits = 8;
constexpr int DistanceTableBits = 8;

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
    uint16_t entries[1u << TableBits];   // one per value of the first TableBits bits
    // A complete code of N symbols has N - 1 internal nodes, so N - 1 nodes
    // hold any tree below the entries; per node the entry for bit 0, for 1.
    uint16_t children[Symbols - 1][2];
};

using LiteralTable = CodeTable<LiteralSymbols, LiteralTableBits>;
using PreTreeTable = CodeTable<PreTreeSymbols, PreTreeTableBits>;
using DistanceTable = CodeTable<DistanceSymbols, DistanceTableBits>;

// A code's lengths as the build takes them: the number of symbols of each
// length, and every symbol that has a code, in symbol order, with its
// length and its rank, the number of symbols of that length before it. In
// canonical order a symbol's place is its length group's start plus its
// rank, so the build places every symbol with no wait for another. A block
// head's reader gathers them as it reads each length.
struct GatheredLengths {
    // Symbols per length 1..16, and at TooLong those of any length above
    // 16 (which describe no code); length 0 is not counted.
    static constexpr uint32_t TooLong = MaxCodeLength + 1;
    uint32_t count[TooLong + 1];
    uint32_t codedCount;
    // Per coded symbol: the symbol in bits 0-9, its length (at most
    // TooLong) in bits 10-14, its rank from bit 15 on.
    uint32_t coded[LiteralSymbols];
};
constexpr int CodedLengthShift = 10;
constexpr int CodedRankShift = 15;
static_assert(LiteralSymbols <= (1 << CodedLengthShift) && GatheredLengths::TooLong < (1u << (CodedRankShift - CodedLengthShift)));

inline void StartGathering(GatheredLengths& gathered)
{
    for (uint32_t& c : gathered.count) c = 0;
    gathered.codedCount = 0;
}

// Adds `symbol` with a length of 1 or more as the coded symbol number
// `codedCount` (which it counts up; the caller keeps it, in a register,
// and puts it into `gathered` at the end); the symbols come in increasing
// order, at most LiteralSymbols of them.
inline void GatherLength(GatheredLengths& gathered, uint32_t& codedCount, uint32_t symbol, uint32_t length)
{
    const uint32_t l = length < GatheredLengths::TooLong ? length : GatheredLengths::TooLong;
    gathered.coded[codedCount++] = symbol | l << CodedLengthShift | gathered.count[l]++ << CodedRankShift;
}

// Builds the entries and tree nodes of a canonical code (by length, then by
// symbol) from its gathered lengths. False when the lengths describe no
// complete prefix code: an over-full or incomplete list, or a length above
// 16; the table is then not to be used. A list of all zeros describes no
// code at all; it is accepted (as lh5 streams may send it for a code they
// never use) and gives a table whose every entry is symbol 0 with no bits,
// so that a stream which uses it anyway reads only defined entries and
// ends. symbolCount is at most 510 (the literal/lengths), tableBits at most
// 16; every gathered symbol lies below symbolCount.
bool BuildCodeTable(const GatheredLengths& gathered, int symbolCount, int tableBits, uint16_t* entries,
                    uint16_t (*children)[2]);

template <typename Table>
bool BuildCodeTable(Table& table, const GatheredLengths& gathered)
{
    static_assert(Table::SymbolCount <= LiteralSymbols, "the build sorts at most the literal/lengths");
    return BuildCodeTable(gathered, Table::SymbolCount, Table::LookupBits, table.entries, table.children);
}

// The same from a list of one length per symbol (0: no code).
template <typename Table>
bool BuildCodeTable(Table& table, const uint8_t* lengths)
{
    GatheredLengths gathered;
    StartGathering(gathered);
    uint32_t coded = 0;
    for (int s = 0; s < Table::SymbolCount; ++s)
        if (lengths[s] != 0) GatherLength(gathered, coded, uint32_t(s), lengths[s]);
    gathered.codedCount = coded;
    return BuildCodeTable(table, gathered);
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
    if (in.bitCount < MaxCodeLength) Refill(in);
    const uint32_t entry = LookUpEntry(table, in.bits);
    DropBits(in, EntryLength(entry));
    return EntryValue(entry);
}
