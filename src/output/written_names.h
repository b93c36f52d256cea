// The names of the module files written in this run.
#pragma once

#include <string_view>

// True when a file of this name was written in this run (letter case
// ignored: Windows file systems take the two spellings as one file).
bool WasWrittenInRun(std::string_view name);
// Notes a name as written in this run.
void RememberWrittenName(std::string_view name);
// Empties the set for the next run in the same process.
void ForgetWrittenNames();
