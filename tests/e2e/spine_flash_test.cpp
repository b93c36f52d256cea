// End-to-end runs that load flash images: part files with the 128-byte
// "FLASH" header, the address prompt and its answers, chains of part files,
// the boot block part, and the failures on the way.
//
// The parts hold blank data, which no layout recognises, so every run ends
// with the "not a BIOS" message after loading. Where the place of a part
// matters, the part begins with an option ROM block: the last-resort scan
// starts at the lowest loaded address and lists the block there.
#include <filesystem>

#include "runtime/runtime_posix.h"
#include "spine_helpers.h"

using namespace spine;

namespace {

struct Files {
    std::vector<std::pair<std::string, Bytes>> files;  // relative to the root
};

ProgramRun RunIn(const TempDir& dir, const std::string& work, const Files& files,
                 const std::vector<std::string>& arguments, const std::string& input,
                 std::optional<std::string> lang = std::nullopt)
{
    for (const auto& [name, bytes] : files.files) {
        const std::filesystem::path path = dir.path() + "/" + name;
        std::filesystem::create_directories(path.parent_path());
        WriteFileBytes(path.string(), bytes);
    }
    RunOptions options;
    options.workingDirectory = work.empty() ? dir.path() : dir.path() + "/" + work;
    std::filesystem::create_directories(options.workingDirectory);
    options.standardInput = input;
    options.lang = lang;
    return RunRompeel(arguments, options);
}

FlashPart OneFilePart(bool withOptionRom)
{
    FlashPart part;
    part.chainSize = 0x20000;
    part.partOffset = 0;
    part.lastPartFlag = 0xFF;
    part.data = BlankData(0x20000, 0xFF, withOptionRom);
    return part;
}

}  // namespace

// ---- one part file, answers at the prompt ------------------------------------

