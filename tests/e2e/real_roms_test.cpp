// Runs the program on real BIOS dumps when ROMPEEL_REAL_ROMS names a folder
// of them (one subfolder per machine, with expected-modules.tsv beside).
// Every image must run without a crash or a runtime error, every size the
// listing shows must be the size of the file written, and the known images
// must give their known exit codes, module counts and module contents, the
// images of LHA archive members every member of lha-members.tsv.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "lzss/lzss.h"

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
    {"tc430hx/1002DH05.BIO", 0, 11},
    // The 18-byte block chain, with LZSS and with LZARI.
    {"actiontower8400/V31C.ROM", 0, 3},
    {"d943/d943_dec96.bin", 0, 4},
    {"tc430hx/1002DH05.BI3", 0, 1},
    // Modules kept as LHA archive members (acerm3a: an option ROM line, then
    // the member inside it).
    {"430vx/55XWUQ0E.BIN", 0, 4},
    {"p6bap/bapa14a.BIN", 0, 8},
    {"op47/Op47bios.bin", 0, 11},
    {"acerm3a/r01-b3.bin", 0, 2},
    // "04 00" records of a bit-oriented LZ77.
    {"pc330_6573/$IMAGES.USF", 0, 5},
};

// Two chain modules of these dumps are named alike: the first keeps the
// name, the later one takes its position name ("r" and its header address).
// The dumps' table gives the later module's bytes under the shared name;
// what every file of such a run holds, and how many files it writes, is
// told here.
struct ModulesOfOneName {
    const char* image;
    size_t files;
    std::map<std::string, std::string> sha;
};

const ModulesOfOneName SharedNames[] = {
    {"5aa/GA-5AA.F7b", 15,
     {{"F0000000.dec", "564f618c9fd0a915aebe82c2d2e8cf9d5642852ea032a8bdf0ff0a3ac97fed47"},
      {"r00F66CA.dec", "13f4fb1bd4a7655b7fea0687e8b542a47554ba755c6f2032f6be7b21ec47cab2"}}},
    {"iach488/FH48800B.980", 19,
     {{"F0000000.dec", "030e5b4b7ee96ec6eb5dedeb1cc31f27891197803942e2ef0f69d2e897e46f3a"},
      {"r00E60A8.dec", "03c07abc0fbdc1fdf6c3481f98516ee3e52ec928d2b091e2dc41981ed379786f"}}},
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
    for (const ModulesOfOneName& shared : SharedNames)
        for (const auto& [file, sha] : shared.sha) expected[shared.image][file] = sha;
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
        for (const ModulesOfOneName& shared : SharedNames) {
            if (known.image != std::string(shared.image)) continue;
            EXPECT_EQ(ListFiles(out.path()).size(), shared.files);
        }
    }
}

// Every member of lha-members.tsv is listed at its image address (the file
// ends at FFFFFh) and written with the bytes the table gives.
TEST(RealRoms, ArchiveMembersGiveTheirBytes)
{
    std::string folder = RealRomFolder();
    if (folder.empty() || !FileExists(folder + "/lha-members.tsv"))
        GTEST_SKIP() << "ROMPEEL_REAL_ROMS does not name a folder with lha-members.tsv";
    std::map<std::string, std::vector<std::pair<uint32_t, std::string>>> members;
    std::ifstream table(folder + "/lha-members.tsv");
    std::string line;
    std::getline(table, line);  // column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string image, offset, method, packed, unpacked, stamp, sha;
        if (fields >> image >> offset >> method >> packed >> unpacked >> stamp >> sha)
            members[image].push_back({uint32_t(std::stoul(offset, nullptr, 16)), sha});
    }
    ASSERT_FALSE(members.empty());
    for (auto& [image, list] : members) {
        SCOPED_TRACE(image);
        const std::string path = folder + "/" + image;
        TempDir out;
        ProgramRun run = RunRompeel({path, out.path()});
        EXPECT_EQ(run.exitCode, 0);
        const uint64_t base = 0x100000 - std::filesystem::file_size(path);
        std::map<std::string, std::string> fileAt;  // ":" and address -> file name
        for (auto& listed : SplitLines(run.out)) {
            uint64_t size;
            std::string name;
            if (listed.size() > 9 && listed[0] == ':' && WrittenEntry(listed, size, name))
                fileAt[listed.substr(0, 9)] = name;
        }
        for (auto& [offset, sha] : list) {
            char address[16];
            std::snprintf(address, sizeof address, ":%08X", unsigned(base + offset));
            auto found = fileAt.find(address);
            if (found == fileAt.end()) {
                ADD_FAILURE() << "no member written at " << address << "\n" << run.out;
                continue;
            }
            EXPECT_EQ(Sha256Hex(ReadFileBytes(out / found->second)), sha) << found->second;
        }
    }
}

