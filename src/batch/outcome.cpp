// The names of the outcomes and the meanings of rompeel's exit codes.
#include "batch/outcome.h"

namespace batch {

// Turns a dump's outcome or an exit code of rompeel into fixed English text, by lookups that share
// no state. Two switch over the same enum: one gives hyphenated names, which the map page also
// builds its CSS classes from, the other the wording shown to readers. The third puts a process
// exit code into words.
const char* OutcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::TakenApart: return "taken-apart";
    case Outcome::ModulesFailed: return "modules-failed";
    case Outcome::NoModule: return "no-module";
    case Outcome::PartOfSet: return "part-of-set";
    case Outcome::NotRecognised: return "not-recognised";
    case Outcome::Failed: return "failed";
    }
    // Reached only by a value outside the enumerators, such as Outcome(6). Without a default case,
    // compilers can warn when a new enumerator lacks its name.
    return "failed";
}

// Returns string literals, so the pointer stays valid and nothing has to be freed.
const char* OutcomeTitle(Outcome outcome)
{
    switch (outcome) {
    case Outcome::TakenApart: return "taken apart";
    case Outcome::ModulesFailed: return "taken apart, modules failed";
    case Outcome::NoModule: return "walked, no module";
    case Outcome::PartOfSet: return "part of a set";
    case Outcome::NotRecognised: return "not recognised";
    case Outcome::Failed: return "failed";
    }
    return "failed";
}

// Matches the exact number, with no ranges or grouping.
std::string ExitCodeMeaning(int code)
{
    switch (code) {
    case 0: return "a layout was walked to its end";
    case 1: return "the run was rejected (usage, file too large, broken chain, nothing recognised)";
    case 2: return "a file was not found";
    case 3: return "a folder on the way is missing";
    case 4: return "too many open files";
    case 5: return "access denied";
    case 6: return "an invalid handle";
    case 7: return "stopped at the bound of a run: the rest of the image is not taken apart";
    case 8: return "short of system memory";
    case 31: return "the device does not work";
    case 32: return "the file is in use";
    case 50: return "not supported";
    case 55: return "no such device";
    case 87: return "an invalid parameter";
    case 100: return "a file ended before the bytes asked for";
    case 101: return "a write cut short, or a full disk";
    case 112: return "the disk is full";
    case 131: return "a position before the start of a file";
    case 132: return "no position can be set on the device";
    case 161: return "an invalid path (a loop of symbolic links)";
    case 170: return "busy";
    case 183: return "the name exists already (every temporary name taken)";
    case 201: return "an index outside a text";
    case 203: return "the program's memory cannot be had";
    case 206: return "a name too long";
    case 223: return "a file too large";
    case 232: return "the reader of standard output has gone";
    }
    // Every other number ends here, negative ones included: 9 gets this text, for instance.
    return "an exit code rompeel does not give";
}

}  // namespace batch
