// The map from the physical addresses that the 27-byte chain's links name
// to the image that holds the headers. Three shapes are known:
// - the flat model: the image ends at FFFFFFFFh, physical address = image
//   address + PhysicalBase;
// - two banks: a plain image of 256 KiB whose two 128 KiB halves are banks
//   of the same window FFFE0000h-FFFFFFFFh, each half's headers linking as
//   if it alone were mapped there (a chain may go on from one bank into the
//   other, and a split module's records may lie in the other bank);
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
    if (LoadedFromParts || InputSize != 2 * BankSize) return;
    ChainMap banks{};
    BankMap(banks);
    if (LandingLinks(banks) > LandingLinks(map)) map = banks;
}
