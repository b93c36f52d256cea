// The pieces of the module listing that every walker shares.
#pragma once

#include <cstdint>

#include "runtime/text.h"

// Exactly `digits` upper-case hexadecimal digits, the low-order ones.
Text HexStr(uint32_t value, int digits);
void WriteHex(uint32_t value, int digits);
void WriteBlanks(int count);
