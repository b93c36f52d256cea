// The signature scan: the last resort for images without any module table.
//
// From the load base on, the option ROMs that stand there (blocks beginning
// with 55h AAh, their size in 512-byte units at offset 2) are written as
// they are. After a skip over blank bytes (00h or FFh) the rest of the image
// is scanned for compressed module records, recognised by their two sizes;
// 16-byte blocks that begin with "AMIB" are stepped over. Each record found
// is listed and written decompressed under an "r" name.
#include <cstdint>

#include "image/image.h"
#include "layouts/layouts.h"
#include "lzh/lzh.h"
#include "messages/messages.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "runtime/runtime.h"

namespace {

// No candidate is read at or above this address: a record needs its 8 size
// bytes and some stream below the reset vector's paragraph.
constexpr int64_t ScanLimit = 0xFFFEF;
// "AMIB" read as a little-endian 32-bit value.
constexpr int32_t AmibSignature = 0x42494D41;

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
        SetModuleFileName(uint32_t(x), false, ".dec", x);
        WriteFilePos(uint32_t(x), uint32_t(length));
        WriteUnknownColumns();
        FlushOutput();
        // A block that claims to run past FFFFFh is written only as far as
        // the image goes; the line shows the bytes actually written.
        const ImageSpan block = SpanOfImage(x, length);
        WriteStoredModule(block.bytes, block.length, "=> ");
        WriteLineEnd();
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
        const int32_t packed = ReadS32(x);
        if (packed == AmibSignature) {
            x += 16;
        } else if (IsPlausibleRecord(packed, ReadS32(x + 4))) {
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
        int32_t packed = ReadS32(x);
        if (packed == AmibSignature) {
            x += 16;
            continue;
        }
        if (!IsPlausibleRecord(packed, ReadS32(x + 4))) {
            x = FindNextRecord(x);
            if (x >= ScanLimit) return;
            packed = ReadS32(x);
        }

        ListCompressedRecord(x);
        // A plausible record's packed size is above 100h, so x always moves on.
        x += packed;
        if (x >= ScanLimit) return;
        // Two sizes with non-zero top bytes behind a record are an 8-byte
        // trailer, not the next record.
        if (ReadU8(x + 3) != 0 && ReadU8(x + 7) != 0) x += 8;
    } while (x < ScanLimit);
}

}  // namespace

int ScanImage(const VersionRecord&)
{
    // 1. The option ROMs at the load base, and the blank filler behind them.
    int64_t x = SkipBlanks(WriteOptionRoms(LoadBase));

    // 2. The first record, which may stand one 16-byte block further on.
    //    Without one the image is none that this program knows.
    if (IsPlausibleRecordAt(x + 16)) x += 16;
    if (!IsPlausibleRecordAt(x)) {
        // Without a record the image may still keep its modules as LHA
        // archive members.
        if (HoldsArchiveMember()) return WalkArchiveMembers();
        if (HoldsBlockChain()) return WalkBlockChain();
        if (HoldsClassChain()) return WalkClassChain();
        // A flash image may still hold lh5 modules no table lists.
        if (HoldsLh5Module()) return WalkLh5Modules();
        WriteMessage(MsgNotABios);
        WriteLineEnd();
        return 1;
    }

    // 3. Every record from there on.
    WriteMessage(MsgTableHeader);
    WriteLineEnd();
    ListRecords(x);
    return 0;
}
