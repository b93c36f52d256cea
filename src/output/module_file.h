// The module files written into the target directory, and the names they
// take.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

extern Text CurrentFileName;   // module file about to be written, then written

// The name of the next module: 8 hex digits of `address` (the first one
// replaced by "r" when `rName`) followed by `extension`. `position` is the
// image address where the module's header, table entry or record starts: a
// module whose name this run has written already, or which names one of
// the run's input files, is written as "r", the low 7 hex digits of its
// position and its extension instead.
void SetModuleFileName(uint32_t address, bool rName, std::string_view extension, int64_t position);
// The name of the next module as the image gives it (an archive member's),
// when it is one an image may give (MayTakeImageName, module_names.h), else
// at once the position name ("r", 7 hex digits of `position`, ".dec"). The
// image's name is used only when nothing stands at it in the target
// directory or a file there already holds the module's bytes; else the
// module takes its position name then.
void SetImageFileName(std::string_view name, int64_t position);
// A name of its own ("MIX.dec", "recovery.dec"), written once per run.
void SetFixedFileName(std::string_view name);
// Writes the module as the file its name leads to, and sets CurrentFileName
// to the name it was written under.
void WriteModuleFile(const uint8_t* data, uint32_t count);
// The end of the line of a module written as it is: writes the module file,
// then `lead`, the size in 8 hex digits, two blanks and the file name.
void WriteStoredModule(ByteSpan module, std::string_view lead);
// Forgets the names of an earlier run: the module file, the name about to
// be made and the names written (at the start of every run).
void ResetModuleFiles();
