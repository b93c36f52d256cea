// Runs the program on real BIOS dumps when ROMPEEL_REAL_ROMS names a folder
// of them (one subfolder per machine, with expected-modules.tsv beside).
// Every image must run without a crash or a runtime error, every size the
// listing shows must be the size of the file written, and the known images
// must give their known exit codes, module counts and module contents.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "support/image_builder.h"
#include "support/run_program.h"

namespace {

std::string RealRomFolder()
{
    const char* folder = getenv("ROMPEEL_REAL_ROMS");
    return folder ? folder : "";
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The size and file name a listing line ends in: "XXXXXXXX  name", with
// " +mix" after the name when the module went into MIX.dec.
bool WrittenEntry(std::string line, uint64_t& size, std::string& name)
{
    const std::string mix = " +mix";
    if (line.size() > mix.size() && line.compare(line.size() - mix.size(), mix.size(), mix) == 0)
        line.resize(line.size() - mix.size());
    size_t gap = line.rfind("  ");
    if (gap == std::string::npos || gap < 8 || gap + 2 >= line.size()) return false;
    name = line.substr(gap + 2);
    if (name.find(' ') != std::string::npos) return false;
    std::string digits = line.substr(gap - 8, 8);
    for (char c : digits)
        if (!isdigit((unsigned char)c) && !(c >= 'A' && c <= 'F')) return false;
    size = std::stoull(digits, nullptr, 16);
    return true;
}

// A module line ends in a written size and file name, or in the
// decompression error, or shows a version text entry in quotes.
int CountModuleLines(const std::string& out)
{
    int count = 0;
    for (auto& line : SplitLines(out)) {
        uint64_t size;
        std::string name;
        if (WrittenEntry(line, size, name) || line.find("Error during decompression!") != std::string::npos ||
            line.find("= \"") != std::string::npos)
            ++count;
    }
    return count;
}

// Every listed "SIZE  NAME" whose file exists must match that file's size;
// when a name is listed twice, the later module's file is the one on disk.
void ExpectListedSizesMatch(const std::string& out, const std::string& directory)
{
    std::map<std::string, uint64_t> listed;
    for (auto& line : SplitLines(out)) {
        uint64_t size;
        std::string name;
        if (WrittenEntry(line, size, name) && FileExists(directory + "/" + name)) listed[name] = size;
    }
    for (auto& [name, size] : listed)
        EXPECT_EQ(std::filesystem::file_size(directory + "/" + name), size) << name;
}

struct KnownImage {
    std::string image;
    int exitCode;
    int moduleLines;
};

const std::vector<KnownImage> KnownImages = {
    {"5aa/GA-5AA.F7b", 0, 14},
    {"iach488/FH48800B.980", 0, 18},
    {"bristol/GEM4530.ROM", 0, 5},
    {"hot433/433AUS33.ROM", 0, 6},
    {"opti560l/560L_A06.ROM", 0, 15},
    {"486pi/486pi.bin", 0, 4},
    {"ibmxt/BIOS_5160_08NOV82_U18_1501512.BIN", 1, 0},
    {"tc430hx/1002DH05.BIO", 1, 0},
    {"tc430hx/1002DH05.BI3", 0, 1},
};

std::map<std::string, std::map<std::string, std::string>> ExpectedModules(const std::string& folder)
{
    std::map<std::string, std::map<std::string, std::string>> expected;
    std::ifstream table(folder + "/expected-modules.tsv");
    std::string line;
    std::getline(table, line);  // column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string image, file, sha;
        if (fields >> image >> file >> sha) expected[image][file] = sha;
    }
    return expected;
}

}  // namespace

TEST(RealRoms, EveryImageRunsCleanly)
{
    std::string folder = RealRomFolder();
    if (folder.empty() || !std::filesystem::is_directory(folder))
        GTEST_SKIP() << "ROMPEEL_REAL_ROMS does not name a folder of ROM dumps";
    int images = 0;
    for (auto& machine : std::filesystem::directory_iterator(folder)) {
        if (!machine.is_directory()) continue;
        for (auto& image : std::filesystem::directory_iterator(machine.path())) {
            if (!image.is_regular_file()) continue;
            SCOPED_TRACE(image.path().string());
            TempDir out;
            ProgramRun run = RunRompeel({image.path().string(), out.path()});
            EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.exitCode << "\n" << run.err;
            EXPECT_EQ(run.err, "");
            ExpectListedSizesMatch(run.out, out.path());
            ++images;
        }
    }
    EXPECT_GT(images, 0);
}

TEST(RealRoms, KnownImagesGiveTheirModules)
{
    std::string folder = RealRomFolder();
    if (folder.empty() || !std::filesystem::is_directory(folder))
        GTEST_SKIP() << "ROMPEEL_REAL_ROMS does not name a folder of ROM dumps";
    auto expected = ExpectedModules(folder);
    for (auto& known : KnownImages) {
        std::string path = folder + "/" + known.image;
        if (!FileExists(path)) continue;
        SCOPED_TRACE(known.image);
        TempDir out;
        ProgramRun run = RunRompeel({path, out.path()});
        EXPECT_EQ(run.exitCode, known.exitCode);
        EXPECT_EQ(CountModuleLines(run.out), known.moduleLines) << run.out;
        for (auto& [file, sha] : expected[known.image]) {
            std::string written = out / file;
            if (!FileExists(written)) {
                ADD_FAILURE() << file << " was not written";
                continue;
            }
            EXPECT_EQ(Sha256Hex(ReadFileBytes(written)), sha) << file;
        }
    }
}
