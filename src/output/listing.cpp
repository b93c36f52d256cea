// Fixed-width hexadecimal text and blank fill of the listing.
#include "output/listing.h"

#include "runtime/file_names.h"
#include "runtime/runtime.h"

Text HexStr(uint32_t value, int digits)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    Text text{};
    if (digits < 0) digits = 0;
    if (digits > TextCapacity) digits = TextCapacity;
    text.length = uint8_t(digits);
    for (int i = digits - 1; i >= 0; --i) {
        text.bytes[i] = hexDigits[value & 15];
        value >>= 4;  // digits beyond the eighth are 0
    }
    return text;
}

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

void WriteImageText(std::string_view text)
{
    Text shown{};
    for (char c : text) AppendChar(shown, IsControlByte(c) ? '?' : c);
    WriteText(TextView(shown));
}

void WriteUnknownColumns()
{
    WriteText("  ????:????  T=??");
    WriteBlanks(16);
}
