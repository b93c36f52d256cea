// The module files written into the target directory, and the names they
// take.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

// Where a module's name comes from, which decides what may stand at it.
enum class NameKind : uint8_t {
    Address,  // made by the program from an address
    Image,    // taken from the image
    Fixed,    // one of the program's own names
};

// The name a module asks for, made by one of the naming calls below and
// handed to the write calls, with what its position name is made of should
// the file have to take that one instead.
struct ModuleFileName {
    Text name;        // the name asked for
    NameKind kind;
    int64_t position; // the image address of the module's header, entry or record
    Text extension;   // the position name's extension
};

// The name of a module: 8 hex digits of `address` (the first one replaced
// by "r" when `rName`) followed by `extension`. `position` is the image
// address where the module's header, table entry or record starts: a module
// whose name this run has written already, or which names one of the run's
// input files, is written as "r", the low 7 hex digits of its position and
// its extension instead.
ModuleFileName AddressFileName(uint32_t address, bool rName, std::string_view extension, int64_t position);
// The name of a module as the image gives it (an archive member's), when it
// is one an image may give (MayTakeImageName, module_names.h), else at once
// the position name ("r", 7 hex digits of `position`, ".dec"). The image's
// name is used only when nothing stands at it in the target directory or a
// file there already holds the module's bytes; else the module takes its
// position name then.
ModuleFileName ImageFileName(std::string_view name, int64_t position);
// A name of its own ("MIX.dec", "recovery.dec"), written once per run.
ModuleFileName FixedFileName(std::string_view name);
// Writes the module as the file `name` leads to; gives the name it was
// written under.
Text WriteModuleFile(const ModuleFileName& name, const uint8_t* data, uint32_t count);
// The end of the line of a module written as it is: writes the module file,
// then `lead`, the size in 8 hex digits, two blanks and the name written.
void WriteStoredModule(const ModuleFileName& name, ByteSpan module, std::string_view lead);
// Forgets the names an earlier run has written (at the start of every run).
void ResetModuleFiles();
