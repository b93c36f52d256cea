// The 18-byte block chain of another family of BIOS images, tried where the
// scan found neither records nor archive members.
//
// A block header, 12h bytes, little-endian:
//   +00h  42h 43h D6h F1h
//   +04h  00h 00h
//   +06h  12h, the header's length
//   +07h  a type byte
//   +08h  the real-mode segment the block is loaded at
//   +0Ah  the unpacked size (32-bit)
//   +0Eh  the packed size (32-bit): the payload bytes behind the header
// The next header follows the payload; the chain ends where none does. One
// method packs every block of an image: the "BCPCMP" entry of the image's
// table of tagged blocks holds 00h (LZSS) or 01h (LZARI) at its byte 0Bh;
// without one, a payload that begins with its own unpacked size is LZARI.
#include <cstdint>

#include "image/image.h"
#include "layouts/layout_table.h"
#include "layouts/walk_bound.h"
#include "lzss/lzss.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "output/records.h"
#include "runtime/runtime.h"

namespace {

constexpr int64_t HeaderSize = 0x12;
constexpr uint8_t RingFill = 0x20;
// The method byte of the "BCPCMP" entry.
constexpr int64_t MethodOffset = 0x0B;
constexpr uint8_t LzssMethod = 0x00;
constexpr uint8_t LzariMethod = 0x01;

struct BlockHeader {
    int64_t address;
    uint8_t type;
    uint16_t segment;
    uint32_t unpacked;
    uint32_t packed;
};

// The header at `address`, when its fields hold: the magic, the zero bytes
// and the length, an unpacked size a work buffer holds, and a payload
// wholly inside the image. (The magic alone also stands as an operand in
// code.)
bool ReadBlockHeader(int64_t address, BlockHeader& header)
{
    static constexpr char Magic[] = "\x42\x43\xD6\xF1\x00\x00\x12";
    if (!ImageHolds(address, std::string_view(Magic, sizeof Magic - 1))) return false;
    header = BlockHeader{address, ReadU8(address + 7), ReadU16(address + 8), ReadU32(address + 0x0A),
                         ReadU32(address + 0x0E)};
    return header.unpacked != 0 && header.unpacked <= LargestUnpacked && header.packed != 0 &&
           ImageContains(address + HeaderSize, header.packed);
}

// The first header whose fields hold, from the load base on.
bool FindFirstHeader(BlockHeader& header)
{
    const int64_t from = FirstSearchAddress();
    const ImageSpan rest = SpanOfImage(from, ToImageEnd);
    for (uint32_t i = 0; i + HeaderSize <= rest.length; ++i) {
        if (rest.bytes[i] != 0x42 || rest.bytes[i + 1] != 0x43) continue;
        if (ReadBlockHeader(from + i, header)) return true;
    }
    return false;
}

// The image's method from its "BCPCMP" entry; -1 without one (or with a
// method byte of neither kind).
int MethodOfImage()
{
    const ImageSpan all = SpanOfImage(0, ToImageEnd);
    static constexpr std::string_view Tag = "BCPCMP";
    for (uint32_t i = 0; i + Tag.size() <= all.length; ++i) {
        if (std::string_view(reinterpret_cast<const char*>(all.bytes + i), Tag.size()) != Tag) continue;
        const uint8_t method = ReadU8(int64_t(i) + MethodOffset);
        if (method == LzssMethod || method == LzariMethod) return method;
        return -1;
    }
    return -1;
}

// Decodes a block's payload into the ExtractionBuffer; true when it gives
// exactly the unpacked size.
bool UnpackBlock(const BlockHeader& header, int method)
{
    const ImageSpan payload = SpanOfImage(header.address + HeaderSize, header.packed);
    const bool sized = payload.length >= 4 && LoadU32(payload.bytes) == header.unpacked;
    if (method == LzariMethod || (method < 0 && sized)) {
        if (!sized) return false;
        return LzariDecode(payload.bytes + 4, payload.length - 4, ExtractionBuffer, header.unpacked) ==
               header.unpacked;
    }
    return LzssDecode(payload.bytes, payload.length, ExtractionBuffer, header.unpacked, RingFill) ==
           header.unpacked;
}

// One line: the header's address, the packed size, the segment, the type
// byte (a type without a name), then the unpacked size and the file, or the
// decompression error.
void ListBlock(const BlockHeader& header, int method)
{
    const Text target = SegOffText(header.segment, 0);
    Text type = HexStr(header.type, 2);
    AppendChar(type, '?');
    WriteModuleColumns(uint32_t(header.address), header.packed, TextView(target), TextView(type), true);
    if (UnpackBlock(header, method)) {
        WriteStoredModule(AddressFileName(uint32_t(header.segment) << 16, false, ".dec", header.address),
                          ByteSpan{ExtractionBuffer, header.unpacked}, "");
    } else {
        WriteDecompressError();
    }
    FlushOutput();
    EndModuleLine();
}

}  // namespace

bool HoldsBlockChain(int64_t)
{
    BlockHeader header{};
    return FindFirstHeader(header);
}

int WalkBlockChain(int64_t)
{
    BlockHeader header{};
    if (!FindFirstHeader(header)) return 0;
    const int method = MethodOfImage();
    for (;;) {
        if (!TakeFoundModule(header.unpacked)) return EndAtBound();
        ListBlock(header, method);
        // Headers follow one another upwards, so the walk ends.
        if (!ReadBlockHeader(header.address + HeaderSize + header.packed, header)) return 0;
    }
}
