// Reading the LHA member headers of levels 0, 1 and 2.
//
// A member header of level 0 or 1:
//   +0   header length less 2 (1 byte)
//   +1   checksum: sum of the header bytes from +2 to the header end
//   +2   method, "-lh5-" (lh5 stream) or "-lh0-" (stored)
//   +7   packed size (32-bit); in level 1 it also counts the extended headers
//   +11  original size (32-bit)
//   +15  the 32-bit field archives use for a time stamp; in BIOS images a
//        load segment (high word) or a type code
//   +19  attribute, +20 level (0 or 1), +21 name length N, +22 name
//   +22+N  CRC-16 of the original bytes
//   level 1 only: +24+N operating system byte, +25+N size of the first
//        extended header (0: none); the last two bytes of the header
// Level-1 extended headers follow the header, each one byte of type, its
// data, and the size of the next one (2 bytes) at its end; the member's
// data follows the last of them.
//
// A level-2 header keeps everything inside its own length:
//   +0   header length (16-bit), extended headers included
//   +2   method, +7 packed size (the data alone), +11 original size,
//   +15  stamp, +19 attribute, +20 level (2), +21 CRC-16 of the original
//        bytes, +23 operating system byte, +24 size of the first extended
//        header; the extended headers from +26 on.
// It has no checksum: the extended header of type 00h holds the CRC-16 of
// the whole header, taken with those two bytes as zero. The name is the
// data of the extended header of type 01h.
#include "layouts/lha_header.h"

#include <array>

#include "image/image.h"

namespace {

// Offsets in a member header (the method at MemberMethodOffset).
constexpr int64_t PackedOffset = 7;
constexpr int64_t OriginalOffset = 11;
constexpr int64_t StampOffset = 15;
constexpr int64_t LevelOffset = 20;
constexpr int64_t NameLengthOffset = 21;
constexpr int64_t NameOffset = 22;
// The bytes of a header besides its name: up to the name, then the CRC-16;
// level 1 adds the operating system byte and the first extended size.
constexpr int64_t Level0Fixed = NameOffset + 2;
constexpr int64_t Level1Fixed = NameOffset + 2 + 1 + 2;
// Level 2: the CRC-16 of the original bytes, the first extended size, and
// the first extended header.
constexpr int64_t Level2CrcOffset = 21;
constexpr int64_t Level2FirstSizeOffset = 24;
constexpr int64_t Level2Fixed = 26;
// Archivers write level-2 headers of a few hundred bytes; the bound keeps
// the header CRC of one candidate short, whatever an image holds.
constexpr int64_t LongestLevel2Header = 0x1000;
constexpr uint8_t HeaderCrcType = 0x00;   // data: CRC-16 of the header
constexpr uint8_t FileNameType = 0x01;    // data: the name
// An extended header holds at least its type byte and the next size.
constexpr uint32_t SmallestExtendedHeader = 3;
// Archivers write a handful of extended headers per member. The bound keeps
// the test of one candidate short, whatever chain an image sets up.
constexpr int MostExtendedHeaders = 64;

// ---- CRC-16 of the LHA format: polynomial A001h, reflected, start 0 --------

constexpr std::array<uint16_t, 256> MakeCrcTable()
{
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        table[i] = uint16_t(crc);
    }
    return table;
}
constexpr std::array<uint16_t, 256> CrcTable = MakeCrcTable();

// The header checksum: the sum of the `count` bytes from `address` on.
uint8_t ByteSum(int64_t address, int64_t count)
{
    uint8_t sum = 0;
    for (int64_t i = 0; i < count; ++i) sum = uint8_t(sum + ReadU8(address + i));
    return sum;
}

// Narrows the name field to its last path component (after the last "\",
// "/" or ":"), ending at the first 00h byte.
void TakeLastComponent(ArchiveMember& member, int64_t field, uint32_t fieldLength)
{
    uint32_t end = 0;
    while (end < fieldLength && ReadU8(field + end) != 0) ++end;
    uint32_t start = end;
    while (start > 0) {
        const uint8_t c = ReadU8(field + start - 1);
        if (c == '\\' || c == '/' || c == ':') break;
        --start;
    }
    member.nameAddress = field + start;
    member.nameLength = end - start;
}