// The lh5 modules of a flash set that no table lists: every record and
// headerless stream of unreached-modules.tsv is listed at its image address
// (a record's at its header, a stream's at its first byte, found from the
// part file's offset and the address its part was placed at) and written
// with the table's bytes. The set holds one stream more than the table
// names, at FA000h in the last part (behind its copyright notice): lhasa
// restores the same 57344 bytes from it, with a matching CRC-16.
TEST(RealRoms, FlashSetModulesNoTableListsGiveTheirBytes)
{
    std::string folder = RealRomFolder();
    if (folder.empty() || !FileExists(folder + "/unreached-modules.tsv"))
        GTEST_SKIP() << "ROMPEEL_REAL_ROMS does not name a folder with unreached-modules.tsv";
    struct Module {
        std::string kind, where, sha;
    };
    std::map<std::string, std::vector<Module>> runs;
    std::ifstream table(folder + "/unreached-modules.tsv");
    std::string line;
    std::getline(table, line);  // column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string run, kind, where, packed, unpacked, sha;
        if (fields >> run >> kind >> where >> packed >> unpacked >> sha) runs[run].push_back({kind, where, sha});
    }
    runs["tc430hx/1002DH05.BIO"].push_back(
        {"stream at", "FA000", "24c590d7e92ab18a46267d86edc84141ffba994f1b8bc12c70bc73a6c41a96d5"});
    ASSERT_FALSE(runs.empty());
    for (auto& [run, modules] : runs) {
        SCOPED_TRACE(run);
        const std::string path = folder + "/" + run;
        const std::string directory = path.substr(0, path.find_last_of('/') + 1);
        TempDir out;
        RunOptions options;
        options.workingDirectory = directory;
        options.stdinFromDevNull = true;
        ProgramRun result = RunRompeel({path.substr(directory.size()), out.path()}, options);
        EXPECT_EQ(result.exitCode, 0);
        // Where each part was placed: the proposal shown behind its name.
        std::map<std::string, uint32_t> placed;
        for (size_t at = result.out.find(" [$"); at != std::string::npos; at = result.out.find(" [$", at + 1)) {
            const size_t nameStart = result.out.find_last_of(" \r\n", at - 1) + 1;
            placed[result.out.substr(nameStart, at - nameStart)] =
                uint32_t(std::stoul(result.out.substr(at + 3, 5), nullptr, 16));
        }
        size_t lines = 0;
        for (auto& listed : SplitLines(result.out)) lines += listed.size() > 9 && listed[0] == ':';
        EXPECT_EQ(lines, modules.size()) << result.out;
        for (const Module& module : modules) {
            uint32_t address = 0;
            if (module.kind != "stream") {  // an image address
                address = uint32_t(std::stoul(module.where, nullptr, 16));
            } else {
                const size_t at = module.where.find('@');
                const std::string file = module.where.substr(module.where.find_last_of('/') + 1,
                                                             at - module.where.find_last_of('/') - 1);
                address = placed[file] + uint32_t(std::stoul(module.where.substr(at + 1), nullptr, 16)) - 0x80;
            }
            char name[16];
            std::snprintf(name, sizeof name, "r%07X.dec", address);
            ASSERT_TRUE(FileExists(out / name)) << name << "\n" << result.out;
            EXPECT_EQ(Sha256Hex(ReadFileBytes(out / name)), module.sha) << name;
        }
    }
}

// The blocks of the 18-byte block chains of block-chain.tsv, decoded by the
// program's LZSS (V31C.ROM) and LZARI (d943) decoders, give the table's
// bytes. A header: 42h 43h D6h F1h, 00h 00h, 12h, type, segment, unpacked
// size and packed size (32-bit), then the packed bytes; an LZARI payload
// begins with its own 32-bit unpacked size.
TEST(RealRoms, BlockChainBlocksDecode)
{
    std::string folder = RealRomFolder();
    if (folder.empty() || !FileExists(folder + "/block-chain.tsv"))
        GTEST_SKIP() << "ROMPEEL_REAL_ROMS does not name a folder with block-chain.tsv";
    std::ifstream table(folder + "/block-chain.tsv");
    std::string line;
    std::getline(table, line);  // column names
    int blocks = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string image, offset, type, segment, unpacked, sha;
        if (!(fields >> image >> offset >> type >> segment >> unpacked >> sha)) continue;
        const bool lzari = image.rfind("d943/", 0) == 0;
        if (!lzari && image.rfind("actiontower8400/", 0) != 0) continue;
        SCOPED_TRACE(image + " " + offset);
        const Bytes file = ReadFileBytes(folder + "/" + image);
        const size_t at = std::stoul(offset, nullptr, 16);
        ASSERT_LE(at + 18, file.size());
        const uint32_t size = U32At(file, at + 10), packed = U32At(file, at + 14);
        ASSERT_EQ(size, std::stoul(unpacked));
        ASSERT_LE(at + 18 + packed, file.size());
        Bytes payload(file.begin() + long(at + 18), file.begin() + long(at + 18 + packed));
        Bytes out(size);
        uint32_t written = 0;
        if (lzari) {
            ASSERT_EQ(U32At(payload, 0), size);
            written = LzariDecode(payload.data() + 4, packed - 4, out.data(), size);
        } else {
            written = LzssDecode(payload.data(), packed, out.data(), size);
        }
        EXPECT_EQ(written, size);
        EXPECT_EQ(Sha256Hex(out), sha);
        // The walk of the chain writes the block under its segment's name.
        TempDir run;
        if (RunRompeel({folder + "/" + image, run.path()}).exitCode != 0) ADD_FAILURE() << "exit code";
        std::string name = segment;
        for (char& ch : name) ch = char(std::toupper((unsigned char)ch));
        name += "0000.dec";
        ASSERT_TRUE(FileExists(run / name)) << name;
        EXPECT_EQ(Sha256Hex(ReadFileBytes(run / name)), sha);
        ++blocks;
    }
    EXPECT_EQ(blocks, 7);
}

