// End-to-end runs of `rompeel --help` and `rompeel --version`: the usage or
// the version alone, exit code 0, nothing made; but a file of that name, or
// the word given with a target directory, is an input file as any other.
#include "support/image_case.h"

using namespace e2e;

namespace {

const std::string HelpText =
    "usage: rompeel <(first) input file> [<target directory>]\r\n"
    "       rompeel --help | --version\r\n"
    "Takes PC BIOS ROM images apart: lists their modules and writes each to a file.\r\n"
    "Manual page: man rompeel\r\n";

// The word as the only argument, in an empty directory: its answer, and
// nothing made.
E2eRun Answer(const std::string& word, const std::string& out)
{
    E2eRun run;
    run.arguments = {word};
    run.out = out;
    run.targetCheck = TargetCheck::Unchecked;
    run.entries = std::vector<std::string>{};
    return run;
}

// A file named `word` in the working directory, taken apart into it (no
// target directory is given): an option ROM the scan writes, and no layout.
E2eRun FileNamed(const std::string& word)
{
    const Bytes image = BlankData(0x10000, 0xFF, true);
    E2eRun run;
    run.inputs[word] = image;
    run.arguments = {word};
    run.out = BannerLines() + word + " \r\n" + OptionRomLine(0xF0000) + NotABiosEn;
    run.exitCode = 1;
    run.target = ".";
    run.files = {{word, image}, {"000F0000.dec", OptionRomBlock()}};
    return run;
}

// The word with a target directory: a first file that does not exist.
E2eRun WithTarget(const std::string& word)
{
    E2eRun run;
    run.arguments = {word, "out"};
    run.out = BannerLines() + word + " ";
    run.exitCode = 2;
    run.failureReport = true;
    run.targetCheck = TargetCheck::Absent;
    return run;
}

const E2eCase HelpCases[] = {
    {"Help", [] { return Answer("--help", HelpText); }},
    {"Version", [] { return Answer("--version", "rompeel " ROMPEEL_VERSION "\r\n"); }},
    {"FileNamedHelp", [] { return FileNamed("--help"); }},
    {"FileNamedVersion", [] { return FileNamed("--version"); }},
    {"HelpWithTarget", [] { return WithTarget("--help"); }},
    {"VersionWithTarget", [] { return WithTarget("--version"); }},
};

}  // namespace

E2E_CASE_TABLE(Cases, Help, AnswersOrTakesTheFileApart, ::testing::ValuesIn(HelpCases));