// Follows the level-1 extended headers behind the header; each one's size
// is part of the packed size. False when the chain leaves the image, is
// longer than the packed size, or runs on too long.
bool FollowExtendedHeaders(ArchiveMember& member, uint32_t firstSize)
{
    uint32_t size = firstSize;
    for (int count = 0; size != 0; ++count) {
        if (count == MostExtendedHeaders) return false;
        if (size < SmallestExtendedHeader || size > member.packedSize) return false;
        if (!ImageContains(member.dataAddress, size)) return false;
        const uint32_t next = ReadU16(member.dataAddress + size - 2);
        member.packedSize -= size;
        member.dataAddress += size;
        size = next;
    }
    return true;
}

// The level 0 and 1 header at `address`, checksum and name; the level-1
// extended headers.
bool ReadLevel01Header(int64_t address, uint8_t level, ArchiveMember& member)
{
    const int64_t headerLength = int64_t(ReadU8(address)) + 2;
    if (!ImageContains(address, headerLength)) return false;
    if (ByteSum(address + 2, headerLength - 2) != ReadU8(address + 1)) return false;
    const uint32_t nameLength = ReadU8(address + NameLengthOffset);
    if ((level == 0 ? Level0Fixed : Level1Fixed) + nameLength > headerLength) return false;
    member.dataAddress = address + headerLength;
    member.crc = ReadU16(address + NameOffset + nameLength);
    TakeLastComponent(member, address + NameOffset, nameLength);
    return level == 0 || FollowExtendedHeaders(member, ReadU16(address + headerLength - 2));
}

// The level-2 header at `address` and its extended headers, which stay
// inside it; `headerCrcAt` receives where the header's CRC-16 stands.
bool ReadLevel2Header(int64_t address, ArchiveMember& member, int64_t& headerCrcAt)
{
    const int64_t headerLength = ReadU16(address);
    if (headerLength < Level2Fixed || headerLength > LongestLevel2Header) return false;
    if (!ImageContains(address, headerLength)) return false;
    member.dataAddress = address + headerLength;
    member.crc = ReadU16(address + Level2CrcOffset);
    headerCrcAt = -1;
    int64_t at = address + Level2Fixed;
    uint32_t size = ReadU16(address + Level2FirstSizeOffset);
    for (int count = 0; size != 0; ++count) {
        if (count == MostExtendedHeaders) return false;
        if (size < SmallestExtendedHeader || at + size > member.dataAddress) return false;
        const uint8_t type = ReadU8(at);
        if (type == HeaderCrcType && size >= SmallestExtendedHeader + 2) headerCrcAt = at + 1;
        if (type == FileNameType) TakeLastComponent(member, at + 1, size - SmallestExtendedHeader);
        const uint32_t next = ReadU16(at + size - 2);
        at += size;
        size = next;
    }
    return headerCrcAt >= 0;
}

// The CRC-16 of a level-2 header, its own two bytes taken as zero.
bool Level2HeaderCrcHolds(int64_t address, int64_t headerCrcAt)
{
    const ImageSpan header = SpanOfImage(address, ReadU16(address));
    const uint32_t before = uint32_t(headerCrcAt - address);
    const uint8_t zeros[2] = {0, 0};
    uint16_t crc = Crc16(0, header.bytes, before);
    crc = Crc16(crc, zeros, 2);
    crc = Crc16(crc, header.bytes + before + 2, header.length - before - 2);
    return crc == ReadU16(headerCrcAt);
}

}  // namespace

uint16_t Crc16(uint16_t crc, const uint8_t* data, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) crc = uint16_t(CrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

bool ReadMemberHeader(int64_t address, ArchiveMember& member)
{
    const bool compressed = ImageHolds(address + MemberMethodOffset, "-lh5-");
    if (!compressed && !ImageHolds(address + MemberMethodOffset, "-lh0-")) return false;
    const uint8_t level = ReadU8(address + LevelOffset);
    if (level > 2) return false;

    member = ArchiveMember{};  // a level-2 header may have no name
    member.address = address;
    member.packedSize = ReadU32(address + PackedOffset);
    member.originalSize = ReadU32(address + OriginalOffset);
    member.stamp = ReadU32(address + StampOffset);
    member.stored = !compressed;
    int64_t headerCrcAt = -1;
    if (level < 2 ? !ReadLevel01Header(address, level, member)
                  : !ReadLevel2Header(address, member, headerCrcAt))
        return false;

    if (!ImageContains(member.dataAddress, member.packedSize)) return false;
    if (member.originalSize > LargestUnpacked) return false;
    if (member.stored && member.packedSize != member.originalSize) return false;
    return level < 2 || Level2HeaderCrcHolds(address, headerCrcAt);
}
