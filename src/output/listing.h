// The pieces of the module listing that every walker shares. The
// hexadecimal text (HexStr) and the filter for text from an image
// (WriteImageText) lie in the runtime layer, which the loader uses too; they
// reach the listing's callers through this header.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/runtime.h"
#include "runtime/text.h"

// HexStr(value, digits) on standard output.
void WriteHex(uint32_t value, int digits);
void WriteBlanks(int count);
// segment:offset, 4 hexadecimal digits each: as text, and on standard output.
Text SegOffText(uint16_t segment, uint16_t offset);
void WriteSegOff(uint16_t segment, uint16_t offset);
// The FilePos and Length columns of a module at an image address: ":", the
// address in 8 hex digits, two blanks, the length in 5.
void WriteFilePos(uint32_t address, uint32_t length);
// A text in double quotes, as the version texts stand on their lines.
Text QuotedText(std::string_view text);
// The Type column: its text, then blanks up to the column's width of
// TypeColumns (a longer text is written whole, with no blank).
constexpr int TypeColumns = 20;
void WriteTypeColumn(std::string_view type);
// The texts of the Target and Type columns of a line that knows neither.
constexpr std::string_view UnknownTarget = "????:????";
constexpr std::string_view UnknownType = "T=??";
// Those columns, with the blanks up to the unpacked-size column:
// "  ????:????  T=??" and 16 blanks.
void WriteUnknownColumns();
// A module line up to its unpacked size, for a module at an image address:
// the FilePos and Length columns, the Target and Type columns and the arrow
// ("->" packed, "=>" stored), flushed; the same values begin the module's
// record (records.h), which the line's end writes.
void WriteModuleColumns(uint32_t address, uint32_t length, std::string_view target, std::string_view type,
                        bool packed);
