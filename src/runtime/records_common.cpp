// The record lines, assembled the same way on every system (records.h); the
// file they go to is the system's.
#include "runtime/records.h"

namespace {

void AppendRecordByte(RecordLine& line, char c)
{
    if (line.length < RecordCapacity) line.bytes[line.length++] = c;
}

// A record field shows no byte that could break the line or its fields, nor
// any byte outside printable ASCII.
char ShownInRecord(char c)
{
    const uint8_t byte = uint8_t(c);
    return byte < 0x20 || byte >= 0x7F ? '?' : c;
}

}  // namespace

RecordLine StartRecord(std::string_view kind)
{
    RecordLine line{};
    for (char c : kind) AppendRecordByte(line, c);
    return line;
}

void AddRecordText(RecordLine& line, std::string_view text)
{
    AppendRecordByte(line, '\t');
    for (char c : text) AppendRecordByte(line, ShownInRecord(c));
}

void AddRecordHex(RecordLine& line, uint32_t value, int digits)
{
    if (digits <= 0) {
        digits = 1;
        while (digits < 8 && (value >> (4 * digits)) != 0) ++digits;
    }
    AppendRecordByte(line, '\t');
    const Text hex = HexStr(value, digits);
    for (char c : TextView(hex)) AppendRecordByte(line, c);
}

void AddRecordDecimal(RecordLine& line, uint64_t value)
{
    AppendRecordByte(line, '\t');
    const Text digits = DecimalText(value);
    for (char c : TextView(digits)) AppendRecordByte(line, c);
}
