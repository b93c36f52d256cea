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
// runs of four or more go in 8-byte stores.
inline void FillRun(uint16_t* at, uint32_t run, uint16_t entry)
{
    if (run < 4) {
        for (uint32_t i = 0; i < run; ++i) at[i] = entry;
        return;
    }
    const uint64_t four = uint64_t(entry) * 0x0001000100010001u;
    for (uint32_t i = 0; i < run; i += 4) memcpy(at + i, &four, sizeof four);
}

}  // namespace

bool BuildCodeTable(int symbolCount, const uint8_t* lengths, int tableBits, uint16_t* entries,
                    uint16_t (*children)[2])
{
    const uint32_t tableSize = 1u << tableBits;
    // The symbols are counted and sorted in two halves side by side, the
    // first `half` symbols and the rest, so that a run of one length does
    // not make every step wait for the one before it. The count index is
    // taken modulo 32, which keeps it in bounds until the largest length
    // has been checked.
    constexpr uint32_t CountSlots = 32;
    static_assert(MaxCodeLength < CountSlots);
    const int half = symbolCount / 2;
    uint32_t countLow[CountSlots] = {};   // symbols per length (0: no code) among the first half
    uint32_t countHigh[CountSlots] = {};  // among the rest
    uint32_t largest = 0;
    for (int s = 0; s < half; ++s) {
        countLow[lengths[s] & (CountSlots - 1)]++;
        countHigh[lengths[half + s] & (CountSlots - 1)]++;
        largest = std::max(largest, uint32_t(std::max(lengths[s], lengths[half + s])));
    }
    if (symbolCount % 2 != 0) {
        countHigh[lengths[symbolCount - 1] & (CountSlots - 1)]++;
        largest = std::max(largest, uint32_t(lengths[symbolCount - 1]));
    }
    if (largest > MaxCodeLength) return false;
    uint32_t count[MaxCodeLength + 1];
    for (int l = 0; l <= MaxCodeLength; ++l) count[l] = countLow[l] + countHigh[l];
    // A code of length l takes 2^(16-l) values of the 16-bit code space; a
    // complete code takes all 2^16.
    uint32_t total = 0;
    for (int l = 1; l <= MaxCodeLength; ++l) total += count[l] << (MaxCodeLength - l);
    if (total == 0) {
        FillRun(entries, tableSize, MakeEntry(0, 0));
        return true;
    }
    if (total != 1u << MaxCodeLength) return false;

    // The symbols in canonical order: a counting sort by length. first[l] is
    // where the group of length l starts in `sorted`; the symbols without a
    // code (length 0) go behind all groups, so that every symbol takes a
    // place and the sort needs no test per symbol.
    uint16_t sorted[MostSymbols];            // every symbol, the coded ones first
    uint32_t first[MaxCodeLength + 2];       // the starts of the groups 1..16, then the end
    first[0] = first[1] = 0;
    for (int l = 1; l <= MaxCodeLength; ++l) first[l + 1] = first[l] + count[l];
    // The next place in each group for the first half's symbols, and behind
    // them for the rest's.
    uint32_t placeLow[MaxCodeLength + 1];
    uint32_t placeHigh[MaxCodeLength + 1];
    memcpy(placeLow, first, sizeof placeLow);
    placeLow[0] = first[MaxCodeLength + 1];
    for (int l = 0; l <= MaxCodeLength; ++l) placeHigh[l] = placeLow[l] + countLow[l];
    for (int t = 0; t < half; ++t) {
        sorted[placeLow[lengths[t]]++] = uint16_t(t);
        sorted[placeHigh[lengths[half + t]]++] = uint16_t(half + t);
    }
    if (symbolCount % 2 != 0) sorted[placeHigh[lengths[symbolCount - 1]]++] = uint16_t(symbolCount - 1);

    // The direct entries, group by group.
    uint32_t at = 0;
    for (int l = 1; l <= tableBits; ++l) {
        const uint32_t run = 1u << (tableBits - l);
        for (uint32_t k = first[l]; k < first[l + 1]; ++k) {
            FillRun(entries + at, run, MakeEntry(sorted[k], uint32_t(l)));
            at += run;
        }
    }
    if (at == tableSize) return true;

    // The longer codes come after all shorter ones: every entry from `at` on
    // leads into a tree, grown one bit per level below it. `code` is the
    // next code's value in the 16-bit code space.
    // (Any number of them: the entries from `at` to the table's end.)
    std::fill(entries + at, entries + tableSize, EmptyEntry);
    const int shift = MaxCodeLength - tableBits;
    const uint32_t nodeSlots = uint32_t(symbolCount) - 1;
    uint32_t nodes = 0;
    uint32_t code = at << shift;
    for (int l = tableBits + 1; l <= MaxCodeLength; ++l) {
        for (uint32_t k = first[l]; k < first[l + 1]; ++k) {
            uint16_t* slot = &entries[code >> shift];
            for (int bit = tableBits; bit < l; ++bit) {
                if (*slot == EmptyEntry) {
                    // A complete code has fewer nodes than symbols.
                    if (nodes == nodeSlots) return false;
                    children[nodes][0] = EmptyEntry;
                    children[nodes][1] = EmptyEntry;
                    *slot = MakeEntry(uint32_t(symbolCount) + nodes++, 0);
                }
                const uint32_t node = EntryValue(*slot) - uint32_t(symbolCount);
                slot = &children[node][(code >> (MaxCodeLength - 1 - bit)) & 1];
            }
            *slot = MakeEntry(sorted[k], uint32_t(l));
            code += 1u << (MaxCodeLength - l);
        }
    }
    return true;
}
