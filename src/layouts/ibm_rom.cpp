// The IBM ROM layout: "COPR. IBM 1981" in the top segment, and a table of
// 8-byte entries at the start of every 64 KiB block that holds modules.
//
// Entry (little-endian):
//   +0  offset   0 for a stored module; else the offset of a compressed
//                module's record (at least 10h). In a block's first entry it
//                is also the length of the block's table in bytes.
//   +2  segment  a multiple of 1000h; E000h is the block holding the entry,
//                each 1000h more or less the next or previous 64 KiB block
//   +4  length   signed 32-bit, bytes of the module as stored
//
// The walk goes from the load base upwards. The end mark E, the highest end
// of any module seen, decides where the next table is looked for: at E
// rounded up to a 64 KiB boundary.
#include <algorithm>
#include <cstdint>

#include "image/image.h"
#include "layouts/compressed_record.h"
#include "layouts/layout_table.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "output/records.h"
#include "runtime/runtime.h"

namespace {

constexpr int64_t BlockSize = 0x10000;

struct IbmRomEntry {
    uint16_t offset;
    uint16_t segment;
    int32_t length;
};

IbmRomEntry ReadEntry(int64_t address)
{
    return IbmRomEntry{ReadU16(address), ReadU16(address + 2), ReadS32(address + 4)};
}

}  // namespace

bool RecogniseIbmRom(VersionRecord&)
{
    if (!ImageHolds(0xFE008, "COPR. IBM 1981")) return false;
    if (LoadBase > 0xE0000) return false;
    if (LoadBase % 0x20000 != 0) return false;
    const uint16_t tableLength = ReadU16(0xE0000);
    if (tableLength > 0x30 || (tableLength & 0xFF0F) != 0) return false;
    if (ReadU16(0xE0002) != 0xE000) return false;
    const int32_t length = ReadS32(0xE0004);
    return length > 0 && length < 0x100000;
}

namespace {

bool IsValidEntry(const IbmRomEntry& entry)
{
    return entry.length > 8 && entry.length <= 0x20000 &&
           (entry.offset == 0 || entry.offset >= 0x10) &&
           (entry.segment & 0xF000) != 0 && (entry.segment & 0x0FFF) == 0;
}

int64_t AlignUpToBlock(int64_t address)
{
    return (address + BlockSize - 1) & ~(BlockSize - 1);
}

// Ends the line of an entry that is no module: a blank entry, a text that
// looks like a date or part number, or anything else.
void WriteTableEnd(int64_t p, const IbmRomEntry& entry)
{
    if (entry.offset == 0 && entry.segment == 0 && entry.length == 0) {
        WriteText(".");
    } else {
        const uint8_t fifth = ReadU8(p + 4);
        const uint8_t eighth = ReadU8(p + 7);
        if ((fifth == '1' || fifth == '2') && (eighth == '0' || eighth == '9')) {
            WriteText("\"");
            WriteImageText(TextView(ImageText(p, 8)));
            WriteText("\"");
        } else {
            WriteText("?");
        }
    }
    WriteLineEnd();
}

// Finishes the line of a module entry and writes the module, which lies
// wholly inside the image: decompressed when the entry gives a record
// offset, else as it is stored. The entry stands at `p`.
void WriteEntryModule(int64_t p, int64_t module, const IbmRomEntry& entry)
{
    const ModuleFileName fileName = AddressFileName(uint32_t(module), false, ".dec", p);
    const Text target = SegOffText(entry.segment, entry.offset);
    WriteText("--> ");
    WriteText(TextView(target));
    WriteText(",");
    WriteHex(uint32_t(entry.length), 8);
    FlushOutput();
    const bool packed = entry.offset != 0;
    BeginModuleRecord(uint32_t(p), uint32_t(entry.length), TextView(target), packed ? "lzh5" : "none", packed);

    if (packed) {
        WriteText("  lzh5: ");
        WriteHex(uint32_t(RecordPackedSize(module)), 8);
        WriteText("->");
        FlushOutput();
        ExtractModule(fileName, SpanOfImage(module, ToImageEnd));
    } else {
        WriteText("  none: ");
        WriteHex(uint32_t(entry.length), 8);
        FlushOutput();
        WriteStoredModule(fileName, SpanOfImage(module, entry.length), "=>");
    }
    EndModuleLine();
}

}  // namespace

int WalkIbmRom(const VersionRecord&)
{
    WriteText("IBM ROM (Thinkpad 770)..");
    WriteLineEnd();

    int64_t p = LoadBase;
    int64_t e = p + 0x10;
    for (;;) {
        if (RunsPastImageEnd(e, 1)) return 0;
        // The tables are trusted no further than the image: an entry that
        // does not lie wholly below 100000h ends the walk like the end mark.
        if (RunsPastImageEnd(p, 8)) return 0;
        const IbmRomEntry entry = ReadEntry(p);
        const bool valid = IsValidEntry(entry);
        const int64_t module = (p & ~(BlockSize - 1)) +
                               (int64_t(entry.segment) - 0xE000) * 16 + entry.offset;
        // Likewise a module that would lie partly outside the image ends the
        // walk before its line is begun; no such range reaches a file.
        if (valid && !ImageContains(module, entry.length)) return 0;

        WriteHex(uint32_t(p), 8);
        WriteText(":");
        FlushOutput();

        if (!valid) {
            WriteTableEnd(p, entry);
            p = AlignUpToBlock(e);
            e = p + 0x10;
            continue;
        }

        WriteEntryModule(p, module, entry);
        e = std::max(e, module + entry.length);

        // The first entry of a block gives its table's length: once the walk
        // has gone that far into the block, the next table is looked for
        // above the end mark.
        p += 8;
        const int64_t block = p & ~(BlockSize - 1);
        const uint16_t tableLength = ReadU16(block);
        if (ReadU16(block + 2) == 0xE000 && tableLength != 0 && p - block >= tableLength) {
            p = AlignUpToBlock(e);
            e = p + 0x10;
        }
    }
}
