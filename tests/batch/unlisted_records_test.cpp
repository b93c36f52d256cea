// The records rompeel writes about compressed records that no module line
// covers, over generated images that hide records outside the walk: below
// a module chain, where a segment table names none, beside a record the
// walk lists. The listing, the files and the exit code are the same with
// and without the record file.
#include <string>
#include <vector>

#include "batch/records.h"
#include "batch_support.h"
#include "map_support.h"
#include "samples_more.h"
#include "support/e2e_harness.h"

using namespace batchtest;

namespace {

// The swapped sample: the halves are put back and said so; its flash table
// lists every record it holds.
HidingImage Swapped() { return {BuildSwappedFlashSample(), {"swapped\tE0000\tF0000\t10000"}}; }

// The signature scan searches for its records itself: it leaves nothing to
// name, even a record it does not reach (behind other data in its block).
HidingImage Scanned()
{
    ImageBuilder image(0x10000);
    image.Put(0xF0000, RecordOf(CodeLikeData(0x1000, 31)));
    image.Put(0xF8000, CodeLikeData(0x100, 32));
    image.Put(0xF8200, RecordOf(CodeLikeData(0x1000, 33)));
    return {image.bytes, {}};
}

struct Case {
    const char* name;
    HidingImage (*make)();
};

const Case Cases[] = {
    {"BelowTheChain", BelowTheChain},
    {"BesideTheTable", BesideTheTable},
    {"Swapped", Swapped},
    {"Scanned", Scanned},
};

class UnlistedRecords : public ::testing::TestWithParam<Case> {};

TEST_P(UnlistedRecords, AreNamedInTheRecordsAndNowhereElse)
{
    const HidingImage made = GetParam().make();
    TempDir plainDir, recordedDir, recordsDir;
    RunOptions plain;
    plain.stdinFromDevNull = true;
    RunOptions recorded = plain;
    recorded.environment = {"ROMPEEL_RECORDS=" + recordsDir / "records"};
    plain.workingDirectory = plainDir.path();
    recorded.workingDirectory = recordedDir.path();
    WriteFileBytes(plainDir / "image.rom", made.image);
    WriteFileBytes(recordedDir / "image.rom", made.image);
    const ProgramRun without = RunRompeel({"image.rom", "out"}, plain);
    const ProgramRun with = RunRompeel({"image.rom", "out"}, recorded);

    EXPECT_EQ(with.exitCode, without.exitCode);
    EXPECT_EQ(with.out, without.out);
    EXPECT_EQ(with.err, without.err);
    EXPECT_TRUE(SameFiles(ReadAllFiles(recordedDir / "out"), ReadAllFiles(plainDir / "out")));

    const std::string text = ReadText(recordsDir / "records");
    std::vector<std::string> named;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = text.substr(start, end - start);
        if (line.rfind("hidden\t", 0) == 0 || line.rfind("swapped\t", 0) == 0) named.push_back(line);
    }
    EXPECT_EQ(named, made.hidden);
    // The reader of the records takes every line and every field.
    const batch::RunRecords records = batch::ParseRecords(text);
    EXPECT_TRUE(records.unreadable.empty()) << records.unreadable.front();
    EXPECT_TRUE(records.exitCode.has_value());
    EXPECT_EQ(records.unlisted.size(), made.hidden.size() - (records.swap ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(Images, UnlistedRecords, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
