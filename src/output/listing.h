// The pieces of the module listing that every walker shares.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

// Exactly `digits` upper-case hexadecimal digits, the low-order ones.
Text HexStr(uint32_t value, int digits);
void WriteHex(uint32_t value, int digits);
void WriteBlanks(int count);
// segment:offset, 4 hexadecimal digits each.
void WriteSegOff(uint16_t segment, uint16_t offset);
// The FilePos and Length columns of a module at an image address: ":", the
// address in 8 hex digits, two blanks, the length in 5.
void WriteFilePos(uint32_t address, uint32_t length);
// Text taken from an image (a version text, a date, a file name from a
// header): every control byte (00h-1Fh, 7Fh, 80h-9Fh) is shown as "?", so
// that an image cannot send the console its own control sequences.
void WriteImageText(std::string_view text);
// The Target and Type columns of a line that knows neither, with the blanks
// up to the unpacked-size column: "  ????:????  T=??" and 16 blanks.
void WriteUnknownColumns();
