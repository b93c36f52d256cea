// The map from the physical addresses that the 27-byte chain's links name
// to the image that holds the headers. Three shapes are known:
// - the flat model: the image ends at FFFFFFFFh, physical address = image
//   address + PhysicalBase;
// - two banks: a plain image of 256 KiB whose two 128 KiB halves are banks
//   of the same window FFFE0000h-FFFFFFFFh, each half's headers linking as
//   if it alone were mapped there (a chain may go on from one bank into the
//   other, and a split module's records may lie in the other bank);
// - a flash set placed by its links: the parts of a set lie in the flash in
//   an order of their own, which the loader's placement in the 1 MiB model
//   (the order of the part files) need not keep. Each part takes a slot of
//   the flash, the slots as long as the longest part rounded up to a power
//   of two, the last ending at FFFFFFFFh; the slot of a part is where the
//   links into the flash name a header it holds at that offset (or, for a
//   part no header link names, a stream record), and a part that no link
//   places takes a slot left over. A placement under which any link into
//   the flash lands on no header is not taken.
// The shape is chosen by the links: the one under which more headers name a
// header of their own window, the flat model where no other does better.
#include <cstdint>

#include "image/image.h"
#include "layouts/class_chain.h"
#include "layouts/layout_table.h"

namespace {

// The flat model: the image as it stands below 4 GiB.
void FlatMap(ChainMap& map)
{
    map.count = 1;
    map.pieces[0] = ChainPiece{0, uint32_t(ImageSize), uint32_t(PhysicalBase), 0};
}

// The two banks of a 256 KiB image, the lower half first.
constexpr int64_t BankSize = 0x20000;
constexpr uint32_t BankWindow = uint32_t((int64_t(1) << 32) - BankSize);

void BankMap(ChainMap& map)
{
    map.count = 2;
    map.pieces[0] = ChainPiece{ImageSize - 2 * BankSize, uint32_t(BankSize), BankWindow, 0};
    map.pieces[1] = ChainPiece{ImageSize - BankSize, uint32_t(BankSize), BankWindow, 1};
}

// The headers of the map (from the first address searched on) whose link
// names a header of their own window. A header is read where the search
// finds its marks, so the count is bounded by the image's size.
int LandingLinks(const ChainMap& map)
{
    int landing = 0;
    for (int i = 0; i < map.count; ++i) {
        const ChainPiece& piece = map.pieces[i];
        int64_t from = piece.address < FirstSearchAddress() ? FirstSearchAddress() : piece.address;
        ModuleHeader header{};
        FindHeaderIn(from, PieceEnd(piece), header, [&](const ModuleHeader& h) {
            int at = 0;
            const int64_t previous = MappedAddress(map, piece.window, h.previous, ChainHeaderSize, at);
            ModuleHeader there{};
            if (h.previous != 0 && previous >= 0 && ReadModuleHeader(previous, there)) ++landing;
            return false;
        });
    }
    return landing;
}

// The slots of a set's flash: `length` bytes each, from `base` on.
struct FlashSlots {
    uint64_t base;
    uint64_t length;
    int count;
    int slotOf[MostPlacedParts];  // -1: not placed yet
    int partIn[MostPlacedParts];  // -1: free
};

constexpr uint64_t FourGiB = uint64_t(1) << 32;

// Puts part `part` into slot `slot`; false when either is taken by another.
bool PutPart(FlashSlots& slots, int part, int slot)
{
    if (slots.slotOf[part] == slot && slots.partIn[slot] == part) return true;
    if (slots.slotOf[part] >= 0 || slots.partIn[slot] >= 0) return false;
    slots.slotOf[part] = slot;
    slots.partIn[slot] = part;
    return true;
}

// The part that holds a header at `offset` of its data, when exactly one
// does; -1 when none does, -2 when more do.
int PartWithHeaderAt(uint64_t offset)
{
    int found = -1;
    for (int i = 0; i < PlacedPartCount(); ++i) {
        const PlacedPart part = PlacedPartAt(i);
        ModuleHeader header{};
        if (offset + ChainHeaderSize > part.length || !ReadModuleHeader(part.address + int64_t(offset), header))
            continue;
        if (found != -1) return -2;
        found = i;
    }
    return found;
}

// The part, among those not placed yet, that holds a stream record at
// `offset` (a 00h byte at +4 and a payload within the part), when exactly
// one does; else -1.
int FreePartWithRecordAt(const FlashSlots& slots, uint64_t offset)
{
    int found = -1;
    for (int i = 0; i < PlacedPartCount(); ++i) {
        const PlacedPart part = PlacedPartAt(i);
        if (slots.slotOf[i] >= 0 || offset + 9 > part.length) continue;
        const int64_t at = part.address + int64_t(offset);
        if (ReadU8(at + 4) != 0 || ReadU32(at + 5) > part.length - offset - 9) continue;
        if (found != -1) return -1;
        found = i;
    }
    return found;
}

// Places the parts that the links of the headers in part `part` name: a
// header's link, then a class B header's stream record. False when a link
// into the flash names a header no part holds, or two links put parts where
// others are.
bool PlaceByLinksIn(FlashSlots& slots, int part, bool records)
{
    const PlacedPart placed = PlacedPartAt(part);
    bool fits = true;
    ModuleHeader header{};
    FindHeaderIn(placed.address, placed.address + placed.length, header, [&](const ModuleHeader& h) {
        const uint32_t link = records ? (h.kind == 'B' ? h.extra : 0) : h.previous;
        if (link < slots.base) return false;
        const int slot = int((link - slots.base) / slots.length);
        const uint64_t offset = (link - slots.base) % slots.length;
        if (!records) {
            const int target = PartWithHeaderAt(offset);
            if (target == -1 || (target >= 0 && !PutPart(slots, target, slot))) fits = false;
        } else if (slots.partIn[slot] < 0) {
            const int target = FreePartWithRecordAt(slots, offset);
            if (target >= 0) PutPart(slots, target, slot);
        }
        return !fits;
    });
    return fits;
}

// The map of a flash set placed by its links, when one is found under which
// every link into the flash lands on a header.
bool PlaceByLinks(ChainMap& map)
{
    const int parts = PlacedPartCount();
    if (parts < 2) return false;
    FlashSlots slots{};
    slots.count = parts;
    uint32_t longest = 0;
    for (int i = 0; i < parts; ++i) {
        const PlacedPart part = PlacedPartAt(i);
        if (part.length > longest) longest = part.length;
        // Parts that overlap in the image hold each other's bytes.
        for (int j = 0; j < i; ++j) {
            const PlacedPart other = PlacedPartAt(j);
            if (part.address < other.address + other.length && other.address < part.address + part.length)
                return false;
        }
        slots.slotOf[i] = -1;
        slots.partIn[i] = -1;
    }
    // The image holds 1 MiB: a slot is 1 MiB at most, and 65 of them fit
    // below 4 GiB.
    slots.length = 1;
    while (slots.length < longest) slots.length <<= 1;
    slots.base = FourGiB - slots.length * uint64_t(parts);
    for (int i = 0; i < parts; ++i)
        if (!PlaceByLinksIn(slots, i, false)) return false;
    for (int i = 0; i < parts; ++i) PlaceByLinksIn(slots, i, true);
    // The parts no link placed take the slots left, in the order read.
    int free = 0;
    for (int i = 0; i < parts; ++i) {
        if (slots.slotOf[i] >= 0) continue;
        while (slots.partIn[free] >= 0) ++free;
        PutPart(slots, i, free);
    }
    map.count = 0;
    for (int slot = 0; slot < parts; ++slot) {
        const PlacedPart part = PlacedPartAt(slots.partIn[slot]);
        map.pieces[map.count++] =
            ChainPiece{part.address, part.length, uint32_t(slots.base + uint64_t(slot) * slots.length), 0};
    }
    // Every link into the flash lands on a header.
    for (int i = 0; i < map.count; ++i) {
        const ChainPiece& piece = map.pieces[i];
        bool lands = true;
        ModuleHeader header{};
        FindHeaderIn(piece.address, PieceEnd(piece), header, [&](const ModuleHeader& h) {
            if (h.previous < slots.base) return false;
            int at = 0;
            const int64_t previous = MappedAddress(map, 0, h.previous, ChainHeaderSize, at);
            ModuleHeader there{};
            lands = previous >= 0 && ReadModuleHeader(previous, there);
            return !lands;
        });
        if (!lands) return false;
    }
    return true;
}

}  // namespace

int64_t MappedAddress(const ChainMap& map, int window, uint32_t physical, int64_t count, int& piece)
{
    for (int i = 0; i < map.count; ++i) {
        const ChainPiece& p = map.pieces[i];
        if (p.window != window || physical < p.physical) continue;
        const uint64_t offset = physical - p.physical;
        if (count < 0 || offset + uint64_t(count) > p.length) continue;
        piece = i;
        return p.address + int64_t(offset);
    }
    return -1;
}

void MapChainImage(ChainMap& map)
{
    FlatMap(map);
    ChainMap other{};
    if (LoadedFromParts) {
        if (!PlaceByLinks(other)) return;
    } else if (InputSize == 2 * BankSize) {
        BankMap(other);
    } else {
        return;
    }
    if (LandingLinks(other) > LandingLinks(map)) map = other;
}
