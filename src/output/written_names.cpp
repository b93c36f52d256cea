// The names of the module files written in this run: an open-addressing set
// of names compared without letter case, kept in a byte pool.
//
// How many names a run can write: every module file belongs to a listing
// line, and lines of one walk stand at different image addresses (table
// entries of 8 bytes at least, records on 16-byte steps, chain headers
// visited once each). A chain can still have a header at very many
// addresses, so the set has a fixed room and a run that would write more
// files than that ends for lack of memory (code 8) before the next file is
// made; no real image comes near it.
//
// The set touches memory in proportion to the names it holds: the pool
// fills from its start, and the slots in use are the first SlotCount of the
// table, from 1024 on, doubled (every name placed anew) when they are three
// quarters full. A run of a few names touches a page or two of each.
#include "output/written_names.h"

#include <cstdint>
#include <cstring>

#include "runtime/runtime.h"

namespace {

// At most 2^18 slots, filled to three quarters at most, so that a probe
// always meets a free slot soon.
constexpr uint32_t NameSlots = 1u << 18;
constexpr uint32_t FirstSlotCount = 1u << 10;
constexpr uint32_t MostNames = NameSlots / 4 * 3;
// Each name takes its slot number (3 bytes), its length byte and its bytes
// (255 at most) in the pool: 4 MiB holds the most names at an average
// length of 17, above the 12 characters of every name the program makes
// itself.
constexpr uint32_t EntryHead = 4;
constexpr uint32_t PoolSize = 4u << 20;

// Pool offset of a slot's name plus one; 0 is a free slot.
uint32_t SlotName[NameSlots];
uint8_t Pool[PoolSize];
uint32_t PoolUsed = 0;
uint32_t NameCount = 0;
uint32_t SlotCount = FirstSlotCount;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

uint32_t NameHash(std::string_view name)
{
    uint32_t hash = 2166136261u;
    for (char c : name) hash = (hash ^ uint8_t(Lower(c))) * 16777619u;
    return hash;
}

std::string_view PooledName(uint32_t entry)
{
    const uint32_t at = entry - 1;
    return std::string_view(reinterpret_cast<const char*>(Pool + at + EntryHead), Pool[at + 3]);
}

// The slot that holds `name`, or the free slot where it belongs.
uint32_t SlotOf(std::string_view name)
{
    uint32_t slot = NameHash(name) & (SlotCount - 1);
    while (SlotName[slot] != 0 && !SameTextIgnoringCase(PooledName(SlotName[slot]), name))
        slot = (slot + 1) & (SlotCount - 1);
    return slot;
}

void NoteSlot(uint8_t* entry, uint32_t slot)
{
    entry[0] = uint8_t(slot);
    entry[1] = uint8_t(slot >> 8);
    entry[2] = uint8_t(slot >> 16);
}

// Twice the slots in use, every name placed anew from the pool.
void DoubleSlots()
{
    SlotCount *= 2;
    std::memset(SlotName, 0, SlotCount * sizeof SlotName[0]);
    for (uint32_t at = 0; at < PoolUsed; at += EntryHead + Pool[at + 3]) {
        const uint32_t slot = SlotOf(PooledName(at + 1));
        SlotName[slot] = at + 1;
        NoteSlot(Pool + at, slot);
    }
}

}  // namespace

bool WasWrittenInRun(std::string_view name)
{
    return SlotName[SlotOf(name)] != 0;
}

void RememberWrittenName(std::string_view name)
{
    uint32_t slot = SlotOf(name);
    if (SlotName[slot] != 0) return;
    if (NameCount >= MostNames || name.size() > 255 || PoolSize - PoolUsed < EntryHead + name.size())
        FailOutOfMemory();
    if (NameCount + 1 > SlotCount / 4 * 3) {
        DoubleSlots();
        slot = SlotOf(name);
    }
    uint8_t* entry = Pool + PoolUsed;
    NoteSlot(entry, slot);
    entry[3] = uint8_t(name.size());
    std::memcpy(entry + EntryHead, name.data(), name.size());
    SlotName[slot] = PoolUsed + 1;
    PoolUsed += EntryHead + uint32_t(name.size());
    ++NameCount;
}

void ForgetWrittenNames()
{
    // Only the slots that were filled are cleared: each pool entry names
    // its slot.
    for (uint32_t at = 0; at < PoolUsed; at += EntryHead + Pool[at + 3])
        SlotName[Pool[at] | uint32_t(Pool[at + 1]) << 8 | uint32_t(Pool[at + 2]) << 16] = 0;
    PoolUsed = 0;
    NameCount = 0;
    SlotCount = FirstSlotCount;
}
