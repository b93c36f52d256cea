// Splitting one command-line string into arguments, for systems that hand
// the program a single string (32-bit Windows):
//  - bytes 01h to 20h separate arguments; a pair of double quotes met while
//    separating is skipped as well;
//  - inside an argument a double quote opens a quoted stretch that runs to
//    the next double quote (or the end of the string), blanks included;
//    the quotes themselves are dropped;
//  - no escape character; counting stops at the first empty argument.
// The program's own name comes first and is not counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/text.h"

// Number of arguments after the program name.
int CountArguments(std::string_view commandLine);
// The whole length of argument `index` (from 1), however long; 0 past the
// count.
size_t ArgumentLengthAt(std::string_view commandLine, int index);
// Argument `index` (from 1), cut at 255 bytes; empty past the count.
Text ArgumentAt(std::string_view commandLine, int index);
