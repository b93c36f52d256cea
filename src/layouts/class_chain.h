// What the walker of the 27-byte module chain (class_chain.cpp) shares with
// the map of the flash its links name (chain_map.cpp): the header, and the
// pieces of the image that the links' physical addresses fall into.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "image/load.h"

constexpr int64_t ChainHeaderSize = 0x1B;

enum ChainMethod : uint8_t { Stored = 0x00, Lzari = 0x02, Lzss = 0x03, Lh5 = 0x05 };

// A header's fields (see class_chain.cpp for the format), where it lies in
// the image, and the piece of the map that holds it with its physical
// address there.
struct ModuleHeader {
    int64_t address;
    uint32_t previous;
    uint8_t index;
    char kind;       // the class letter
    uint8_t method;
    uint32_t load;
    uint32_t unpacked;
    uint32_t packed;
    uint32_t extra;  // +17h
    int piece;
    uint32_t physical;
};

// The fields of the header at image address `address`, when they hold: the
// marks, a known method, a load address within the address space and an
// unpacked size a work buffer holds. Leaves `piece` and `physical` alone.
bool ReadModuleHeader(int64_t address, ModuleHeader& header);

// Visits the headers whose 1Bh bytes lie in [from, end) of the image, in
// address order, until `visit` takes one; true when it did. The headers are
// found by their "11" and their length byte.
template <typename Visit>
bool FindHeaderIn(int64_t from, int64_t end, ModuleHeader& header, Visit visit)
{
    if (from < 0) from = 0;
    if (end > ImageSize) end = ImageSize;
    if (end - from < ChainHeaderSize) return false;
    const ImageSpan span = SpanOfImage(from, end - from);
    for (uint32_t i = 5; i + ChainHeaderSize - 5 <= span.length; ++i) {
        if (span.bytes[i] != '1' || span.bytes[i + 4] != ChainHeaderSize) continue;
        if (ReadModuleHeader(from + i - 5, header) && visit(header)) return true;
    }
    return false;
}

// Where the links' physical addresses lie in the image. A piece is a range
// of the image mapped at a physical address; the pieces of one window do
// not overlap in the physical space, and those of different windows may (two
// banks of the same window of the address space). Pieces are kept in the
// order of their windows, and within a window in the order of their
// physical addresses.
struct ChainPiece {
    int64_t address;    // image address of the piece's first byte
    uint32_t length;
    uint32_t physical;  // the physical address of its first byte
    int window;
};
// One piece per part of a flash set at most, and a plain image has one or
// two (banks).
constexpr int MostChainPieces = MostPlacedParts;
struct ChainMap {
    ChainPiece pieces[MostChainPieces];
    int count;
};

// The map of the loaded image: the flat model (physical = image address +
// PhysicalBase), two banks of a 256 KiB image, or the parts of a flash set
// placed where the chain's links put them; the one under which more links
// land on a header, the flat model where none does better.
void MapChainImage(ChainMap& map);

// The image address of the `count` bytes at `physical` within one piece of
// `window`, and that piece in `piece`; -1 when no piece of the window holds
// them all.
int64_t MappedAddress(const ChainMap& map, int window, uint32_t physical, int64_t count, int& piece);

// The physical address of image address `address` in piece `piece`.
inline uint32_t PhysicalIn(const ChainPiece& piece, int64_t address)
{
    return uint32_t(piece.physical + uint64_t(address - piece.address));
}

// The end of a piece in the image.
inline int64_t PieceEnd(const ChainPiece& piece) { return piece.address + piece.length; }
