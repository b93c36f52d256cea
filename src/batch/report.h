// The machine-readable report (report.json) and the summary table.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "batch/collect.h"
#include "batch/outcome.h"

namespace batch {

// The version of the report's schema; the manual page documents it, and a
// change that drops or changes a field raises it.
constexpr int ReportVersion = 1;

struct BatchSettings {
    std::string output;        // DIR
    bool list = false;
    bool noClobber = false;
    int jobs = 1;
    double timeLimit = 0;
    std::string program;       // the rompeel that was run
};

using OutcomeCounts = std::array<int, OutcomeCount>;
OutcomeCounts CountOutcomes(const std::vector<DumpResult>& results);
// 2 when a dump failed, 1 when one was not recognised, else 0.
int ExitStatusOf(const OutcomeCounts& counts);

std::string ReportJson(const std::vector<Dump>& dumps, const std::vector<DumpResult>& results,
                       const BatchSettings& settings);

// The table of counts per outcome, with a line for each dump that was not
// taken apart whole before it.
std::string SummaryText(const std::vector<Dump>& dumps, const std::vector<DumpResult>& results, double seconds);

// The lines of --list: each dump with its outcome and its modules.
std::string ListingText(const std::vector<Dump>& dumps, const std::vector<DumpResult>& results);

// A text as a JSON string: quotes, backslashes and control bytes escaped;
// bytes that are not UTF-8 are taken as Latin-1 characters.
std::string JsonString(const std::string& text);

}  // namespace batch
