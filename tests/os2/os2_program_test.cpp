// What the OS/2 program does differently from the others, run as the OS/2
// test program (the OS/2 runtime layer over the stand-in of its system
// calls): the language its country chooses, the existing target directory
// that the system answers as denied, and paths on drives it forms itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/e2e_harness.h"
#include "support/run_program.h"

namespace {

using e2e::Banner;
using e2e::UsageDe;
using e2e::UsageEn;

RunOptions Os2(const std::string& directory, std::vector<std::string> environment = {})
{
    RunOptions options;
    options.program = ROMPEEL_OS2_BINARY;
    options.workingDirectory = directory;
    options.environment = std::move(environment);
    return options;
}

// ---- the language: LANG, else the country DosQueryCtryInfo reports ---------

struct CountryCase {
    const char* name;
    const char* country;  // ROMPEEL_OS2_COUNTRY: a number, or "fail"
    const char* lang;     // nullptr: LANG unset
    bool german;
};

void PrintTo(const CountryCase& c, std::ostream* os) { *os << c.name; }

class Os2Country : public ::testing::TestWithParam<CountryCase> {};

TEST_P(Os2Country, ChoosesTheLanguage)
{
    TempDir dir;
    RunOptions options = Os2(dir.path(), {std::string("ROMPEEL_OS2_COUNTRY=") + GetParam().country});
    if (GetParam().lang) options.lang = GetParam().lang;
    const ProgramRun run = RunRompeel({}, options);
    EXPECT_EQ(run.out, Banner + (GetParam().german ? UsageDe : UsageEn));
    EXPECT_EQ(run.exitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Os2Country,
                         ::testing::Values(CountryCase{"Germany", "49", nullptr, true},
                                           CountryCase{"Switzerland", "41", nullptr, true},
                                           CountryCase{"Austria", "43", nullptr, true},
                                           CountryCase{"UnitedStates", "1", nullptr, false},
                                           CountryCase{"UnitedKingdom", "44", nullptr, false},
                                           CountryCase{"RequestFails", "fail", nullptr, true},      // taken as 49
                                           CountryCase{"AboveTheRange", "65536", nullptr, true},    // taken as 49
                                           CountryCase{"TopOfTheRange", "65535", nullptr, false},
                                           CountryCase{"LangFirst", "49", "EN_US", false},
                                           CountryCase{"LangGerman", "1", "de_DE", true}),
                         [](const ::testing::TestParamInfo<CountryCase>& info) { return std::string(info.param.name); });

// ---- the target directory and paths on drives ------------------------------

// An option ROM at the load base and blank behind it: the ROM is written,
// and the run ends as not a BIOS.
Bytes SampleImage()
{
    return e2e::BlankData(0x10000, 0xFF, true);
}

struct TargetCase {
    const char* name;
    const char* target;        // the second argument ("@" stands for the run directory in OS/2 form)
    const char* written;       // where the module file lands, below the run directory
    bool existing;             // the directory is there before the run
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class Os2Target : public ::testing::TestWithParam<TargetCase> {};

// The run directory as the OS/2 program sees it on drive C (mapped onto /).
std::string Os2Form(const std::string& path)
{
    std::string form = "C:" + path;
    for (char& c : form)
        if (c == '/') c = '\\';
    return form;
}

TEST_P(Os2Target, WritesWhereThePathLeads)
{
    const TargetCase& c = GetParam();
    TempDir dir;
    WriteFileBytes(dir / "rom.bin", SampleImage());
    std::filesystem::create_directories(dir / "d");
    if (c.existing) std::filesystem::create_directories(dir / c.written);
    std::string target = c.target;
    const size_t at = target.find('@');
    if (at != std::string::npos) target.replace(at, 1, Os2Form(dir.path()));
    const ProgramRun run = RunRompeel({"rom.bin", target}, Os2(dir.path(), {"ROMPEEL_OS2_DRIVES=C=/;D=" + dir / "d"}));
    EXPECT_EQ(run.exitCode, 1) << run.err;  // an option ROM alone is not a BIOS
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(FileExists(dir / c.written + "/000F0000.dec")) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Os2Target,
    ::testing::Values(TargetCase{"Relative", "out", "out", false},
                      // DosCreateDir answers an existing directory with 5:
                      // the run goes on into it.
                      TargetCase{"Existing", "out", "out", true},
                      TargetCase{"TwoLevelsMissing", "a/b\\c", "a/b/c", false},
                      TargetCase{"DotsResolved", ".\\x\\..\\y", "y", false},
                      TargetCase{"Absolute", "@\\abs", "abs", false},
                      TargetCase{"OnCurrentDriveRelative", "C:rel", "rel", false},
                      TargetCase{"OtherDriveRoot", "D:\\dd", "d/dd", false},
                      TargetCase{"OtherDriveRelative", "d:dr", "d/dr", false}),
    [](const ::testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

}  // namespace
