// End-to-end runs of the program's spine: the command line, the size test,
// the failure report for files that cannot be opened, the language of the
// texts, plain images that no layout recognises, and where the target
// directory goes.
#include <sys/stat.h>

#include <filesystem>

#include "e2e_harness.h"

using namespace e2e;

namespace {

bool IsDirectory(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> Entries(const std::string& directory)
{
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// ---- usage ------------------------------------------------------------------

namespace {

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> lang;
    std::string usage;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class SpineUsage : public ::testing::TestWithParam<UsageCase> {};

}  // namespace

TEST_P(SpineUsage, PrintsBannerAndUsageOnly)
{
    const UsageCase& c = GetParam();
    TempDir dir;
    RunOptions options;
    options.workingDirectory = dir.path();
    options.lang = c.lang;
    const ProgramRun run = RunRompeel(c.arguments, options);
    EXPECT_EQ(run.out, Banner + c.usage);
    EXPECT_EQ(run.exitCode, 1);
    ExpectNoReport(run);
    // Nothing is touched: not even the directories named as arguments.
    EXPECT_TRUE(Entries(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpineUsage,
    ::testing::Values(
        UsageCase{"NoArguments", {}, std::nullopt, UsageEn},
        UsageCase{"ThreeArguments", {"a.rom", "out", "more"}, std::nullopt, UsageEn},
        UsageCase{"NoArgumentsGerman", {}, "de_DE.UTF-8", UsageDe},
        UsageCase{"ThreeArgumentsGerman", {"a.rom", "out", "x"}, "de", UsageDe},
        UsageCase{"FrenchIsEnglish", {}, "fr_FR", UsageEn},
        UsageCase{"CLocaleIsEnglish", {}, "C", UsageEn},
        UsageCase{"EmptyLangIsEnglish", {}, "", UsageEn}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

// ---- images no layout recognises ---------------------------------------------

namespace {

struct BlankCase {
    const char* name;
    size_t size;
    uint8_t fill;
    std::optional<std::string> lang;
    std::string message;
};

void PrintTo(const BlankCase& c, std::ostream* os) { *os << c.name; }

class SpineBlankImage : public ::testing::TestWithParam<BlankCase> {};

}  // namespace

TEST_P(SpineBlankImage, IsNotABios)
{
    const BlankCase& c = GetParam();
    TempDir dir;
    WriteFileBytes(dir / "blank.rom", Bytes(c.size, c.fill));
    RunOptions options;
    options.workingDirectory = dir.path();
    options.lang = c.lang;
    const ProgramRun run = RunRompeel({"blank.rom"}, options);
    EXPECT_EQ(run.out, Banner + "\r\n" + "blank.rom \r\n" + c.message);
    EXPECT_EQ(run.exitCode, 1);
    ExpectNoReport(run);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"blank.rom"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpineBlankImage,
    ::testing::Values(
        BlankCase{"Zero64K", 0x10000, 0x00, std::nullopt, NotABiosEn},
        BlankCase{"Ones64K", 0x10000, 0xFF, std::nullopt, NotABiosEn},
        BlankCase{"Zero128K", 0x20000, 0x00, std::nullopt, NotABiosEn},
        BlankCase{"Ones128K", 0x20000, 0xFF, std::nullopt, NotABiosEn},
        BlankCase{"Ones128KGerman", 0x20000, 0xFF, "de_DE", NotABiosDe},
        BlankCase{"ExactlyOneMegabyte", 0x100000, 0x00, std::nullopt, NotABiosEn},
        BlankCase{"ExactlyOneMegabyteOnes", 0x100000, 0xFF, std::nullopt, NotABiosEn}),
    [](const ::testing::TestParamInfo<BlankCase>& info) { return info.param.name; });

// ---- the size test -----------------------------------------------------------

namespace {

struct TooLargeCase {
    const char* name;
    size_t size;
    std::optional<std::string> lang;
    std::string message;
};

void PrintTo(const TooLargeCase& c, std::ostream* os) { *os << c.name; }

class SpineTooLarge : public ::testing::TestWithParam<TooLargeCase> {};

}  // namespace

TEST_P(SpineTooLarge, EndsTheNameLineAndGivesTheSize)
{
    const TooLargeCase& c = GetParam();
    TempDir dir;
    WriteFileBytes(dir / "big.rom", Bytes(c.size, 0xFF));
    RunOptions options;
    options.workingDirectory = dir.path();
    options.lang = c.lang;
    const ProgramRun run = RunRompeel({"big.rom", "out"}, options);
    EXPECT_EQ(run.out, Banner + "\r\n" + "big.rom \r\n" + c.message);
    EXPECT_EQ(run.exitCode, 1);
    ExpectNoReport(run);
    // The target directory is prepared only after loading.
    EXPECT_FALSE(FileExists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpineTooLarge,
    ::testing::Values(
        TooLargeCase{"OneByteOver", 0x100001, std::nullopt, "File is to large! 1048577\r\n"},
        TooLargeCase{"OneByteOverGerman", 0x100001, "de_DE.UTF-8",
                     "Die angegebene Datei ist zu lang! 1048577\r\n"},
        TooLargeCase{"TwoMegabytes", 0x200000, std::nullopt, "File is to large! 2097152\r\n"}),
    [](const ::testing::TestParamInfo<TooLargeCase>& info) { return info.param.name; });

// ---- input files that cannot be opened or read ----------------------------------

namespace {

struct OpenFailureCase {
    const char* name;
    std::string argument;
    size_t existingFileSize;  // 0: no file is made
    int code;
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

class SpineOpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

}  // namespace

TEST_P(SpineOpenFailure, ReportsTheRuntimeError)
{
    const OpenFailureCase& c = GetParam();
    TempDir dir;
    if (c.existingFileSize) WriteFileBytes(dir / c.argument, Bytes(c.existingFileSize, 0x00));
    RunOptions options;
    options.workingDirectory = dir.path();
    const ProgramRun run = RunRompeel({c.argument, "out"}, options);
    EXPECT_EQ(run.out, Banner + "\r\n" + c.argument + " ");
    ExpectFailureReport(run, c.code);
    EXPECT_FALSE(FileExists(dir / "out"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpineOpenFailure,
    ::testing::Values(
        OpenFailureCase{"MissingFile", "nothere.rom", 0, 2},
        OpenFailureCase{"MissingDirectory", "nodir/bios.rom", 0, 3},
        OpenFailureCase{"MissingNestedDirectory", "no/such/dir/bios.rom", 0, 3},
        // The 128-byte part header is read before the file is known to be
        // a plain image, so a file shorter than that is a short read.
        OpenFailureCase{"ShorterThanPartHeader", "tiny.rom", 100, 100},
        OpenFailureCase{"OneByteShortOfHeader", "tiny.rom", 127, 100}),
    [](const ::testing::TestParamInfo<OpenFailureCase>& info) { return info.param.name; });

TEST(SpineInputFailure, EmptyFileIsAShortRead)
{
    TempDir dir;
    WriteFileBytes(dir / "empty.rom", Bytes{});
    RunOptions options;
    options.workingDirectory = dir.path();
    const ProgramRun run = RunRompeel({"empty.rom"}, options);
    EXPECT_EQ(run.out, Banner + "\r\n" + "empty.rom ");
    ExpectFailureReport(run, 100);
}

TEST(SpineInputFailure, GermanLanguageDoesNotChangeTheReport)
{
    TempDir dir;
    RunOptions options;
    options.workingDirectory = dir.path();
    options.lang = "de_DE";
    const ProgramRun run = RunRompeel({"fehlt.rom"}, options);
    EXPECT_EQ(run.out, Banner + "\r\n" + "fehlt.rom ");
    ExpectFailureReport(run, 2);
}

// ---- the target directory ----------------------------------------------------

// A 128 KiB image that starts with an option ROM and is otherwise blank: the
// last-resort scan writes the block as 000E0000.dec into the target
// directory and then finds nothing more.
namespace {

struct TargetCase {
    const char* name;
    std::vector<std::string> existingDirectories;  // below the working dir
    std::string argument;                          // "-" : no second argument
    std::string expectedDirectory;                 // relative to the working dir
    // Where the Windows program puts the files instead, when that differs:
    // there "\\" separates directories and a name's final "." is dropped.
    const char* windowsDirectory = nullptr;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class SpineTargetDirectory : public ::testing::TestWithParam<TargetCase> {};

}  // namespace

TEST_P(SpineTargetDirectory, ReceivesTheModuleFiles)
{
    const TargetCase& c = GetParam();
    TempDir dir;
    const std::string work = dir / "work";
    std::filesystem::create_directory(work);
    for (const std::string& existing : c.existingDirectories)
        std::filesystem::create_directories(work + "/" + existing);
    const Bytes image = BlankData(0x20000, 0xFF, true);
    WriteFileBytes(work + "/bios.rom", image);

    std::vector<std::string> arguments = {"bios.rom"};
    if (c.argument != "-") arguments.push_back(c.argument);
    RunOptions options;
    options.workingDirectory = work;
    const ProgramRun run = RunRompeel(arguments, options);

    EXPECT_EQ(run.out, Banner + "\r\n" + "bios.rom \r\n" + OptionRomLine(0xE0000) + NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
    ExpectNoReport(run);
    const std::string expected =
        TestsWindowsProgram() && c.windowsDirectory ? c.windowsDirectory : c.expectedDirectory;
    const std::string target = expected.empty() ? work : work + "/" + expected;
    ASSERT_TRUE(IsDirectory(target));
    const std::string written = target + "/000E0000.dec";
    ASSERT_TRUE(FileExists(written));
    EXPECT_EQ(ReadFileBytes(written), OptionRomBlock());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpineTargetDirectory,
    ::testing::Values(
        TargetCase{"NoneIsCurrentDirectory", {}, "-", ""},
        TargetCase{"Relative", {}, "out", "out"},
        TargetCase{"TrailingSeparator", {}, "out/", "out"},
        TargetCase{"Existing", {"out"}, "out", "out"},
        TargetCase{"ExistingWithSeparator", {"out"}, "out/", "out"},
        TargetCase{"NestedMissingParents", {}, "a/b/c", "a/b/c"},
        TargetCase{"OneLevelBelowExisting", {"a"}, "a/b/c/", "a/b/c"},
        TargetCase{"DotComponents", {"a"}, "./a/../b", "b"},
        TargetCase{"Dot", {}, ".", ""},
        TargetCase{"FinalDot", {}, "out.", "out.", "out"},
        TargetCase{"Backslashes", {}, "a\\b\\c", "a\\b\\c", "a/b/c"}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return info.param.name; });

TEST(SpineTargetDirectoryAbsolute, IsCreatedWithItsParents)
{
    TempDir dir;
    const Bytes image = BlankData(0x20000, 0x00, true);
    WriteFileBytes(dir / "bios.rom", image);
    const std::string target = dir / "x/y";
    RunOptions options;
    options.workingDirectory = dir.path();
    // The input named by its absolute path is printed as given.
    const ProgramRun run = RunRompeel({dir / "bios.rom", target}, options);
    EXPECT_EQ(run.out, Banner + "\r\n" + dir / "bios.rom" + " \r\n" + OptionRomLine(0xE0000) +
                           NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(target + "/000E0000.dec"), OptionRomBlock());
}

TEST(SpineTargetDirectoryBlank, IsCreatedEvenWhenNothingIsWritten)
{
    TempDir dir;
    WriteFileBytes(dir / "blank.rom", Bytes(0x10000, 0x00));
    RunOptions options;
    options.workingDirectory = dir.path();
    const ProgramRun run = RunRompeel({"blank.rom", "deep/er/out"}, options);
    EXPECT_EQ(run.out, Banner + "\r\n" + "blank.rom \r\n" + NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(IsDirectory(dir / "deep/er/out"));
    EXPECT_TRUE(Entries(dir / "deep/er/out").empty());
}

// A plain image that is smaller than 128 KiB ends at FFFFFh as well.
TEST(SpinePlainImage, SmallImageEndsAtTheTop)
{
    TempDir dir;
    WriteFileBytes(dir / "small.rom", BlankData(0x8000, 0xFF, true));
    RunOptions options;
    options.workingDirectory = dir.path();
    const ProgramRun run = RunRompeel({"small.rom"}, options);
    EXPECT_EQ(run.out, Banner + "\r\n" + "small.rom \r\n" + OptionRomLine(0xF8000) + NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(dir / "000F8000.dec"), OptionRomBlock());
}

TEST(SpinePlainImage, FullMegabyteStartsAtZero)
{
    TempDir dir;
    WriteFileBytes(dir / "full.rom", BlankData(0x100000, 0x00, true));
    RunOptions options;
    options.workingDirectory = dir.path();
    const ProgramRun run = RunRompeel({"full.rom", "out"}, options);
    EXPECT_EQ(run.out, Banner + "\r\n" + "full.rom \r\n" + OptionRomLine(0x0) + NotABiosEn);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(dir / "out/00000000.dec"), OptionRomBlock());
}

// Making the target directory never fails a run by itself: when a regular
// file stands in its way, the run ends at the first module file, right after
// the partial listing line, and the module's file is not there.
TEST(SpineTargetDirectoryBlocked, FirstModuleFileFails)
{
    const std::string partialLine = ":000E0000  00200  ????:????  T=??" + std::string(16, ' ');
    for (const std::string argument : {"blocker", "blocker/", "blocker/out", "blocker/a/b/"}) {
        SCOPED_TRACE(argument);
        TempDir dir;
        WriteFileBytes(dir / "blocker", Bytes{'x'});
        WriteFileBytes(dir / "bios.rom", BlankData(0x20000, 0xFF, true));
        RunOptions options;
        options.workingDirectory = dir.path();
        const ProgramRun run = RunRompeel({"bios.rom", argument}, options);
        EXPECT_EQ(run.out, Banner + "\r\n" + "bios.rom \r\n" + partialLine);
        ExpectFailureReport(run, 3);
        EXPECT_EQ(ReadFileBytes(dir / "blocker"), Bytes{'x'});
        EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"bios.rom", "blocker"}));
    }
}
