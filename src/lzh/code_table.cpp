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

#include <cstring>

namespace {

// The largest alphabet, the literal/lengths; every list a table is built
// from has at most this many lengths.
constexpr int MostSymbols = LiteralSymbols;

// Fills `run` entries from `at` with `entry`; runs of four or more go in
// 8-byte stores.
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
    uint32_t count[MaxCodeLength + 1] = {};  // symbols per length 0..16, 0 (no code) included
    for (int s = 0; s < symbolCount; ++s) {
        if (lengths[s] > MaxCodeLength) return false;
        count[lengths[s]]++;
    }
    // A code of length l takes 2^(16-l) values of the 16-bit code space; a
    // complete code takes all 2^16.
    uint32_t total = 0;
    for (int l = 1; l <= MaxCodeLength; ++l) total += count[l] << (MaxCodeLength - l);
    if (total == 0) {
        FillRun(entries, tableSize, MakeEntry(0, 0));
        return true;
    }
    if (total != 1u << MaxCodeLength) return false;

    // The symbols with a code in canonical order: a counting sort by length.
    // first[l] is where the group of length l starts in `sorted`.
    uint16_t sorted[MostSymbols];            // at most every symbol has a code
    uint32_t first[MaxCodeLength + 2];       // the starts of the groups 1..16, then the end
    first[0] = first[1] = 0;
    for (int l = 1; l <= MaxCodeLength; ++l) first[l + 1] = first[l] + count[l];
    uint32_t place[MaxCodeLength + 1];       // the next place in each group
    memcpy(place, first, sizeof place);
    for (int s = 0; s < symbolCount; ++s)
        if (lengths[s] != 0) sorted[place[lengths[s]]++] = uint16_t(s);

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
    FillRun(entries + at, tableSize - at, EmptyEntry);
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
