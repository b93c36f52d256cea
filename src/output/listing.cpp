// The fixed-width hexadecimal columns and blank fill of the listing.
#include "output/listing.h"

#include "runtime/runtime.h"

void WriteHex(uint32_t value, int digits)
{
    WriteText(TextView(HexStr(value, digits)));
}

void WriteBlanks(int count)
{
    WriteText("", count);
}

void WriteSegOff(uint16_t segment, uint16_t offset)
{
    WriteHex(segment, 4);
    WriteText(":");
    WriteHex(offset, 4);
}

void WriteFilePos(uint32_t address, uint32_t length)
{
    WriteText(":");
    WriteHex(address, 8);
    WriteText("  ");
    WriteHex(length, 5);
}

void WriteTypeColumn(std::string_view type)
{
    WriteText(type);
    if (type.size() < size_t(TypeColumns)) WriteBlanks(TypeColumns - int(type.size()));
}

void WriteUnknownColumns()
{
    WriteText("  ????:????  ");
    WriteTypeColumn("T=??");
}
