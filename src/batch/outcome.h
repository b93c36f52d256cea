// What the batch learns of one dump: its run, its records, the files moved
// into the output folder, and the outcome with its reason.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/child.h"
#include "batch/collect.h"
#include "batch/probe.h"
#include "batch/records.h"

namespace batch {

// The outcomes, in the order of the summary.
enum class Outcome { TakenApart, ModulesFailed, NoModule, PartOfSet, NotRecognised, Failed };
constexpr int OutcomeCount = 6;

// The name of an outcome in the report ("taken-apart") and in the summary
// ("taken apart").
const char* OutcomeName(Outcome outcome);
const char* OutcomeTitle(Outcome outcome);

// A module of the records with what the batch made of its file.
struct ModuleResult {
    ModuleRecord record;
    std::string sha256;      // of the file rompeel wrote, where it wrote one
    std::string status;      // the record's status, or not-written where the batch kept another file
    std::string reason;
};

// A file the run wrote that no module line names (MIX.dec).
struct FileResult {
    std::string name;
    std::string sha256;
    std::string status;      // written or not-written
    std::string reason;
};

struct DumpResult {
    std::string sha256;
    Outcome outcome = Outcome::Failed;
    std::string reason;
    std::optional<Probe> probe;     // for a dump not recognised
    bool ran = false;
    ChildRun child;
    RunRecords records;
    std::vector<ModuleResult> modules;
    std::vector<FileResult> files;
    std::string output;             // the folder below DIR that its files went to; empty when none
};

// What an exit code of rompeel means, as its manual page gives it.
std::string ExitCodeMeaning(int code);

}  // namespace batch