namespace {

struct AnswerCase {
    const char* name;
    std::string input;
    int prompts;              // how often the prompt is shown
    uint32_t placedAt;        // where the part (and its option ROM) lands
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class SpinePromptAnswer : public ::testing::TestWithParam<AnswerCase> {};

}  // namespace

TEST_P(SpinePromptAnswer, PlacesThePart)
{
    const AnswerCase& c = GetParam();
    TempDir dir;
    const ProgramRun run = RunIn(dir, "", {{{"flash.bin", FlashPartFile(OneFilePart(true))}}},
                                 {"flash.bin", "out"}, c.input);
    std::string prompts;
    for (int i = 0; i < c.prompts; ++i) prompts += Prompt(0xE0000);
    // No line end after the last part: the next text starts after the "\r".
    EXPECT_EQ(run.out, Banner + "\r\n" + "flash.bin " + prompts + OptionRomLine(c.placedAt) +
                           NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
    ExpectNoReport(run);
    EXPECT_EQ(ReadFileBytes(dir / ("out/" + Hex(c.placedAt, 8) + ".dec")), OptionRomBlock());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpinePromptAnswer,
    ::testing::Values(
        AnswerCase{"EndOfInputTakesProposal", "", 1, 0xE0000},
        AnswerCase{"EmptyLineTakesProposal", "\n", 1, 0xE0000},
        AnswerCase{"EmptyCrLfLineTakesProposal", "\r\n", 1, 0xE0000},
        AnswerCase{"EndOfFileByteTakesProposal", "\x1A" "$D0000\n", 1, 0xE0000},
        AnswerCase{"HexAnswer", "$D0000\n", 1, 0xD0000},
        AnswerCase{"HexAnswerLowerCase", "$d0000\n", 1, 0xD0000},
        AnswerCase{"HexAnswerCrLf", "$D0000\r\n", 1, 0xD0000},
        AnswerCase{"HexAnswerWithoutLineEnd", "$D0000", 1, 0xD0000},
        AnswerCase{"DecimalAnswer", "851968\n", 1, 0xD0000},
        AnswerCase{"LeadingBlanksAndSign", "  +$C0000\n", 1, 0xC0000},
        AnswerCase{"HexWithoutDollarRepeats", "D0000\n", 2, 0xE0000},
        AnswerCase{"BadThenGood", "D0000\r\n$D0000\r\n", 2, 0xD0000},
        AnswerCase{"TrailingBlankRepeats", "$D0000 \n851968\n", 2, 0xD0000},
        AnswerCase{"DollarAloneRepeats", "$\n-\n\n", 3, 0xE0000},
        AnswerCase{"TooLargeRepeats", "4294967296\n$100000000\n$C0000\n", 3, 0xC0000},
        AnswerCase{"EndOfFileByteAfterBadAnswer", "xyz\n\x1A", 2, 0xE0000}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

// The loader takes any accepted address. The program keeps every byte it
// loads inside the 1 MiB image: a part that reaches past FFFFFh keeps only
// the bytes that fall inside, and bytes of a part placed below 0 are dropped.
TEST(SpineFlashLoad, PartRunningPastTheTopIsCut)
{
    TempDir dir;
    const ProgramRun run = RunIn(dir, "", {{{"flash.bin", FlashPartFile(OneFilePart(true))}}},
                                 {"flash.bin", "out"}, "$F8000\n");
    EXPECT_EQ(run.out, Banner + "\r\n" + "flash.bin " + Prompt(0xE0000) + OptionRomLine(0xF8000) +
                           NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
    ExpectNoReport(run);
}

struct OutsideCase {
    const char* name;
    std::string input;
};

TEST(SpineFlashLoad, PartOutsideTheImageIsHarmless)
{
    for (const OutsideCase& c : {OutsideCase{"BelowZero", "-65536\n"},
                                 OutsideCase{"FarBelowZero", "-$7FFFFFFF\n"},
                                 OutsideCase{"AboveTheTop", "$7FFFFFFF\n"},
                                 OutsideCase{"JustAboveTheTop", "$100000\n"}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const ProgramRun run = RunIn(dir, "", {{{"flash.bin", FlashPartFile(OneFilePart(true))}}},
                                     {"flash.bin", "out"}, c.input);
        EXPECT_EQ(run.out, Banner + "\r\n" + "flash.bin " + Prompt(0xE0000) + NotABiosEn);
        EXPECT_EQ(run.exitCode, 1);
        ExpectNoReport(run);
    }
}

TEST(SpineFlashLoad, StandardInputFromDevNullTakesEveryProposal)
{
    TempDir dir;
    WriteFileBytes(dir / "flash.bin", FlashPartFile(OneFilePart(false)));
    RunOptions options;
    options.workingDirectory = dir.path();
    options.stdinFromDevNull = true;
    const ProgramRun run = RunRompeel({"flash.bin"}, options);
    EXPECT_EQ(run.out, Banner + "\r\n" + "flash.bin " + Prompt(0xE0000) + NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
    ExpectNoReport(run);
}

TEST(SpineFlashLoad, GermanRunKeepsThePrompt)
{
    TempDir dir;
    const ProgramRun run = RunIn(dir, "", {{{"flash.bin", FlashPartFile(OneFilePart(false))}}},
                                 {"flash.bin"}, "", "de_DE.UTF-8");
    EXPECT_EQ(run.out, Banner + "\r\n" + "flash.bin " + Prompt(0xE0000) + NotABiosDe);
    EXPECT_EQ(run.exitCode, 1);
}

// The part data are the last part-length bytes of the file, whatever lies
// between the header and them.
TEST(SpineFlashLoad, PartDataAreTheEndOfTheFile)
{
    FlashPart part = OneFilePart(false);
    part.chainSize = 0x10000;
    part.data = BlankData(0x10000, 0x00, true);
    part.gap = 0x1234;
    TempDir dir;
    const ProgramRun run = RunIn(dir, "", {{{"f.bin", FlashPartFile(part)}}}, {"f.bin"}, "");
    EXPECT_EQ(run.out, Banner + "\r\n" + "f.bin " + Prompt(0xF0000) + OptionRomLine(0xF0000) +
                           NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
}

// ---- chains of part files --------------------------------------------------------

TEST(SpineFlashLoad, TwoPartChainNamesTheNextFile)
{
    // Chain of 20000h bytes: the first file holds the upper half, the second
    // the lower one, which begins with the option ROM.
    FlashPart upper;
    upper.chainSize = 0x20000;
    upper.partOffset = 0x10000;
    upper.lastPartFlag = 0x00;
    upper.nextName = "part2.bin";
    upper.data = BlankData(0x10000, 0xFF);
    FlashPart lower;
    lower.chainSize = 0x55555;  // not read: the chain has started
    lower.partOffset = 0;
    lower.lastPartFlag = 0xFF;
    lower.nextName = "ignored.bin";
    lower.data = BlankData(0x10000, 0xFF, true);
    TempDir dir;
    const ProgramRun run =
        RunIn(dir, "", {{{"roms/part1.bin", FlashPartFile(upper)}, {"roms/part2.bin", FlashPartFile(lower)}}},
              {"roms/part1.bin", "out"}, "");
    // The next file is looked for in the first file's directory.
    EXPECT_EQ(run.out, Banner + "\r\n" + "roms/part1.bin " + Prompt(0xF0000) + "roms/part2.bin " +
                           Prompt(0xE0000) + OptionRomLine(0xE0000) + NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
    ExpectNoReport(run);
    EXPECT_EQ(ReadFileBytes(dir / "out/000E0000.dec"), OptionRomBlock());
}

TEST(SpineFlashLoad, AnswersApplyToEachPartInTurn)
{
    FlashPart first;
    first.chainSize = 0x30000;
    first.partOffset = 0x20000;
    first.lastPartFlag = 0x01;
    first.nextName = "b.bin";
    first.data = BlankData(0x10000, 0x00);
    FlashPart second = first;
    second.partOffset = 0x10000;
    second.nextName = "c.bin";
    FlashPart third = first;
    third.partOffset = 0;
    third.lastPartFlag = 0xFF;
    third.nextName = "";
    third.data = BlankData(0x10000, 0x00, true);
    TempDir dir;
    // Chain base D0000h: proposals F0000h, E0000h, D0000h. The third part is
    // moved down to C0000h, which becomes the lowest loaded address.
    const ProgramRun run = RunIn(
        dir, "",
        {{{"a.bin", FlashPartFile(first)}, {"b.bin", FlashPartFile(second)}, {"c.bin", FlashPartFile(third)}}},
        {"a.bin"}, "\nbad\n\n$C0000\n");
    EXPECT_EQ(run.out, Banner + "\r\n" + "a.bin " + Prompt(0xF0000) + "b.bin " + Prompt(0xE0000) +
                           Prompt(0xE0000) + "c.bin " + Prompt(0xD0000) + OptionRomLine(0xC0000) +
                           NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(dir / "000C0000.dec"), OptionRomBlock());
}

TEST(SpineFlashLoad, NextNameMatchesWithoutRegardToCase)
{
    FlashPart upper;
    upper.chainSize = 0x20000;
    upper.partOffset = 0x10000;
    upper.lastPartFlag = 0x00;
    upper.nextName = "PART2.BIN";
    upper.data = BlankData(0x10000, 0xFF);
    FlashPart lower = OneFilePart(true);
    lower.data = BlankData(0x10000, 0xFF, true);
    TempDir dir;
    const ProgramRun run = RunIn(
        dir, "", {{{"PART1.BIN", FlashPartFile(upper)}, {"part2.bin", FlashPartFile(lower)}}},
        {"PART1.BIN"}, "");
    EXPECT_EQ(run.out, Banner + "\r\n" + "PART1.BIN " + Prompt(0xF0000) + "PART2.BIN " +
                           Prompt(0xE0000) + OptionRomLine(0xE0000) + NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
    ExpectNoReport(run);
}

TEST(SpineFlashLoad, NextNameOfFullFieldWithoutZeroByte)
{
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // 32 bytes
    ASSERT_EQ(name.size(), 32u);
    FlashPart upper;
    upper.chainSize = 0x20000;
    upper.partOffset = 0x10000;
    upper.lastPartFlag = 0x00;
    upper.nextName = name;
    upper.data = BlankData(0x10000, 0x00);
    FlashPart lower = OneFilePart(false);
    lower.data = BlankData(0x10000, 0x00);
    TempDir dir;
    const ProgramRun run = RunIn(
        dir, "", {{{"p1.bin", FlashPartFile(upper)}, {name, FlashPartFile(lower)}}}, {"p1.bin"}, "");
    EXPECT_EQ(run.out, Banner + "\r\n" + "p1.bin " + Prompt(0xF0000) + name + " " +
                           Prompt(0xE0000) + NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
    ExpectNoReport(run);
}

// ---- the boot block part ------------------------------------------------------

TEST(SpineFlashLoad, BootBlockIsFollowedByTheBioFile)
{
    // The boot block part ends its chain with flag FFh, but the load goes on
    // with <base name>.BIO from the first file's directory. That second
    // chain starts at F0000h - 18000h = D8000h, aligned down to D0000h.
    FlashPart boot;
    boot.chainSize = 0x10000;
    boot.title = "Boot Block";
    boot.partOffset = 0;
    boot.lastPartFlag = 0xFF;
    boot.nextName = "unused.bin";
    boot.data = BlankData(0x10000, 0xFF);
    FlashPart main;
    main.chainSize = 0x18000;
    main.title = "BIOS";
    main.partOffset = 0;
    main.lastPartFlag = 0xFF;
    main.data = BlankData(0x10000, 0xFF, true);
    TempDir dir;
    const ProgramRun run = RunIn(
        dir, "", {{{"set/amiboot.rom", FlashPartFile(boot)}, {"set/amiboot.BIO", FlashPartFile(main)}}},
        {"set/amiboot.rom", "out"}, "");
    EXPECT_EQ(run.out, Banner + "\r\n" + "set/amiboot.rom " + Prompt(0xF0000) + "set/amiboot.BIO " +
                           Prompt(0xD0000) + OptionRomLine(0xD0000) + NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
    ExpectNoReport(run);
}

TEST(SpineFlashLoad, BootBlockTitleMustBeExact)
{
    // "Boot Block2" is an ordinary title: flag FFh ends the load.
    FlashPart part = OneFilePart(false);
    part.title = "Boot Block2";
    part.nextName = "x.bin";
    TempDir dir;
    const ProgramRun run = RunIn(dir, "", {{{"bb.rom", FlashPartFile(part)}}}, {"bb.rom"}, "");
    EXPECT_EQ(run.out, Banner + "\r\n" + "bb.rom " + Prompt(0xE0000) + NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
}

TEST(SpineFlashLoad, BootBlockWithoutLastFlagFollowsItsNextName)
{
    FlashPart boot;
    boot.chainSize = 0x20000;
    boot.title = "Boot Block";
    boot.partOffset = 0x10000;
    boot.lastPartFlag = 0x00;
    boot.nextName = "rest.bin";
    boot.data = BlankData(0x10000, 0xFF);
    FlashPart rest = OneFilePart(false);
    rest.data = BlankData(0x10000, 0xFF);
    TempDir dir;
    const ProgramRun run = RunIn(
        dir, "", {{{"bb.rom", FlashPartFile(boot)}, {"rest.bin", FlashPartFile(rest)}}}, {"bb.rom"}, "");
    EXPECT_EQ(run.out, Banner + "\r\n" + "bb.rom " + Prompt(0xF0000) + "rest.bin " +
                           Prompt(0xE0000) + NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
}

TEST(SpineFlashLoad, BootBlockRuleAppliesOncePerRun)
{
    // A .BIO file whose own part is again a last "Boot Block" would reopen
    // itself without end; the second time the flag ends the load.
    FlashPart boot;
    boot.chainSize = 0x10000;
    boot.title = "Boot Block";
    boot.partOffset = 0;
    boot.lastPartFlag = 0xFF;
    boot.data = BlankData(0x10000, 0xFF);
    FlashPart again = boot;
    again.chainSize = 0x10000;
    TempDir dir;
    const ProgramRun run = RunIn(
        dir, "", {{{"loop.rom", FlashPartFile(boot)}, {"loop.BIO", FlashPartFile(again)}}}, {"loop.rom"}, "");
    EXPECT_EQ(run.out, Banner + "\r\n" + "loop.rom " + Prompt(0xF0000) + "loop.BIO " +
                           Prompt(0xE0000) + NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
    ExpectNoReport(run);
}

TEST(SpineFlashLoad, PartNamingAFileAlreadyLoadedEndsTheLoad)
{
    // Parts that name each other (or themselves) would be loaded round and
    // round; a name already loaded ends the load like a last part.
    FlashPart first;
    first.chainSize = 0x20000;
    first.partOffset = 0x10000;
    first.lastPartFlag = 0x00;
    first.nextName = "B.BIN";
    first.data = BlankData(0x10000, 0xFF);
    FlashPart second = first;
    second.partOffset = 0;
    second.nextName = "A.bin";  // the first file, in other letter case
    second.data = BlankData(0x10000, 0xFF, true);
    FlashPart self = first;
    self.nextName = "self.bin";
    struct Case { Files files; std::string start; std::string out; };
    const Case cases[] = {
        {{{{"a.bin", FlashPartFile(first)}, {"b.bin", FlashPartFile(second)}}}, "a.bin",
         "a.bin " + Prompt(0xF0000) + "B.BIN " + Prompt(0xE0000) + OptionRomLine(0xE0000) + NotABiosEn},
        {{{{"self.bin", FlashPartFile(self)}}}, "self.bin", "self.bin " + Prompt(0xF0000) + NotABiosEn},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const ProgramRun run = RunIn(dir, "", c.files, {c.start, "out"}, "");
        EXPECT_EQ(run.out, Banner + "\r\n" + c.out) << c.start;
        EXPECT_EQ(run.exitCode, 1) << c.start;
        ExpectNoReport(run);
    }
}

TEST(SpineFlashLoad, MissingBioFile)
{
    FlashPart boot = OneFilePart(false);
    boot.title = "Boot Block";
    TempDir dir;
    const ProgramRun run = RunIn(dir, "", {{{"bios.rom", FlashPartFile(boot)}}}, {"bios.rom", "out"}, "");
    EXPECT_EQ(run.out, Banner + "\r\n" + "bios.rom " + Prompt(0xE0000) + "bios.BIO ");
    ExpectFailureReport(run, 2);
    EXPECT_FALSE(FileExists(dir / "out"));
}

// ---- failures while loading parts ----------------------------------------------

TEST(SpineFlashLoad, PartLongerThanItsFileIsANegativeSeek)
{
    FlashPart part = OneFilePart(false);
    part.data = BlankData(0x10000, 0xFF);
    part.declaredLength = 0x20000;  // more than the file holds
    TempDir dir;
    const ProgramRun run = RunIn(dir, "", {{{"long.bin", FlashPartFile(part)}}}, {"long.bin"}, "");
    // The position is set before the prompt: nothing but the name is printed.
    EXPECT_EQ(run.out, Banner + "\r\n" + "long.bin ");
    ExpectFailureReport(run, 131);
}

TEST(SpineFlashLoad, FollowingPartShorterThanItsHeader)
{
    FlashPart upper;
    upper.chainSize = 0x20000;
    upper.partOffset = 0x10000;
    upper.lastPartFlag = 0x00;
    upper.nextName = "short.bin";
    upper.data = BlankData(0x10000, 0xFF);
    TempDir dir;
    const ProgramRun run = RunIn(
        dir, "", {{{"p1.bin", FlashPartFile(upper)}, {"short.bin", Bytes(100, 0x00)}}}, {"p1.bin", "out"}, "");
    EXPECT_EQ(run.out, Banner + "\r\n" + "p1.bin " + Prompt(0xF0000) + "short.bin ");
    ExpectFailureReport(run, 100);
    EXPECT_FALSE(FileExists(dir / "out"));
}

// The next file name comes from the ROM file: it may only name a file in the
// first file's own directory. Names with a separator or ".." are refused
// like a missing file, even where such a file exists.
namespace {

struct NextNameCase {
    const char* name;
    std::string nextName;
    std::string existing;  // a valid last part is put there (relative to root)
};

void PrintTo(const NextNameCase& c, std::ostream* os) { *os << c.name; }

class SpineRefusedNextName : public ::testing::TestWithParam<NextNameCase> {};

}  // namespace

TEST_P(SpineRefusedNextName, EndsLikeAMissingFile)
{
    const NextNameCase& c = GetParam();
    FlashPart upper;
    upper.chainSize = 0x20000;
    upper.partOffset = 0x10000;
    upper.lastPartFlag = 0x00;
    upper.nextName = c.nextName;
    upper.data = BlankData(0x10000, 0xFF);
    FlashPart lower = OneFilePart(false);
    lower.data = BlankData(0x10000, 0xFF);
    Files files{{{"work/p1.bin", FlashPartFile(upper)}}};
    if (!c.existing.empty()) files.files.push_back({c.existing, FlashPartFile(lower)});
    TempDir dir;
    const ProgramRun run = RunIn(dir, "work", files, {"p1.bin", "out"}, "");
    EXPECT_EQ(run.out, Banner + "\r\n" + "p1.bin " + Prompt(0xF0000) + c.nextName + " ");
    ExpectFailureReport(run, 2);
    EXPECT_FALSE(FileExists(dir / "work/out"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpineRefusedNextName,
    ::testing::Values(
        NextNameCase{"ParentDirectory", "../p2.bin", "p2.bin"},
        NextNameCase{"SubDirectory", "sub/p2.bin", "work/sub/p2.bin"},
        NextNameCase{"Backslash", "sub\\p2.bin", "work/sub\\p2.bin"},
        NextNameCase{"DotDotAlone", "..", ""},
        NextNameCase{"AbsolutePath", "/etc/passwd", ""},
        NextNameCase{"EmptyName", "", ""}),
    [](const ::testing::TestParamInfo<NextNameCase>& info) { return info.param.name; });

TEST(SpineFlashLoad, EmptyNextNameBesideADirectoryEndsLikeAMissingFile)
{
    // With a directory in the first argument, an empty name would name that
    // directory itself.
    FlashPart upper;
    upper.chainSize = 0x20000;
    upper.partOffset = 0x10000;
    upper.lastPartFlag = 0x00;
    upper.data = BlankData(0x10000, 0xFF);
    TempDir dir;
    const ProgramRun run = RunIn(dir, "", {{{"roms/p1.bin", FlashPartFile(upper)}}}, {"roms/p1.bin", "out"}, "");
    EXPECT_EQ(run.out, Banner + "\r\n" + "roms/p1.bin " + Prompt(0xF0000) + "roms/ ");
    ExpectFailureReport(run, 2);
}

// ---- several runs in one process (tests and fuzzers) ---------------------------

namespace {

// The descriptors the process holds open; -1 where the system does not
// list them.
int OpenDescriptorCount()
{
    if (!std::filesystem::exists("/proc/self/fd")) return -1;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

}  // namespace

// Each run of the program in one process starts afresh: a last part whose
// next-name field would be refused leaves no refusal behind for the first
// file of the next run, and runs that end while a file is open (a file
// shorter than the part header) leave no descriptor open behind them.
TEST(SpineFlashLoad, RunsInOneProcessStartAfresh)
{
    if (TestsOtherProgram()) GTEST_SKIP() << "runs this build's code inside the test process";
    TempDir dir;
    FlashPart last = OneFilePart(false);
    last.nextName = "../elsewhere.bin";  // flag FFh: the name is never used
    WriteFileBytes(dir / "last.bin", FlashPartFile(last));
    WriteFileBytes(dir / "plain.rom", BlankData(0x10000, 0xFF));
    WriteFileBytes(dir / "short.bin", Bytes(100, 0x00));
    const std::string out = dir / "out";

    const int descriptorsBefore = OpenDescriptorCount();
    struct Case { std::string file; int exitCode; std::string out; bool report; };
    const Case cases[] = {
        {dir / "last.bin", 1, Banner + "\r\n" + dir / "last.bin" + " " + Prompt(0xE0000) + NotABiosEn, false},
        {dir / "plain.rom", 1, Banner + "\r\n" + dir / "plain.rom" + " \r\n" + NotABiosEn, false},
        {dir / "short.bin", 100, Banner + "\r\n" + dir / "short.bin" + " ", true},
        {dir / "short.bin", 100, Banner + "\r\n" + dir / "short.bin" + " ", true},
        {dir / "plain.rom", 1, Banner + "\r\n" + dir / "plain.rom" + " \r\n" + NotABiosEn, false},
    };
    for (const Case& c : cases) {
        const InProcessResult run = RunInProcess({c.file, out}, "");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.file;
        EXPECT_EQ(run.standardOutput, c.out) << c.file;
        if (!c.report) EXPECT_EQ(run.standardError, "") << c.file;
        else EXPECT_TRUE(IsFailureReport(run.standardError, c.exitCode)) << run.standardError;
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
}
