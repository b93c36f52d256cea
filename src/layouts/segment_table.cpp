// The segment-table layout: a small table of modules in segment E000h.
//
//   E0000h  16 bytes  version text, begins with "AMIBIOSC"
//   E0010h   2 bytes  entry count N (below 30)
//   E0012h  4 bytes per entry:
//             +0  type (00h and 02h belong into segment F000h)
//             +1  page: the module's offset in segment F000h / 256
//             +2  offset of the module's compressed record, which lies in
//                 segment E000h or, failing that, at the same offset in F000h
//
// Every module is written decompressed; modules of type 00h and 02h are also
// placed into the MixBuffer at their page, which is written as "MIX.dec".
// A record at F000:1000 that no entry names is listed as well.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "image/image.h"
#include "layouts/compressed_record.h"
#include "layouts/layout_table.h"
#include "layouts/mix.h"
#include "messages/messages.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "output/records.h"
#include "runtime/runtime.h"

namespace {

constexpr uint16_t TableSegment = 0xE000;
constexpr uint16_t RuntimeSegment = 0xF000;
constexpr uint16_t ExtraOffset = 0x1000;   // F000:1000, looked at after the table
constexpr int64_t TableText = 0xE0000;
constexpr int TableTextLength = 16;
constexpr int64_t TableEntryCount = 0xE0010;
constexpr int64_t TableEntries = 0xE0012;
// More entries than this make no segment table.
constexpr uint16_t MostEntries = 29;

// True when the record at the address is the BIOS's own "AMIBIOS" text.
bool IsVersionTextEntry(int64_t address)
{
    return TextView(ImageText(address, 8)).substr(0, 7) == "AMIBIOS";
}

// Finishes the line of the record at segment:offset, up to its line end: a
// record that is the BIOS's own "AMIBIOS" text is shown in quotes and not
// written; any other is decompressed into its file. True when the record
// was extracted.
bool WriteRecord(uint16_t segment, uint16_t offset)
{
    const int64_t address = SegAddress(segment, offset);
    if (IsVersionTextEntry(address)) {
        // The record's first 8 bytes, as text.
        WriteText("= ");
        WriteImageText(TextView(QuotedText(TextView(ImageText(address, 8)))));
        NoteModuleNotWritten("version text");
        return false;
    }
    WriteText("-> ");
    FlushOutput();
    ExtractModule(AddressFileName(uint32_t(address), true, ".dec", address), SpanOfImage(address, ToImageEnd));
    return true;
}

// The Target column of an entry: its page's offset in an unknown segment.
Text EntryTarget(uint32_t target)
{
    Text text = TextOf("????:");
    AppendText(text, TextView(HexStr(target, 4)));
    return text;
}

// The segment of an entry's record: E000h, or F000h when no plausible
// record stands in E000h; 0 when there is none in F000h either.
uint16_t SourceSegment(uint16_t offset)
{
    if (IsPlausibleRecordAt(SegAddress(TableSegment, offset))) return TableSegment;
    if (IsPlausibleRecordAt(SegAddress(RuntimeSegment, offset))) return RuntimeSegment;
    return 0;
}

// Lists the table's entries. False when the record of one lies in neither
// segment (the listing ends with MsgNoSourceSegment then); `seenExtra`
// tells whether an entry named F000:1000.
bool ListEntries(uint16_t entryCount, bool& seenExtra)
{
    for (uint32_t i = 0; i < entryCount; ++i) {
        const int64_t entry = TableEntries + 4 * int64_t(i);
        const uint8_t type = ReadU8(entry);
        const uint8_t page = ReadU8(entry + 1);
        const uint16_t offset = ReadU16(entry + 2);

        const uint16_t segment = SourceSegment(offset);
        if (segment == 0) {
            WriteMessage(MsgNoSourceSegment);
            WriteLineEnd();
            RecordMessage(MessageText(MsgNoSourceSegment));
            return false;
        }
        if (segment == RuntimeSegment && offset == ExtraOffset) seenExtra = true;

        const int64_t address = SegAddress(segment, offset);
        const int32_t packedSize = RecordPackedSize(address);
        const int32_t unpackedSize = RecordUnpackedSize(address);
        const uint32_t target = uint32_t(page) * 256;

        const Text targetColumn = EntryTarget(target);
        Text typeColumn = TextOf("T=");
        AppendText(typeColumn, TextView(HexStr(type, 2)));
        WriteSegOff(segment, offset);
        WriteText("  ");
        WriteHex(uint32_t(packedSize), 5);
        WriteText("  ");
        WriteText(TextView(targetColumn));
        WriteText("  ");
        WriteTypeColumn(TextView(typeColumn));
        FlushOutput();
        BeginModuleRecord(uint32_t(address), uint32_t(packedSize), TextView(targetColumn), TextView(typeColumn),
                          !IsVersionTextEntry(address));

        if (WriteRecord(segment, offset) && (type == 0x00 || type == 0x02))
            PlaceIntoMix(target, unpackedSize);
        EndModuleLine();
    }
    return true;
}

}  // namespace

bool RecogniseSegmentTable(VersionRecord& found)
{
    // Images of the segment-table layout carry their own version text and
    // entry count at the start of segment E000h; only a plain input file of
    // at least 128 KiB reaches that far down.
    if (!LoadedFromParts && InputSize >= 0x20000) {
        found.text = ImageText(TableText, TableTextLength);
        found.entryCount = ReadU16(TableEntryCount);
    } else {
        found.text = Text{};
    }
    return found.text.length >= 8 && std::memcmp(found.text.bytes, "AMIBIOSC", 8) == 0 &&
           found.entryCount <= MostEntries;
}

int WalkSegmentTable(const VersionRecord& found)
{
    // 1. The version text, and the entries of the table.
    const Text versionLine = QuotedText(TextView(found.text));
    WriteImageText(TextView(versionLine));
    WriteLineEnd();
    RecordMessage(TextView(versionLine));
    WriteMessage(MsgTableHeader);
    WriteLineEnd();
    bool seenExtra = false;
    if (!ListEntries(found.entryCount, seenExtra)) return 1;

    // 2. A record at F000:1000 that no entry named.
    if (!seenExtra && IsPlausibleRecordAt(SegAddress(RuntimeSegment, ExtraOffset))) {
        const int64_t address = SegAddress(RuntimeSegment, ExtraOffset);
        const int32_t packedSize = RecordPackedSize(address);
        WriteSegOff(RuntimeSegment, ExtraOffset);
        WriteText("  ");
        WriteHex(uint32_t(packedSize), 5);
        WriteUnknownColumns();
        FlushOutput();
        BeginModuleRecord(uint32_t(address), uint32_t(packedSize), UnknownTarget, UnknownType,
                          !IsVersionTextEntry(address));
        WriteRecord(RuntimeSegment, ExtraOffset);
        EndModuleLine();
    }

    // 3. The runtime modules placed on the way.
    WriteMixFile();
    return 0;
}
