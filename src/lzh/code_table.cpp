// Building a code table from the code lengths of a block head: the direct
// entries for every code of up to the table's width, and a tree, one bit
// per level, below the entries where longer codes continue.
#include "lzh/code_table.h"

bool BuildCodeTable(int symbolCount, const uint8_t* lengths, int tableBits, uint16_t* entries,
                    uint16_t (*children)[2])
{
    const uint32_t tableSize = 1u << tableBits;
    uint32_t count[MaxCodeLength + 1] = {};
    for (int s = 0; s < symbolCount; ++s) {
        if (lengths[s] > MaxCodeLength) return false;
        count[lengths[s]]++;
    }
    // A code of length l takes 2^(16-l) values of the 16-bit code space; a
    // complete code takes all 2^16. next[l] is the first value of the next
    // code of length l, 16-bit aligned.
    uint32_t next[MaxCodeLength + 1];
    uint32_t total = 0;
    for (int l = 1; l <= MaxCodeLength; ++l) {
        next[l] = total;
        total += count[l] << (MaxCodeLength - l);
    }
    if (total == 0) {
        for (uint32_t i = 0; i < tableSize; ++i) entries[i] = MakeEntry(0, 0);
        return true;
    }
    if (total != 1u << MaxCodeLength) return false;

    const int shift = MaxCodeLength - tableBits;
    // Codes longer than the table come after all shorter ones; the entries
    // from the first of them on each lead to a tree node.
    uint32_t firstLong = tableSize;
    for (int l = tableBits + 1; l <= MaxCodeLength; ++l) {
        if (count[l] != 0) {
            firstLong = next[l] >> shift;
            break;
        }
    }
    for (uint32_t i = firstLong; i < tableSize; ++i) entries[i] = EmptyEntry;

    const uint32_t nodeSlots = uint32_t(symbolCount) - 1;
    uint32_t nodes = 0;
    for (int s = 0; s < symbolCount; ++s) {
        const int l = lengths[s];
        if (l == 0) continue;
        const uint32_t code = next[l];
        next[l] += 1u << (MaxCodeLength - l);
        const uint16_t entry = MakeEntry(uint32_t(s), uint32_t(l));
        if (l <= tableBits) {
            const uint32_t first = code >> shift;
            const uint32_t last = first + (1u << (tableBits - l));
            for (uint32_t i = first; i < last; ++i) entries[i] = entry;
            continue;
        }
        // Walk (and grow) the tree below the table entry, one bit per level.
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
        *slot = entry;
    }
    return true;
}
