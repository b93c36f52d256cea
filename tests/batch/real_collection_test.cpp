// rompeel-batch over the real dumps when ROMPEEL_REAL_ROMS names their
// folder: the outcome of each dump and its count of module lines are those
// its README gives, the sets' other parts are named as parts, and the
// summary's counts are the report's.
#include <cstdlib>
#include <filesystem>
#include <map>

#include "batch_support.h"
#include "support/run_program.h"

using namespace batchtest;

namespace {

struct Expected {
    const char* outcome;
    size_t modules;
};

// The README's tables: the exit code 0 runs with their module lines (the
// four-part sets from their first part; hot433's damaged stream shows as a
// failed module); the runs that end "This file is not an AMI-BIOS?"; the
// parts of the two sets; the README and the tables beside the dumps are
// text. mops386a lists one module more than its table: B01 of the lower
// bank, which the chain links to.
const std::map<std::string, Expected> ExpectedDumps = {
    {"430vx/55XWUQ0E.BIN", {"taken-apart", 4}},
    {"486pi/486pi.bin", {"taken-apart", 4}},
    {"5aa/GA-5AA.F7b", {"taken-apart", 14}},
    {"acerm3a/r01-b3.bin", {"taken-apart", 2}},
    {"actiontower8400/V31C.ROM", {"taken-apart", 3}},
    {"an430tx/ANP0911A.BIO", {"taken-apart", 14}},
    {"an430tx/ANP0911A.BI1", {"part-of-set", 0}},
    {"an430tx/ANP0911A.BI2", {"part-of-set", 0}},
    {"an430tx/ANP0911A.BI3", {"part-of-set", 0}},
    {"an430tx/ANP0911A.RCV", {"not-recognised", 0}},
    {"brio83xx/QHL0700.rom", {"taken-apart", 12}},
    {"bristol/GEM4530.ROM", {"taken-apart", 5}},
    {"cairo5/08BV.BIN", {"taken-apart", 16}},
    {"d943/d943_dec96.bin", {"taken-apart", 4}},
    {"hot433/433AUS33.ROM", {"modules-failed", 6}},
    {"iach488/FH48800B.980", {"taken-apart", 18}},
    {"ibmxt/BIOS_5160_08NOV82_U18_1501512.BIN", {"not-recognised", 0}},
    {"mops386a/BIOS.ROM", {"taken-apart", 17}},
    {"op47/Op47bios.bin", {"taken-apart", 11}},
    {"opti560l/560L_A06.ROM", {"taken-apart", 15}},
    {"optiplexgxl/DELL.ROM", {"taken-apart", 6}},
    {"p6bap/bapa14a.BIN", {"taken-apart", 8}},
    {"pc330_6573/$IMAGES.USF", {"taken-apart", 5}},
    {"tc430hx/1002DH05.BIO", {"taken-apart", 11}},
    {"tc430hx/1002DH05.BI1", {"part-of-set", 0}},
    {"tc430hx/1002DH05.BI2", {"part-of-set", 0}},
    {"tc430hx/1002DH05.BI3", {"part-of-set", 0}},
};

TEST(BatchRealCollection, OutcomesAndCountsAgreeWithTheReadme)
{
    const char* folder = std::getenv("ROMPEEL_REAL_ROMS");
    if (!folder || !std::filesystem::is_directory(folder)) GTEST_SKIP() << "ROMPEEL_REAL_ROMS does not name a folder of ROM dumps";
    TempDir dir;
    BatchOptions options;
    options.environment = {"ROMPEEL_PROGRAM=" ROMPEEL_BINARY};
    const BatchRun run = RunBatch({"-o", dir / "out", folder}, options);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    Json report;
    std::string problem;
    ASSERT_TRUE(ParseJson(ReadText(dir / "out/report.json"), report, problem)) << problem;

    std::map<std::string, int> counts;
    size_t images = 0;
    const std::string root = std::string(folder) + (std::string(folder).back() == '/' ? "" : "/");
    for (const Json& dump : report["dumps"].items) {
        const std::string below = dump["path"].text.substr(root.size());
        ++counts[dump["outcome"].text];
        const auto expected = ExpectedDumps.find(below);
        if (expected == ExpectedDumps.end()) {
            // Only the README and the tables lie beside the dumps.
            EXPECT_EQ(dump["outcome"].text, "not-recognised") << below;
            EXPECT_EQ(dump["reason"].text, "a text file, no ROM image") << below;
            continue;
        }
        ++images;
        EXPECT_EQ(dump["outcome"].text, expected->second.outcome) << below;
        EXPECT_EQ(dump["modules"].items.size(), expected->second.modules) << below;
        if (std::string(expected->second.outcome) == "part-of-set") {
            EXPECT_EQ(dump["set"].text.substr(root.size()).substr(0, below.find('/')), below.substr(0, below.find('/')));
        }
    }
    EXPECT_EQ(images, ExpectedDumps.size());
    const Json* set = nullptr;
    for (const Json& dump : report["dumps"].items)
        if (dump["path"].text == root + "tc430hx/1002DH05.BIO") set = &dump;
    ASSERT_TRUE(set);
    ASSERT_EQ((*set)["parts"].items.size(), 4u);
    // The README: the parts load at C6000h-FFFFFh.
    EXPECT_EQ((*set)["parts"][0]["address"].Uint(), 0xC6000u);
    EXPECT_EQ((*set)["parts"][3]["address"].Uint() + (*set)["parts"][3]["length"].Uint(), 0x100000u);

    for (const auto& [key, title] : std::map<std::string, std::string>{{"taken-apart", "taken apart"},
                                                                        {"modules-failed", "taken apart, modules failed"},
                                                                        {"part-of-set", "part of a set"},
                                                                        {"not-recognised", "not recognised"},
                                                                        {"failed", "failed"}}) {
        EXPECT_EQ(report["summary"][key].Uint(), uint64_t(counts[key])) << key;
        char line[96];
        std::snprintf(line, sizeof line, "\n  %-28s %6d\n", title.c_str(), counts[key]);
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(counts["taken-apart"], 18);
    EXPECT_EQ(counts["modules-failed"], 1);
    EXPECT_EQ(counts["part-of-set"], 6);
    EXPECT_EQ(counts["failed"], 0);
}

}  // namespace
