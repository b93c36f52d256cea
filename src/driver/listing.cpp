// Fixed-width hexadecimal text, blank fill and the writing of module files.
#include "driver/listing.h"

#include "runtime/runtime.h"

Text CurrentFileName{};
Text TargetDirectory{};

Text HexStr(uint32_t value, int digits)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    Text text{};
    if (digits < 0) digits = 0;
    // Keeps the loop's indexes inside `bytes`.
    if (digits > TextCapacity) digits = TextCapacity;
    text.length = uint8_t(digits);
    // Fills from the right, lowest digit first: 1A2Bh with 3 digits puts B, 2, A and gives "A2B".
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

void SetModuleFileName(uint32_t address, bool rName, std::string_view extension)
{
    CurrentFileName = HexStr(address, 8);
    // Overwrites the top digit, so the length stays the same: F1234h gives "r00F1234".
    if (rName) CurrentFileName.bytes[0] = 'r';
    AppendText(CurrentFileName, extension);
}

void WriteModuleFile(const uint8_t* data, uint32_t count)
{
    FlushOutput();
    // No separator is added between the two, and the name is whatever SetModuleFileName left, so
    // that call comes first.
    Text name = JoinText(TextView(TargetDirectory), TextView(CurrentFileName));
    File file{};
    CreateForWriting(file, TextView(name));
    WriteExactly(file, data, count);
    CloseFile(file);
}
