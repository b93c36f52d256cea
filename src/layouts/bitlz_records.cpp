// The "04 00" records of another family of BIOS images, packed with a
// bit-oriented LZ77 (src/lzss/bitlz.h), tried last of all, where the scan
// found no other layout.
//
// A record, little-endian:
//   +00h  04h 00h
//   +02h  the payload size S (16-bit)
//   +04h  S bytes of the stream, whose end marker lies in the last or the
//         second-to-last byte
// Nothing else is stored: no unpacked size, no load address, no kind. The
// first record unpacks to the F000h system segment; the others hold a video
// BIOS, 32-bit code and message resources.
//
// Where the records lie. The first stands where the scan hands over, behind
// the option ROMs at the load base and the blank fill after them (in the
// images at hand, at the image's first byte). Each further record follows
// the one before it: right behind its payload, or padded up to a 16-byte
// boundary, or further up still, at a 16-byte boundary behind other data
// (the images keep plain boot code between their records, and a record cut
// short where a 64 KiB half of the image begins). So:
// - a record that stands right behind the one before is one by its place:
//   it is listed, with the decompression error where its stream does not
//   decode strictly (below), and the walk goes on behind its payload;
// - else the next 16-byte boundaries are searched, and a "04 00" there is
//   taken only when its stream decodes strictly: its payload wholly inside
//   the image, every copy reaching back only into bytes it has written, at
//   least one byte unpacked, and the end marker's last bit in the last or
//   second-to-last byte of the payload. The first record must decode so as
//   well: the recognise step has nothing else to go by.
// The walk ends where the search finds no record up to the image's end.
#include <cstdint>

#include "image/image.h"
#include "layouts/layout_table.h"
#include "layouts/walk_bound.h"
#include "lzss/bitlz.h"
#include "messages/messages.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "output/records.h"
#include "runtime/runtime.h"

namespace {

constexpr int64_t HeaderSize = 4;
constexpr int64_t RecordAlignment = 16;
// The end marker's last bit lies in one of the payload's last this many bytes.
constexpr uint32_t MarkerBytes = 2;

struct Record {
    int64_t address;
    uint32_t payload;   // S
    uint32_t unpacked;  // the bytes the stream gave
    bool decoded;       // it decodes strictly; its bytes are in the ExtractionBuffer
};

// True when the bytes at `address` begin a record: 04h 00h.
bool HasRecordMark(int64_t address)
{
    return ReadU8(address) == 0x04 && ReadU8(address + 1) == 0x00;
}

// The record at `address` (which has the mark), its stream decoded into the
// ExtractionBuffer; the bytes the decode wrote count toward the probes'
// bound.
Record ReadRecord(int64_t address)
{
    Record record{address, ReadU16(address + 2), 0, false};
    if (!ImageContains(address + HeaderSize, record.payload)) return record;
    const ImageSpan payload = SpanOfImage(address + HeaderSize, record.payload);
    ReadyExtractionBuffer(LargestUnpacked);
    const BitLzResult result = BitLzDecode(payload.bytes, payload.length, ExtractionBuffer, LargestUnpacked);
    TakeProbeBytes(result.written);
    record.unpacked = result.written;
    record.decoded = result.end == BitLzEnd::Marker && result.written > 0 &&
                     result.consumed + MarkerBytes > record.payload;
    return record;
}

// The next record behind the one that ends at `end`: the one by its place
// at `end`, else the first at a 16-byte boundary above that decodes
// strictly. False when there is none, or the probes have reached their
// bound.
bool FindNextRecord(int64_t end, Record& record)
{
    if (HasRecordMark(end)) {
        record = ReadRecord(end);
        return true;
    }
    for (int64_t at = (end & ~(RecordAlignment - 1)) + RecordAlignment; at + HeaderSize <= ImageSize;
         at += RecordAlignment) {
        if (!HasRecordMark(at)) continue;
        record = ReadRecord(at);
        if (record.decoded) return true;
        if (ProbesExhausted()) return false;
    }
    return false;
}

// One line: the record's address and payload size, columns that know
// nothing, then the unpacked size and the file under the record's
// position name, or the decompression error.
void ListRecord(const Record& record)
{
    WriteModuleColumns(uint32_t(record.address), record.payload, UnknownTarget, UnknownType, true);
    if (record.decoded) {
        WriteStoredModule(AddressFileName(uint32_t(record.address), true, ".dec", record.address),
                          ByteSpan{ExtractionBuffer, record.unpacked}, "");
    } else {
        WriteDecompressError();
    }
    FlushOutput();
    EndModuleLine();
}

}  // namespace

bool HoldsBitLzRecord(int64_t behindOptionRoms)
{
    return HasRecordMark(behindOptionRoms) && ReadRecord(behindOptionRoms).decoded;
}

int WalkBitLzRecords(int64_t behindOptionRoms)
{
    RestartProbeCount();
    Record record = ReadRecord(behindOptionRoms);
    for (;;) {
        if (!TakeFoundModule(record.decoded ? record.unpacked : 0)) return EndAtBound();
        ListRecord(record);
        // What is listed lies below every place not probed; past the
        // bound the rest of the image is left.
        if (ProbesExhausted()) return EndAtBound();
        // Every record ends above its address, so the walk moves upwards and ends.
        if (!FindNextRecord(record.address + HeaderSize + record.payload, record))
            return ProbesExhausted() ? EndAtBound() : 0;
    }
}
