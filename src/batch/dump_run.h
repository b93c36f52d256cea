// Taking apart one dump (or one set, from its first part): the child run
// into a private folder, its records, the outcome, and the files moved
// into the output folder.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "batch/collect.h"
#include "batch/outcome.h"
#include "batch/report.h"

namespace batch {

struct RunContext {
    BatchSettings settings;
    std::vector<std::string> environment;   // the child's, ROMPEEL_RECORDS added per run
    std::string workFolder;                 // private folders of the runs are made in it
    int outputFd = -1;                      // DIR, opened; -1 with --list
};

// The result of dump `index`: a part of a set is only named as such; any
// other dump is run. `outputName` is the folder below DIR its files go to.
DumpResult TakeApart(const std::vector<Dump>& dumps, size_t index, const std::string& outputName,
                     const RunContext& context);

// Makes the folders of `below` (separated by "/") inside the folder open as
// `parentFd`, following no link on the way; the last one is opened and
// returned, or -1 with `problem` set.
int MakeFolders(int parentFd, const std::string& below, std::string& problem);

}  // namespace batch
