// Naming and writing the module files.
//
// A module's file never replaces another module of the same run, never
// replaces a file the run has read, and a name taken from an image never
// replaces what was in the target directory before. A module that cannot
// have the name it would take goes to its position name: "r" and the low 7
// hex digits of where it starts, with its extension. Positions differ within
// a walk; should two modules of one run still meet at one position (a table
// that names one record, or one data address, twice), the later one is
// only named when the file there already holds its bytes, else it takes the
// next letter in place of the "r" ("s" to "z"). Every such name is 12
// characters long, as long as the longest name the target directory leaves
// room for.
#include "output/module_file.h"

#include "output/listing.h"
#include "output/module_names.h"
#include "output/records.h"
#include "output/target_directory.h"
#include "output/written_names.h"
#include "runtime/runtime.h"

namespace {

// The letters that may lead a position name, the first one "r".
constexpr std::string_view PositionLetters = "rstuvwxyz";

// The position name of the module `asked` names, led by `letter`.
Text PositionName(const ModuleFileName& asked, char letter)
{
    Text name = HexStr(uint32_t(asked.position), 8);
    name.bytes[0] = letter;
    AppendText(name, TextView(asked.extension));
    return name;
}

// What stands at a name, for the module about to be written. A directory,
// FIFO or device there is never replaced: the run ends as denied.
TargetEntry LookAtName(std::string_view name, const uint8_t* data, uint32_t count)
{
    const TargetEntry entry = LookInTarget(name, data, count);
    if (entry == TargetEntry::Other) RefuseToReplace(name);
    return entry;
}

// True when the module may take the name it was given; `write` tells
// whether its file is still to be written. A file that already holds the
// module's very bytes is left as it is: replacing it would change nothing
// but its inode, at the cost of a new file and the removal of the old one.
bool MayTakeGivenName(const ModuleFileName& asked, const uint8_t* data, uint32_t count, bool& write)
{
    const std::string_view name = TextView(asked.name);
    if (asked.kind != NameKind::Fixed && WasWrittenInRun(name)) return false;
    // An image's name gives way to whatever stands there; the program's own
    // names refuse to replace a directory, FIFO or device.
    const TargetEntry entry = asked.kind == NameKind::Image ? LookInTarget(name, data, count)
                                                            : LookAtName(name, data, count);
    write = entry != TargetEntry::SameFile;
    switch (asked.kind) {
    case NameKind::Fixed:
        if (entry == TargetEntry::InputFile) RefuseToReplace(name);
        return true;
    case NameKind::Address:
        return entry != TargetEntry::InputFile;
    case NameKind::Image:
        // Nothing that was there is replaced.
        return entry == TargetEntry::Missing || entry == TargetEntry::SameFile;
    }
    return false;
}

// Sets `chosen` to the name the module is written under; false when the
// file under that name already holds the module's bytes, so that nothing is
// to be written.
bool ChooseFileName(const ModuleFileName& asked, const uint8_t* data, uint32_t count, Text& chosen)
{
    bool write = true;
    chosen = asked.name;
    if (MayTakeGivenName(asked, data, count, write)) return write;
    for (char letter : PositionLetters) {
        chosen = PositionName(asked, letter);
        const std::string_view name = TextView(chosen);
        const TargetEntry entry = LookAtName(name, data, count);
        if (entry == TargetEntry::SameFile) return false;
        if (!WasWrittenInRun(name) && entry != TargetEntry::InputFile) return true;
    }
    // Nine modules of one position, or input files under their names.
    RefuseToReplace(TextView(chosen));
}

}  // namespace

ModuleFileName AddressFileName(uint32_t address, bool rName, std::string_view extension, int64_t position)
{
    ModuleFileName asked{HexStr(address, 8), NameKind::Address, position, TextOf(extension)};
    if (rName) asked.name.bytes[0] = 'r';
    AppendText(asked.name, extension);
    return asked;
}

ModuleFileName ImageFileName(std::string_view name, int64_t position)
{
    if (!MayTakeImageName(name)) return AddressFileName(uint32_t(position), true, ".dec", position);
    return ModuleFileName{TextOf(name), NameKind::Image, position, TextOf(".dec")};
}

ModuleFileName FixedFileName(std::string_view name)
{
    return ModuleFileName{TextOf(name), NameKind::Fixed, 0, Text{}};
}

Text WriteModuleFile(const ModuleFileName& name, const uint8_t* data, uint32_t count)
{
    FlushOutput();
    Text chosen{};
    if (ChooseFileName(name, data, count, chosen)) ReplaceInTarget(TextView(chosen), data, count);
    RememberWrittenName(TextView(chosen));
    return chosen;
}

void WriteStoredModule(const ModuleFileName& name, ByteSpan module, std::string_view lead)
{
    const Text written = WriteModuleFile(name, module.bytes, module.length);
    WriteText(lead);
    WriteHex(module.length, 8);
    WriteText("  ");
    WriteText(TextView(written));
    NoteModuleWritten(module.length, TextView(written));
}

void ResetModuleFiles()
{
    ForgetWrittenNames();
}
