// The map from the physical addresses that the 27-byte chain's links name
// to the image that holds the headers.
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
}
