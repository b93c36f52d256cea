// Records of the nibble-command LZ77 (lzss/nibble_lz.h), which another
// family of BIOS images lays back to back from the image's first byte, tried
// where nothing else was found.
//
// A record, little-endian:
//   +00h  the packed size S (16-bit)
//   +02h  S bytes of stream
// The next record follows the stream. The chain ends at a size of FFFFh, as
// these images have it (erased flash follows, up to the uncompressed boot
// block at the top), or at a size of 0000h (blank too; a record holds at
// least one command), or where the image leaves no room for a size. No
// record says how large it unpacks, where it is loaded or what it is: the
// stream's own end is the record's end, and a stream is whole when its last
// command ends exactly at its packed size.
//
// The first record of these images is the video option ROM, and that is
// what the recognise step asks of the record at the load base, as nothing
// else marks such an image: a size neither 0000h nor FFFFh, a stream wholly
// inside the image that decodes whole (no command cut off by the packed
// size, no copy reaching before the output's start), unpacking to 55h AAh
// and a non-zero size byte whose 512-byte units lie within what it
// unpacked, with an 8-bit sum of 0 over those units. Random bytes or code
// fail it: a copy in the first few commands would reach before the start,
// and a stream that got through has to give the two marks and the sum by
// chance as well. Behind the first record the walk lists every record to
// the chain's end: one that does not decode whole, or whose stream would
// run past the image (the last record then), shows the decompression error,
// and the walk goes on behind its packed size.
#include <cstdint>

#include "image/image.h"
#include "layouts/layout_table.h"
#include "layouts/walk_bound.h"
#include "lzss/nibble_lz.h"
#include "messages/messages.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "output/records.h"
#include "runtime/runtime.h"

namespace {

constexpr int64_t SizeFieldLength = 2;
constexpr uint16_t ChainEnd = 0xFFFF;
constexpr uint16_t BlankSize = 0x0000;
constexpr uint32_t OptionRomUnit = 512;

// The packed size of the record at `address`; false at the chain's end.
bool RecordAt(int64_t address, uint16_t& packed)
{
    if (!ImageContains(address, SizeFieldLength)) return false;
    packed = ReadU16(address);
    return packed != ChainEnd && packed != BlankSize;
}

// Decodes the record's stream into the ExtractionBuffer; gives the bytes it
// unpacked to when the stream is whole and wholly inside the image, else -1.
int64_t UnpackRecord(int64_t address, uint16_t packed)
{
    const int64_t stream = address + SizeFieldLength;
    if (!ImageContains(stream, packed)) return -1;
    const ImageSpan bytes = SpanOfImage(stream, packed);
    const uint64_t most = NibbleLzMostUnpacked(bytes.length);
    ReadyExtractionBuffer(most < LargestUnpacked ? uint32_t(most) : LargestUnpacked);
    const NibbleLzResult result = NibbleLzDecode(bytes.bytes, bytes.length, ExtractionBuffer, LargestUnpacked);
    if (result.end != NibbleLzEnd::Complete) return -1;
    return result.written;
}

// True when the `unpacked` bytes in the ExtractionBuffer begin with an
// option ROM whose 512-byte units they hold and whose bytes sum to 0.
bool UnpackedOptionRom(uint32_t unpacked)
{
    if (unpacked < 3 || ExtractionBuffer[0] != 0x55 || ExtractionBuffer[1] != 0xAA) return false;
    const uint32_t length = ExtractionBuffer[2] * OptionRomUnit;
    if (length == 0 || length > unpacked) return false;
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum = uint8_t(sum + ExtractionBuffer[i]);
    return sum == 0;
}

// One line: the record's address and packed size, the columns nothing
// fills, then the unpacked size and the file, or the decompression error.
void ListRecord(int64_t address, uint16_t packed, int64_t unpacked)
{
    WriteModuleColumns(uint32_t(address), packed, UnknownTarget, UnknownType, true);
    if (unpacked >= 0) {
        WriteStoredModule(AddressFileName(uint32_t(address), true, ".dec", address),
                          ByteSpan{ExtractionBuffer, uint32_t(unpacked)}, "");
    } else {
        WriteDecompressError();
    }
    FlushOutput();
    EndModuleLine();
}

}  // namespace

bool HoldsNibbleLzRecord(int64_t)
{
    uint16_t packed = 0;
    if (!RecordAt(LoadBase, packed)) return false;
    const int64_t unpacked = UnpackRecord(LoadBase, packed);
    return unpacked >= 0 && UnpackedOptionRom(uint32_t(unpacked));
}

int WalkNibbleLzRecords(int64_t)
{
    uint16_t packed = 0;
    // Each record moves the walk on by at least three bytes, so it ends.
    for (int64_t address = LoadBase; RecordAt(address, packed); address += SizeFieldLength + packed) {
        const int64_t unpacked = UnpackRecord(address, packed);
        // A record that does not decode writes nothing, so it counts as a
        // module of no bytes.
        if (!TakeFoundModule(unpacked >= 0 ? uint32_t(unpacked) : 0)) return EndAtBound();
        ListRecord(address, packed, unpacked);
    }
    return 0;
}
