// The checksum area of a linked module chain as rompeel-pack reads and lays
// it out anew, in a copy of the 1 MiB address space (byte n at address n).
//
// The area ends at the 2 KiB boundary the version record ends on and holds,
// from the bottom up: 0 to 7 bytes of ASCII "0" up to the lowest module
// header (the area starts at that header rounded down to 8), the modules
// back to back (each ends where the one before it in the chain begins, the
// first at the version record), then the record. Its length in 8-byte
// units is the word at record + 12; the dword at record + 14 makes the
// 32-bit sum of the area's dwords 0. Below it lies free space (zeros).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using AddressSpace = std::vector<uint8_t>;   // 100000h bytes

// The program's hexadecimal text (HexStr: the low `digits` digits, upper
// case) as a string, for messages.
std::string Hex(uint32_t value, int digits);

constexpr uint32_t AreaLengthField = 12;     // in the version record
constexpr uint32_t AreaBalanceField = 14;
constexpr uint32_t AreaUnit = 8;
constexpr uint8_t AreaFiller = '0';

// A module as the chain holds it.
struct ChainModule {
    uint16_t segment;      // the far pointer that leads to its header
    uint16_t offset;
    uint32_t header;       // its address
    uint16_t size;         // the header's size field: the body's bytes
    uint8_t type;
    uint8_t flags;
    uint16_t targetOffset;
    uint16_t targetSegment;
};

struct ChainArea {
    uint32_t recordEnd;    // the 2 KiB boundary the record ends on
    uint32_t record;       // recordEnd - 22
    uint32_t start;        // the area's first byte
    uint32_t lowest;       // the lowest module header
    std::vector<ChainModule> modules;   // in chain order, from the record down
};

uint16_t ReadWord(const AddressSpace& space, uint32_t address);
uint32_t ReadDword(const AddressSpace& space, uint32_t address);
void PutWord(AddressSpace& space, uint32_t address, uint16_t value);
void PutDword(AddressSpace& space, uint32_t address, uint32_t value);

// Reads the chain and its area behind the version record that ends at
// `recordEnd`; gives "" when they are laid out as above, else what differs.
std::string ReadChainArea(const AddressSpace& space, uint32_t recordEnd, ChainArea& area);

// The 32-bit sum of the dwords of [start, end).
uint32_t AreaSum(const AddressSpace& space, uint32_t start, uint32_t end);

// The lowest address of the free space below the area: zeros from there up
// to the area's start, not below `loadBase`.
uint32_t FreeSpaceFloor(const AddressSpace& space, const ChainArea& area, uint32_t loadBase);

// A module of the new chain: its header fields and body.
struct NewModule {
    uint8_t type;
    uint8_t flags;
    uint16_t targetOffset;
    uint16_t targetSegment;
    std::vector<uint8_t> body;   // at most FFFFh bytes
};

// Lays the modules out anew below the record of `area` (which `space`
// holds): bodies and headers back to back, normalised next pointers, the
// last one FFFF:FFFF, the record's pointer, the "0" filler, zeros where the
// old area reached lower, the area's length and its balance. `newArea`
// receives the new layout. The caller has checked that it fits.
void LayChain(AddressSpace& space, const ChainArea& area, const std::vector<NewModule>& modules, ChainArea& newArea);

// Where the lowest header of `modules` laid below `area`'s record would
// start (may be negative when they do not fit the address space).
int64_t LowestHeaderFor(const ChainArea& area, const std::vector<NewModule>& modules);
