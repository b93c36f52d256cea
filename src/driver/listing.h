// The module listing and the module files.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

extern Text CurrentFileName;   // module file about to be written
extern Text TargetDirectory;   // always ends in a separator

// Exactly `digits` upper-case hexadecimal digits, the low-order ones.
Text HexStr(uint32_t value, int digits);
void WriteHex(uint32_t value, int digits);
void WriteBlanks(int count);
// CurrentFileName = 8 hex digits of `address` (first one replaced by "r"
// when `rName`) followed by `extension`.
void SetModuleFileName(uint32_t address, bool rName, std::string_view extension);
// Creates TargetDirectory + CurrentFileName and writes `count` bytes in one write.
void WriteModuleFile(const uint8_t* data, uint32_t count);
