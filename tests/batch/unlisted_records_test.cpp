// The records rompeel writes about compressed records that no module line
// covers, over generated images that hide records outside the walk: below
// a module chain, where a segment table names none, beside a record the
// walk lists. The listing, the files and the exit code are the same with
// and without the record file.
#include <string>
#include <vector>

#include "batch/records.h"
#include "batch_support.h"
#include "samples_more.h"
#include "support/e2e_harness.h"

using namespace batchtest;

namespace {

// A record as the encoder packs it (its packed size counting its header),
// or with one byte behind the stream that the packed size counts as well,
// as the records of real module chains have it.
Bytes RecordOf(const Bytes& data, bool padded = false)
{
    Bytes record = MakeCompressedRecord(data, true);
    if (padded) {
        record.push_back(0x00);
        const uint32_t packed = U32At(record, 0) + 1;
        for (int k = 0; k < 4; ++k) record[size_t(k)] = uint8_t(packed >> (8 * k));
    }
    return record;
}

// The "hidden" line of `record` at `address`: its sizes and its length.
std::string HiddenLine(uint32_t address, const Bytes& record)
{
    char line[96];
    std::snprintf(line, sizeof line, "hidden\t%05X\t%X\t%X\t%X", address, U32At(record, 0), U32At(record, 4),
                  unsigned(record.size()));
    return line;
}

struct HidingImage {
    Bytes image;
    std::vector<std::string> hidden;   // the record lines of kinds "hidden" and "swapped"
};

// A module chain in F000h; a record lies below it in E000h, another one
// inside a stored module of the chain (listed as part of that module), a
// third one right behind the chain's last module. A header with plausible
// sizes and no stream in front of it names nothing.
HidingImage BelowTheChain()
{
    ImageBuilder image(0x20000);
    const Bytes below = RecordOf(CodeLikeData(0x1800, 11), true);
    const Bytes inside = RecordOf(CodeLikeData(0x800, 12));
    const Bytes behind = RecordOf(CodeLikeData(0x900, 13));
    Bytes stored = CodeLikeData(0x100, 14);
    stored.insert(stored.end(), inside.begin(), inside.end());
    image.PutVersionRecord(0xFFFEA, "AMIBIOSC0627", 0xF000, 0x1000);
    image.PutModuleChain(0xF1000, {{0x02, false, 0xF000, 0x8000, CodeLikeData(0x2000, 15)},
                                   {0x0C, true, 0x0000, 0x0000, stored}});
    image.PutU32(0xE7FF0, 0x400);
    image.PutU32(0xE7FF4, 0x800);
    image.Put(0xE8000, below);
    image.Put(0xF9000, behind);
    return {image.bytes, {HiddenLine(0xE8000, below), HiddenLine(0xF9000, behind)}};
}

// A segment table that names a record in E000h; one more record at
// F000:9000 and one in E000h behind the named one are named by nothing.
HidingImage BesideTheTable()
{
    ImageBuilder image(0x20000);
    const Bytes named = RecordOf(CodeLikeData(0x2000, 21));
    const Bytes unnamed = RecordOf(CodeLikeData(0x1000, 22), true);
    const Bytes behind = RecordOf(TextLikeData(0x1400, 23));
    image.PutText(0xE0000, "AMIBIOSC0123ABCD");
    image.PutU16(0xE0010, 1);
    image.PutU8(0xE0012, 0x00);
    image.PutU8(0xE0013, 0x00);
    image.PutU16(0xE0014, 0x4000);
    image.Put(0xE4000, named);
    const uint32_t behindAt = (0xE4000 + uint32_t(named.size()) + 0x20) & ~0xFu;
    image.Put(behindAt, behind);
    image.Put(0xF9000, unnamed);
    return {image.bytes, {HiddenLine(behindAt, behind), HiddenLine(0xF9000, unnamed)}};
}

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
