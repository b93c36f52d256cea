// The signature scan: the last resort for images without any module table.
//
// From the load base on, the option ROMs that stand there (blocks beginning
// with 55h AAh, their size in 512-byte units at offset 2) are written as
// they are. After a skip over blank bytes (00h or FFh) the rest of the image
// is scanned for compressed module records, recognised by their two sizes;
// 16-byte blocks that begin with "AMIB" are stepped over. Each record found
// is listed and written decompressed under an "r" name. Where no first
// record stands there, the other entries of the second stage (ScanOrder)
// are tried in turn.
#include <cstdint>

#include "image/image.h"
#include "layouts/compressed_record.h"
#include "layouts/layout_table.h"
#include "messages/messages.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "output/records.h"
#include "runtime/runtime.h"

namespace {

// No candidate is read at or above this address: a record needs its 8 size
// bytes and some stream below the reset vector's paragraph.
constexpr int64_t ScanLimit = 0xFFFEF;

bool IsBlankByte(uint8_t value) { return value == 0x00 || value == 0xFF; }
bool IsBlankValue(int32_t value) { return value == 0 || value == -1; }

// Lists and writes the option ROMs at the load base; returns the address
// behind the last one.
int64_t WriteOptionRoms(int64_t x)
{
    while (ReadU8(x) == 0x55 && ReadU8(x + 1) == 0xAA) {
        const int64_t length = int64_t(ReadU8(x + 2)) * 512;
        // A size byte of 0 would leave the scan standing on the same block:
        // it ends the option ROM stage, and the block is not listed.
        if (length == 0) break;
        WriteFilePos(uint32_t(x), uint32_t(length));
        WriteUnknownColumns();
        FlushOutput();
        BeginModuleRecord(uint32_t(x), uint32_t(length), UnknownTarget, UnknownType, false);
        // A block that claims to run past FFFFFh is written only as far as
        // the image goes; the line shows the bytes actually written.
        const ImageSpan block = SpanOfImage(x, length);
        WriteStoredModule(AddressFileName(uint32_t(x), false, ".dec", x), block, "=> ");
        EndModuleLine();
        // Past the image end every byte reads as zero, so the loop ends there.
        x += length;
    }
    return x;
}

// Steps over blank filler: once a whole 4 KiB at a 64 KiB boundary (whatever
// those 4 KiB hold), then byte by byte up to the next 64 KiB boundary. Bytes
// past FFFFFh read as zero, which is blank, so the second step always ends
// on a boundary at the latest.
int64_t SkipBlanks(int64_t x)
{
    if (x < 0xFE000 && x % 0x10000 == 0 && IsBlankByte(ReadU8(x))) x += 0x1000;
    while (x % 0x10000 != 0 && IsBlankByte(ReadU8(x))) ++x;
    return x;
}

// Searches on from the 16-byte boundary after `x` for the next record.
// "AMIB" blocks and blank values step 16 bytes; any other filler gives up
// the rest of its 64 KiB block. Gives ScanLimit when no record stands below it.
int64_t FindNextRecord(int64_t x)
{
    x = (x & ~int64_t(0xF)) + 0x10;
    for (;;) {
        if (x >= ScanLimit) return ScanLimit;
        const int32_t packed = RecordPackedSize(x);
        if (packed == AmibSignature) {
            x += 16;
        } else if (IsPlausibleRecord(packed, RecordUnpackedSize(x))) {
            return x;
        } else if (!IsBlankValue(packed)) {
            x = (x & ~int64_t(0xFFFF)) + 0x10000;
        } else {
            x += 16;
        }
    }
}

// Lists every record from the first one, at `x`, on.
void ListRecords(int64_t x)
{
    do {
        int32_t packed = RecordPackedSize(x);
        if (packed == AmibSignature) {
            x += 16;
            continue;
        }
        if (!IsPlausibleRecord(packed, RecordUnpackedSize(x))) {
            x = FindNextRecord(x);
            if (x >= ScanLimit) return;
            packed = RecordPackedSize(x);
        }

        ListCompressedRecord(x);
        // A plausible record's packed size is above 100h, so x always moves on.
        x += packed;
        if (x >= ScanLimit) return;
        // Two sizes with non-zero top bytes behind a record are an 8-byte
        // trailer, not the next record.
        if (ReadU8(x + RecordPackedSizeOffset + 3) != 0 && ReadU8(x + RecordUnpackedSizeOffset + 3) != 0)
            x += RecordHeaderSize;
    } while (x < ScanLimit);
}

// The first record behind the option ROMs, which may stand one 16-byte
// block further on.
int64_t FirstRecord(int64_t behindOptionRoms)
{
    return IsPlausibleRecordAt(behindOptionRoms + 16) ? behindOptionRoms + 16 : behindOptionRoms;
}

}  // namespace

bool RecogniseAnyImage(VersionRecord&)
{
    return true;
}

int ScanImage(const VersionRecord&)
{
    // 1. The option ROMs at the load base, and the blank filler behind them.
    const int64_t behindOptionRoms = SkipBlanks(WriteOptionRoms(LoadBase));

    // 2. The first entry of the second stage that finds its modules: the
    //    records from there on, or a layout searched for in the whole image.
    //    Without any the image is none that this program knows.
    for (const ScanLayout& layout : ScanOrder) {
        if (!layout.holds(behindOptionRoms)) continue;
        RecordLayout(layout.name);
        WriteMessage(MsgTableHeader);
        WriteLineEnd();
        return layout.walk(behindOptionRoms);
    }
    WriteMessage(MsgNotABios);
    WriteLineEnd();
    RecordMessage(MessageText(MsgNotABios));
    return 1;
}

bool HoldsCompressedRecord(int64_t behindOptionRoms)
{
    return IsPlausibleRecordAt(FirstRecord(behindOptionRoms));
}

int WalkCompressedRecords(int64_t behindOptionRoms)
{
    ListRecords(FirstRecord(behindOptionRoms));
    return 0;
}

int64_t FirstSearchAddress() { return LoadBase > 0 ? LoadBase : 0; }
