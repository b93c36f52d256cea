// Building a code table from the code lengths of a block head: the direct
// entries for every code of up to the table's width, and a tree, one bit
// per level, below the entries where longer codes continue.
//
// Codes are canonical: by length, then by symbol, each the next value of
// its length. So the codes of one length take one run of direct entries,
// 2^(tableBits - length) per code, right behind the codes one bit shorter;
// the build fills those runs group by group, in the order the codes come,
// and every code of a group fills a run of the same size.
#include "lzh/code_table.h"

#include <algorithm>
#include <cstring>

namespace {

// The largest alphabet, the literal/lengths; every list a table is built
// from has at most this many lengths.
constexpr int MostSymbols = LiteralSymbols;

// Fills `run` entries from `at` with `entry`; `run` is a power of two, and
// runs of eight or more go in 16-byte stores.
inline void FillRun(uint16_t* at, uint32_t run, uint16_t entry)
{
    if (run < 4) {
        for (uint32_t i = 0; i < run; ++i) at[i] = entry;
        return;
    }
    const uint64_t four = uint64_t(entry) * 0x0001000100010001u;
    if (run == 4) {
        memcpy(at, &four, sizeof four);
        return;
    }
    const uint64_t eight[2] = {four, four};
    for (uint32_t i = 0; i < run; i += 8) memcpy(at + i, eight, sizeof eight);
}

// The symbols of a code in canonical order: first[l] is where the group of
// length l starts in `sorted`, first[MaxCodeLength + 1] the end of them.
struct SortedCode {
    uint32_t first[MaxCodeLength + 2];
    uint16_t sorted[MostSymbols];
};

// The part of the 16-bit code space the codes take: a code of length l
// takes 2^(16-l) values, a complete code all 2^16.
uint32_t CodeSpace(const uint32_t* count)
{
    uint32_t total = 0;
    for (int l = 1; l <= MaxCodeLength; ++l) total += count[l] << (MaxCodeLength - l);
    return total;
}

// Puts every coded symbol at its group's start plus its rank.
void SortSymbols(const GatheredLengths& gathered, SortedCode& code)
{
    code.first[1] = 0;
    for (int l = 1; l <= MaxCodeLength; ++l) code.first[l + 1] = code.first[l] + gathered.count[l];
    for (uint32_t k = 0; k < gathered.codedCount; ++k) {
        const uint32_t c = gathered.coded[k];
        const uint32_t length = (c >> CodedLengthShift) & ((1u << (CodedRankShift - CodedLengthShift)) - 1);
        code.sorted[code.first[length] + (c >> CodedRankShift)] = uint16_t(c & ((1u << CodedLengthShift) - 1));
    }
}

// Fills the direct entries of the codes of up to tableBits bits, group by
// group; gives the number of entries filled, behind which the longer codes
// continue.
uint32_t FillDirectEntries(const SortedCode& code, int tableBits, uint16_t* entries)
{
    uint32_t at = 0;
    for (int l = 1; l <= tableBits; ++l) {
        const uint32_t run = 1u << (tableBits - l);
        for (uint32_t k = code.first[l]; k < code.first[l + 1]; ++k) {
            FillRun(entries + at, run, MakeEntry(code.sorted[k], uint32_t(l)));
            at += run;
        }
    }
    return at;
}

// Grows the tree of the codes longer than tableBits, which come after all
// shorter ones: every entry from `at` on leads into it, one bit per level
// below. False when the nodes would not fit, which no complete code needs.
bool BuildTree(const SortedCode& code, int symbolCount, int tableBits, uint32_t at, uint16_t* entries,
               uint16_t (*children)[2])
{
    std::fill(entries + at, entries + (1u << tableBits), EmptyEntry);
    const int shift = MaxCodeLength - tableBits;
    const uint32_t nodeSlots = uint32_t(symbolCount) - 1;
    uint32_t nodes = 0;
    uint32_t value = at << shift;   // the next code's value in the 16-bit code space
    for (int l = tableBits + 1; l <= MaxCodeLength; ++l) {
        for (uint32_t k = code.first[l]; k < code.first[l + 1]; ++k) {
            uint16_t* slot = &entries[value >> shift];
            for (int bit = tableBits; bit < l; ++bit) {
                if (*slot == EmptyEntry) {
                    // A complete code has fewer nodes than symbols.
                    if (nodes == nodeSlots) return false;
                    children[nodes][0] = EmptyEntry;
                    children[nodes][1] = EmptyEntry;
                    *slot = MakeEntry(uint32_t(symbolCount) + nodes++, 0);
                }
                const uint32_t node = EntryValue(*slot) - uint32_t(symbolCount);
                slot = &children[node][(value >> (MaxCodeLength - 1 - bit)) & 1];
            }
            *slot = MakeEntry(code.sorted[k], uint32_t(l));
            value += 1u << (MaxCodeLength - l);
        }
    }
    return true;
}

}  // namespace

bool BuildCodeTable(const GatheredLengths& gathered, int symbolCount, int tableBits, uint16_t* entries,
                    uint16_t (*children)[2])
{
    if (gathered.count[GatheredLengths::TooLong] != 0) return false;
    const uint32_t total = CodeSpace(gathered.count);
    if (total == 0) {
        FillRun(entries, 1u << tableBits, MakeEntry(0, 0));
        return true;
    }
    if (total != 1u << MaxCodeLength) return false;
    SortedCode code;
    SortSymbols(gathered, code);
    const uint32_t at = FillDirectEntries(code, tableBits, entries);
    return at == 1u << tableBits || BuildTree(code, symbolCount, tableBits, at, entries, children);
}
