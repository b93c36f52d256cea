// The LHA member headers that BIOS images keep their modules behind
// (levels 0, 1 and 2, methods "-lh5-" and "-lh0-"), and the CRC-16 of the
// LHA format.
#pragma once

#include <cstdint>

// What a valid member header says.
struct ArchiveMember {
    int64_t address;        // the member header
    int64_t dataAddress;    // behind the header and its extended headers
    uint32_t packedSize;    // data bytes
    uint32_t originalSize;
    uint32_t stamp;         // the 32-bit time stamp field: a load segment or a type code
    uint16_t crc;           // CRC-16 of the original bytes
    bool stored;            // "-lh0-"
    int64_t nameAddress;    // the last path component of the name, up to a 00h byte
    uint32_t nameLength;
};

// Every level has its method, 5 bytes, at +2.
constexpr int64_t MemberMethodOffset = 2;
constexpr int64_t MemberMethodLength = 5;

// The cheap first test of a header that starts at `bytes`, of which the
// first MemberMethodOffset + MemberMethodLength can be read: "-lh" at the
// place of its method. It keeps a search through an image without members
// as quick as a pass over its bytes.
inline bool MayStartMemberHeader(const uint8_t* bytes)
{
    const uint8_t* method = bytes + MemberMethodOffset;
    return method[0] == '-' && method[1] == 'l' && method[2] == 'h';
}

// Reads the member header at an image address: level 0 or 1 with a correct
// header checksum (level-1 extended headers inside the image and counted
// in the packed size), or level 2 with a correct header CRC-16 (at most
// 4 KiB of header); method "-lh5-" or "-lh0-", the data wholly inside the
// image, an original size of at most 100000h, equal sizes for a stored
// member. False when no valid header stands there.
bool ReadMemberHeader(int64_t address, ArchiveMember& member);

// Carries the LHA format's CRC-16 (polynomial A001h, reflected, start 0)
// on over `count` bytes.
uint16_t Crc16(uint16_t crc, const uint8_t* data, uint32_t count);
