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

// The symbols of a code, counted by length and sorted canonically.
struct SortedCode {
    uint32_t count[MaxCodeLength + 1];   // symbols per length; 0: no code
    // The symbols in canonical order: first[l] is where the group of length
    // l starts in `sorted`, first[MaxCodeLength + 1] the end of the coded
    // ones; the symbols without a code lie behind all groups.
    uint32_t first[MaxCodeLength + 2];
    uint16_t sorted[MostSymbols];
};

// The count index is taken modulo CountSlots, which keeps it in bounds
// until the largest length has been checked.
constexpr uint32_t CountSlots = 32;
static_assert(MaxCodeLength < CountSlots);

// Counts the symbols per length in two halves side by side, the first
// `half` symbols (countLow) and the rest (countHigh), so that a run of one
// length does not make every step wait for the one before it. False when a
// length is above 16.
bool CountLengths(int symbolCount, const uint8_t* lengths, uint32_t* countLow, uint32_t* countHigh)
{
    const int half = symbolCount / 2;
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
    return largest <= MaxCodeLength;
}

// The part of the 16-bit code space the codes take: a code of length l
// takes 2^(16-l) values, a complete code all 2^16.
uint32_t CodeSpace(const uint32_t* count)
{
    uint32_t total = 0;
    for (int l = 1; l <= MaxCodeLength; ++l) total += count[l] << (MaxCodeLength - l);
    return total;
}

// Sorts the symbols into canonical order, a counting sort by length in the
// same two halves as the count; the symbols without a code (length 0) go
// behind all groups, so that every symbol takes a place and the sort needs
// no test per symbol.
void SortSymbols(int symbolCount, const uint8_t* lengths, const uint32_t* countLow, SortedCode& code)
{
    const int half = symbolCount / 2;
    code.first[0] = code.first[1] = 0;
    for (int l = 1; l <= MaxCodeLength; ++l) code.first[l + 1] = code.first[l] + code.count[l];
    // The next place in each group for the first half's symbols, and behind
    // them for the rest's.
    uint32_t placeLow[MaxCodeLength + 1];
    uint32_t placeHigh[MaxCodeLength + 1];
    memcpy(placeLow, code.first, sizeof placeLow);
    placeLow[0] = code.first[MaxCodeLength + 1];
    for (int l = 0; l <= MaxCodeLength; ++l) placeHigh[l] = placeLow[l] + countLow[l];
    for (int t = 0; t < half; ++t) {
        code.sorted[placeLow[lengths[t]]++] = uint16_t(t);
        code.sorted[placeHigh[lengths[half + t]]++] = uint16_t(half + t);
    }
    if (symbolCount % 2 != 0) code.sorted[placeHigh[lengths[symbolCount - 1]]++] = uint16_t(symbolCount - 1);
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

bool BuildCodeTable(int symbolCount, const uint8_t* lengths, int tableBits, uint16_t* entries,
                    uint16_t (*children)[2])
{
    uint32_t countLow[CountSlots] = {};   // symbols per length (0: no code) among the first half
    uint32_t countHigh[CountSlots] = {};  // among the rest
    if (!CountLengths(symbolCount, lengths, countLow, countHigh)) return false;
    SortedCode code;
    for (int l = 0; l <= MaxCodeLength; ++l) code.count[l] = countLow[l] + countHigh[l];
    const uint32_t total = CodeSpace(code.count);
    if (total == 0) {
        FillRun(entries, 1u << tableBits, MakeEntry(0, 0));
        return true;
    }
    if (total != 1u << MaxCodeLength) return false;
    SortSymbols(symbolCount, lengths, countLow, code);
    const uint32_t at = FillDirectEntries(code, tableBits, entries);
    return at == 1u << tableBits || BuildTree(code, symbolCount, tableBits, at, entries, children);
}
