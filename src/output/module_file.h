// The module files written into the target directory.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

extern Text CurrentFileName;   // module file about to be written

// CurrentFileName = 8 hex digits of `address` (first one replaced by "r"
// when `rName`) followed by `extension`.
void SetModuleFileName(uint32_t address, bool rName, std::string_view extension);
// Creates TargetDirectory + CurrentFileName and writes `count` bytes in one write.
void WriteModuleFile(const uint8_t* data, uint32_t count);
// The end of the line of a module written as it is: writes the module file,
// then `lead`, the size in 8 hex digits, two blanks and the file name.
void WriteStoredModule(const uint8_t* data, uint32_t count, std::string_view lead);
