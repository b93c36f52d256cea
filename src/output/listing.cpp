// The fixed-width hexadecimal columns and blank fill of the listing.
#include "output/listing.h"

#include "output/records.h"

#include "runtime/runtime.h"

void WriteHex(uint32_t value, int digits)
{
    WriteText(TextView(HexStr(value, digits)));
}

// The text is empty, so the width `count` is filled with blanks alone.
void WriteBlanks(int count)
{
    WriteText("", count);
}

// Segment 0xE000 with offset 0x5 gives "E000:0005"; the pair is not turned into a linear address.
Text SegOffText(uint16_t segment, uint16_t offset)
{
    Text text = HexStr(segment, 4);
    AppendChar(text, ':');
    AppendText(text, TextView(HexStr(offset, 4)));
    return text;
}

void WriteSegOff(uint16_t segment, uint16_t offset)
{
    WriteText(TextView(SegOffText(segment, offset)));
}

// The colon and 8 digits fill the 9 dashes under FilePos in MsgTableHeader, the 5 digits those
// under Length.
void WriteFilePos(uint32_t address, uint32_t length)
{
    WriteText(":");
    WriteHex(address, 8);
    WriteText("  ");
    WriteHex(length, 5);
}

Text QuotedText(std::string_view text)
{
    Text quoted = TextOf("\"");
    AppendText(quoted, text);
    AppendChar(quoted, '"');
    return quoted;
}

void WriteTypeColumn(std::string_view type)
{
    WriteText(type);
    // Tested before subtracting: a type of 22 characters would otherwise ask for -2 blanks.
    if (type.size() < size_t(TypeColumns)) WriteBlanks(TypeColumns - int(type.size()));
}

void WriteUnknownColumns()
{
    WriteText("  ");
    WriteText(UnknownTarget);
    WriteText("  ");
    WriteTypeColumn(UnknownType);
}

void WriteModuleColumns(uint32_t address, uint32_t length, std::string_view target, std::string_view type,
                        bool packed)
{
    WriteFilePos(address, length);
    WriteText("  ");
    WriteText(target);
    WriteText("  ");
    WriteTypeColumn(type);
    WriteText(packed ? "-> " : "=> ");
    FlushOutput();
    // Replaces the pending record, which stays open for the NoteModule calls until EndModuleLine
    // writes it.
    BeginModuleRecord(address, length, target, type, packed);
}