// The modules of the 27-byte chains of chain27.tsv (cairo5 packed with lh5,
// brio83xx with LZSS, both with stored ones) are written by the walk of the
// chain: under the load address at +0Bh of the header where there is one,
// else under "r" and the header's image address.
TEST(RealRoms, ClassChainModulesWritten)
{
    std::string folder = RealRomFolder();
    if (folder.empty() || !FileExists(folder + "/chain27.tsv"))
        GTEST_SKIP() << "ROMPEEL_REAL_ROMS does not name a folder with chain27.tsv";
    std::ifstream table(folder + "/chain27.tsv");
    std::string line;
    std::getline(table, line);  // column names
    std::map<std::string, std::unique_ptr<TempDir>> runs;
    int modules = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string image, offset, kind, index, method, size, sha;
        if (!(fields >> image >> offset >> kind >> index >> method >> size >> sha)) continue;
        SCOPED_TRACE(image + " " + offset);
        if (!runs.count(image)) {
            runs[image] = std::make_unique<TempDir>();
            if (RunRompeel({folder + "/" + image, runs[image]->path()}).exitCode != 0) ADD_FAILURE() << "exit code";
        }
        const Bytes file = ReadFileBytes(folder + "/" + image);
        const uint32_t at = uint32_t(std::stoul(offset, nullptr, 16));
        ASSERT_LE(at + 0x1B, file.size());
        const uint32_t load = U32At(file, at + 0x0B);
        char name[16];
        if (load != 0) {
            snprintf(name, sizeof name, "%08X.dec", load);
        } else {
            snprintf(name, sizeof name, "r%07X.dec", at + 0x100000 - uint32_t(file.size()));
        }
        const std::filesystem::path written = *runs[image] / name;
        ASSERT_TRUE(FileExists(written)) << name;
        const Bytes bytes = ReadFileBytes(written);
        EXPECT_EQ(bytes.size(), std::stoul(size));
        EXPECT_EQ(Sha256Hex(bytes), sha);
        ++modules;
    }
    EXPECT_EQ(modules, 25);
}

// The "04 00" records of lzs04.tsv (file offset, payload size, unpacked
// size, SHA-256 of the unpacked bytes; the sizes decimal with their
// hexadecimal form in brackets): the run lists exactly these records, each
// at its image address (the file ends at FFFFFh) with its payload and
// unpacked size, and writes each under the name of that address with the
// table's bytes.
TEST(RealRoms, BitLzRecordsGiveTheirBytes)
{
    std::string folder = RealRomFolder();
    if (folder.empty() || !FileExists(folder + "/lzs04.tsv"))
        GTEST_SKIP() << "ROMPEEL_REAL_ROMS does not name a folder with lzs04.tsv";
    struct Row {
        uint32_t offset, payload, unpacked;
        std::string sha;
    };
    std::map<std::string, std::vector<Row>> images;
    std::ifstream table(folder + "/lzs04.tsv");
    std::string line;
    std::getline(table, line);  // column names
    while (std::getline(table, line)) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (fields.size() != 5) continue;
        images[fields[0]].push_back({uint32_t(std::stoul(fields[1], nullptr, 16)), uint32_t(std::stoul(fields[2])),
                                     uint32_t(std::stoul(fields[3])), fields[4]});
    }
    ASSERT_FALSE(images.empty());
    for (auto& [image, rows] : images) {
        SCOPED_TRACE(image);
        const std::string path = folder + "/" + image;
        TempDir out;
        ProgramRun run = RunRompeel({path, out.path()});
        EXPECT_EQ(run.exitCode, 0);
        const uint32_t base = uint32_t(0x100000 - std::filesystem::file_size(path));
        std::string expected, listed;
        for (const Row& row : rows) {
            char name[16], text[128];
            std::snprintf(name, sizeof name, "r%07X.dec", base + row.offset);
            std::snprintf(text, sizeof text, ":%08X  %05X  ????:????  T=??                -> %08X  %s\n",
                          base + row.offset, row.payload, row.unpacked, name);
            expected += text;
            ASSERT_TRUE(FileExists(out / name)) << name << "\n" << run.out;
            EXPECT_EQ(Sha256Hex(ReadFileBytes(out / name)), row.sha) << name;
        }
        for (auto& shown : SplitLines(run.out))
            if (!shown.empty() && shown[0] == ':') listed += shown + "\n";
        EXPECT_EQ(listed, expected);
        EXPECT_EQ(ListFiles(out.path()).size(), rows.size());
    }
}
