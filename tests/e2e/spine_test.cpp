// End-to-end runs of the program's spine: the command line, the size test,
// the failure report for files that cannot be opened, the language of the
// texts, plain images that no layout recognises, and where the target
// directory goes.
#include "support/e2e_harness.h"

using namespace e2e;

namespace {

// ---- usage ------------------------------------------------------------------

// The banner and the usage text only; nothing is touched, not even the
// directories named as arguments.
E2eRun Usage(std::vector<std::string> arguments, std::optional<std::string> lang, const std::string& usage)
{
    E2eRun run;
    run.arguments = std::move(arguments);
    run.lang = std::move(lang);
    run.out = Banner + usage;
    run.exitCode = 1;
    run.targetCheck = TargetCheck::Unchecked;
    run.entries = std::vector<std::string>{};
    return run;
}

const E2eCase UsageCases[] = {
    {"NoArguments", [] { return Usage({}, std::nullopt, UsageEn); }},
    {"ThreeArguments", [] { return Usage({"a.rom", "out", "more"}, std::nullopt, UsageEn); }},
    {"NoArgumentsGerman", [] { return Usage({}, "de_DE.UTF-8", UsageDe); }},
    {"ThreeArgumentsGerman", [] { return Usage({"a.rom", "out", "x"}, "de", UsageDe); }},
    {"FrenchIsEnglish", [] { return Usage({}, "fr_FR", UsageEn); }},
    {"CLocaleIsEnglish", [] { return Usage({}, "C", UsageEn); }},
    {"EmptyLangIsEnglish", [] { return Usage({}, "", UsageEn); }},
};

E2E_CASE_TABLE(Cases, SpineUsage, PrintsBannerAndUsageOnly, ::testing::ValuesIn(UsageCases));

// ---- images no layout recognises ---------------------------------------------

// A blank image without a target argument: the message, and nothing
// written beside the image.
E2eRun Blank(size_t size, uint8_t fill, std::optional<std::string> lang, const std::string& message)
{
    E2eRun run;
    run.inputs["blank.rom"] = Bytes(size, fill);
    run.arguments = {"blank.rom"};
    run.lang = std::move(lang);
    run.out = BannerLines() + "blank.rom \r\n" + message;
    run.exitCode = 1;
    run.targetCheck = TargetCheck::Unchecked;
    run.entries = std::vector<std::string>{"blank.rom"};
    return run;
}

const E2eCase BlankCases[] = {
    {"Zero64K", [] { return Blank(0x10000, 0x00, std::nullopt, NotABiosEn); }},
    {"Ones64K", [] { return Blank(0x10000, 0xFF, std::nullopt, NotABiosEn); }},
    {"Zero128K", [] { return Blank(0x20000, 0x00, std::nullopt, NotABiosEn); }},
    {"Ones128K", [] { return Blank(0x20000, 0xFF, std::nullopt, NotABiosEn); }},
    {"Ones128KGerman", [] { return Blank(0x20000, 0xFF, "de_DE", NotABiosDe); }},
    {"ExactlyOneMegabyte", [] { return Blank(0x100000, 0x00, std::nullopt, NotABiosEn); }},
    {"ExactlyOneMegabyteOnes", [] { return Blank(0x100000, 0xFF, std::nullopt, NotABiosEn); }},
};

E2E_CASE_TABLE(Cases, SpineBlankImage, IsNotABios, ::testing::ValuesIn(BlankCases));

// ---- the size test -----------------------------------------------------------

// The name line ends and the size follows; the target directory is
// prepared only after loading, so it is not made.
E2eRun TooLarge(size_t size, std::optional<std::string> lang, const std::string& message)
{
    E2eRun run;
    run.inputs["big.rom"] = Bytes(size, 0xFF);
    run.arguments = {"big.rom", "out"};
    run.lang = std::move(lang);
    run.out = BannerLines() + "big.rom \r\n" + message;
    run.exitCode = 1;
    run.targetCheck = TargetCheck::Absent;
    return run;
}

const E2eCase TooLargeCases[] = {
    {"OneByteOver", [] { return TooLarge(0x100001, std::nullopt, "File is to large! 1048577\r\n"); }},
    {"OneByteOverGerman",
     [] { return TooLarge(0x100001, "de_DE.UTF-8", "Die angegebene Datei ist zu lang! 1048577\r\n"); }},
    {"TwoMegabytes", [] { return TooLarge(0x200000, std::nullopt, "File is to large! 2097152\r\n"); }},
};

E2E_CASE_TABLE(Cases, SpineTooLarge, EndsTheNameLineAndGivesTheSize, ::testing::ValuesIn(TooLargeCases));

// ---- input files that cannot be opened or read ----------------------------------

// The run ends after the input's name with the failure report `code`;
// `existingFileSize` bytes stand under the name (0: no file is made).
E2eRun OpenFailure(const std::string& argument, size_t existingFileSize, int code)
{
    E2eRun run;
    if (existingFileSize) run.inputs[argument] = Bytes(existingFileSize, 0x00);
    run.arguments = {argument, "out"};
    run.out = BannerLines() + argument + " ";
    run.exitCode = code;
    run.failureReport = true;
    run.targetCheck = TargetCheck::Absent;
    return run;
}

const E2eCase OpenFailureCases[] = {
    {"MissingFile", [] { return OpenFailure("nothere.rom", 0, 2); }},
    {"MissingDirectory", [] { return OpenFailure("nodir/bios.rom", 0, 3); }},
    {"MissingNestedDirectory", [] { return OpenFailure("no/such/dir/bios.rom", 0, 3); }},
    // The 128-byte part header is read before the file is known to be
    // a plain image, so a file shorter than that is a short read.
    {"ShorterThanPartHeader", [] { return OpenFailure("tiny.rom", 100, 100); }},
    {"OneByteShortOfHeader", [] { return OpenFailure("tiny.rom", 127, 100); }},
    {"EmptyFileIsAShortRead",
     [] {
         E2eRun run = OpenFailure("empty.rom", 0, 100);
         run.inputs["empty.rom"] = Bytes{};
         run.arguments = {"empty.rom"};
         run.targetCheck = TargetCheck::Unchecked;
         return run;
     }},
    {"GermanLanguageDoesNotChangeTheReport",
     [] {
         E2eRun run = OpenFailure("fehlt.rom", 0, 2);
         run.arguments = {"fehlt.rom"};
         run.lang = "de_DE";
         run.targetCheck = TargetCheck::Unchecked;
         return run;
     }},
};

E2E_CASE_TABLE(Cases, SpineOpenFailure, ReportsTheRuntimeError, ::testing::ValuesIn(OpenFailureCases));

// ---- the target directory ----------------------------------------------------

// A 128 KiB image that starts with an option ROM and is otherwise blank: the
// last-resort scan writes the block as <address>.dec into the target
// directory and then finds nothing more.
E2eRun OptionRomRun(const std::string& input, std::vector<std::string> arguments, size_t size = 0x20000,
                      uint8_t fill = 0xFF, uint32_t address = 0xE0000)
{
    E2eRun run;
    run.inputs[input] = BlankData(size, fill, true);
    run.arguments = std::move(arguments);
    run.out = BannerLines() + run.arguments[0] + " \r\n" + OptionRomLine(address) + NotABiosEn;
    run.exitCode = 1;
    run.files = {{Hex(address, 8) + ".dec", OptionRomBlock()}};
    return run;
}

// The image bios.rom in the directory "work", which the run starts in,
// with `existing` directories made below it; `argument` "-" gives no second
// argument. The files go into `expected` (relative to "work"), or where the
// Windows program puts them, when that differs: there "\\" separates
// directories and a name's final "." is dropped.
E2eRun InTarget(std::vector<std::string> existing, const std::string& argument, const std::string& expected,
                const char* windowsDirectory = nullptr)
{
    std::vector<std::string> arguments = {"bios.rom"};
    if (argument != "-") arguments.push_back(argument);
    E2eRun run = OptionRomRun("work/bios.rom", arguments);
    run.workDirectory = "work";
    for (const std::string& directory : existing) run.directories.push_back("work/" + directory);
    run.target = TestsProgramWithDrives() && windowsDirectory ? windowsDirectory : expected;
    if (run.target.empty()) {
        run.target = ".";
        run.files["bios.rom"] = run.inputs["work/bios.rom"];
    }
    return run;
}

const E2eCase TargetCases[] = {
    {"NoneIsCurrentDirectory", [] { return InTarget({}, "-", ""); }},
    {"Relative", [] { return InTarget({}, "out", "out"); }},
    {"TrailingSeparator", [] { return InTarget({}, "out/", "out"); }},
    {"Existing", [] { return InTarget({"out"}, "out", "out"); }},
    {"ExistingWithSeparator", [] { return InTarget({"out"}, "out/", "out"); }},
    {"NestedMissingParents", [] { return InTarget({}, "a/b/c", "a/b/c"); }},
    {"OneLevelBelowExisting", [] { return InTarget({"a"}, "a/b/c/", "a/b/c"); }},
    {"DotComponents", [] { return InTarget({"a"}, "./a/../b", "b"); }},
    {"Dot", [] { return InTarget({}, ".", ""); }},
    {"FinalDot", [] { return InTarget({}, "out.", "out.", "out"); }},
    {"Backslashes", [] { return InTarget({}, "a\\b\\c", "a\\b\\c", "a/b/c"); }},
    // The input named by its absolute path is printed as given; the target
    // named so is created with its parents.
    {"AbsoluteIsCreatedWithItsParents",
     [] {
         E2eRun run = OptionRomRun("bios.rom", {"bios.rom"}, 0x20000, 0x00);
         run.target = "x/y";
         run.prepare = [](const TempDir& dir, E2eRun& r) {
             r.arguments = {dir / "bios.rom", dir / "x/y"};
             r.out = BannerLines() + dir / "bios.rom" + " \r\n" + OptionRomLine(0xE0000) + NotABiosEn;
             return std::string();
         };
         return run;
     }},
    {"BlankIsCreatedEvenWhenNothingIsWritten",
     [] {
         E2eRun run;
         run.inputs["blank.rom"] = Bytes(0x10000, 0x00);
         run.arguments = {"blank.rom", "deep/er/out"};
         run.out = BannerLines() + "blank.rom \r\n" + NotABiosEn;
         run.exitCode = 1;
         run.target = "deep/er/out";
         run.entries = std::vector<std::string>{"blank.rom", "deep", "deep/er", "deep/er/out"};
         return run;
     }},
    // A plain image that is smaller than 128 KiB ends at FFFFFh as well.
    {"SmallImageEndsAtTheTop",
     [] {
         E2eRun run = OptionRomRun("small.rom", {"small.rom"}, 0x8000, 0xFF, 0xF8000);
         run.target = ".";
         run.files["small.rom"] = run.inputs["small.rom"];
         return run;
     }},
    {"FullMegabyteStartsAtZero",
     [] { return OptionRomRun("full.rom", {"full.rom", "out"}, 0x100000, 0x00, 0x00000); }},
};

E2E_CASE_TABLE(Cases, SpineTargetDirectory, ReceivesTheModuleFiles, ::testing::ValuesIn(TargetCases));

// Making the target directory never fails a run by itself: when a regular
// file stands in its way, the run ends at the first module file, right after
// the partial listing line, and the module's file is not there.
E2eRun Blocked(const std::string& argument)
{
    E2eRun run;
    run.inputs = {{"blocker", Bytes{'x'}}, {"bios.rom", BlankData(0x20000, 0xFF, true)}};
    run.arguments = {"bios.rom", argument};
    run.out = BannerLines() + "bios.rom \r\n" + ":000E0000  00200  ????:????  T=??" + std::string(16, ' ');
    run.exitCode = 3;
    run.failureReport = true;
    run.targetCheck = TargetCheck::Unchecked;
    run.kept = {{"blocker", Bytes{'x'}}};
    run.entries = std::vector<std::string>{"bios.rom", "blocker"};
    return run;
}

const E2eCase BlockedCases[] = {
    {"File", [] { return Blocked("blocker"); }},
    {"FileWithSeparator", [] { return Blocked("blocker/"); }},
    {"BelowFile", [] { return Blocked("blocker/out"); }},
    {"TwoBelowFile", [] { return Blocked("blocker/a/b/"); }},
};

E2E_CASE_TABLE(Cases, SpineTargetDirectoryBlocked, FirstModuleFileFails, ::testing::ValuesIn(BlockedCases));

}  // namespace
