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
#include "lzss/nibble_lz.h"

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
    // Records of the nibble-command LZ77 from the image's start.
    {"optiplexgxl/DELL.ROM", 0, 6},
    // The 27-byte header chain: brio83xx lists its boot code's LZSS record
    // on a line of its own; cairo5's boot module is one stream over records.
    {"cairo5/08BV.BIN", 0, 16},
    {"brio83xx/QHL0700.rom", 0, 12},
    // Two banks of one window: 14 modules in the lower half, 2 in the upper
    // one, and B01 of the lower half, which chain27-banks.tsv leaves out.
    {"mops386a/BIOS.ROM", 0, 17},
    // A four-part set placed in the flash by its links: 12 chain modules and
    // the two compressed records inside the stored L00 and L01.
    {"an430tx/ANP0911A.BIO", 0, 14},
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

// Runs a flash set from the folder of its first part `path` (the part
// names its next by a bare name), with standard input at its end, so every
// part takes its proposed place; `placed` gets where each part went: the
// proposal shown behind its name.
ProgramRun RunSetFromItsFolder(const std::string& path, const std::string& target,
                               std::map<std::string, uint32_t>& placed)
{
    const std::string directory = path.substr(0, path.find_last_of('/') + 1);
    RunOptions options;
    options.workingDirectory = directory;
    options.stdinFromDevNull = true;
    ProgramRun result = RunRompeel({path.substr(directory.size()), target}, options);
    for (size_t at = result.out.find(" [$"); at != std::string::npos; at = result.out.find(" [$", at + 1)) {
        const size_t nameStart = result.out.find_last_of(" \r\n", at - 1) + 1;
        placed[result.out.substr(nameStart, at - nameStart)] =
            uint32_t(std::stoul(result.out.substr(at + 3, 5), nullptr, 16));
    }
    return result;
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
        TempDir out;
        std::map<std::string, uint32_t> placed;
        const ProgramRun result = RunSetFromItsFolder(folder + "/" + run, out.path(), placed);
        EXPECT_EQ(result.exitCode, 0);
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

// The records of the nibble-command LZ77 of nibble-lz.tsv: each one's
// 16-bit packed size and stream, decoded whole by the program's decoder to
// the table's size and bytes, and written by the run under "r" and its
// image address (the image ends at FFFFFh); the run lists the table's
// records and no more.
TEST(RealRoms, NibbleLzRecordsGiveTheirBytes)
{
    std::string folder = RealRomFolder();
    if (folder.empty() || !FileExists(folder + "/nibble-lz.tsv"))
        GTEST_SKIP() << "ROMPEEL_REAL_ROMS does not name a folder with nibble-lz.tsv";
    std::ifstream table(folder + "/nibble-lz.tsv");
    std::string line;
    std::getline(table, line);  // column names
    std::map<std::string, std::unique_ptr<TempDir>> runs;
    std::map<std::string, size_t> records;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string image, offset, packed, unpacked, sha;
        if (!(fields >> image >> offset >> packed >> unpacked >> sha)) continue;
        SCOPED_TRACE(image + " " + offset);
        const Bytes file = ReadFileBytes(folder + "/" + image);
        const size_t at = std::stoul(offset, nullptr, 16);
        ASSERT_LE(at + 2, file.size());
        const uint32_t size = uint32_t(file[at]) | uint32_t(file[at + 1]) << 8;
        ASSERT_EQ(size, std::stoul(packed));
        ASSERT_LE(at + 2 + size, file.size());
        const Bytes stream(file.begin() + long(at + 2), file.begin() + long(at + 2 + size));
        Bytes out(NibbleLzMostUnpacked(size));
        const NibbleLzResult result = NibbleLzDecode(stream.data(), size, out.data(), uint32_t(out.size()));
        EXPECT_EQ(int(result.end), int(NibbleLzEnd::Complete));
        ASSERT_EQ(result.written, std::stoul(unpacked));
        out.resize(result.written);
        EXPECT_EQ(Sha256Hex(out), sha);
        if (!runs.count(image)) {
            runs[image] = std::make_unique<TempDir>();
            if (RunRompeel({folder + "/" + image, runs[image]->path()}).exitCode != 0) ADD_FAILURE() << "exit code";
        }
        char name[16];
        snprintf(name, sizeof name, "r%07X.dec", unsigned(0x100000 - file.size() + at));
        const std::filesystem::path written = *runs[image] / name;
        ASSERT_TRUE(FileExists(written)) << name;
        EXPECT_EQ(Sha256Hex(ReadFileBytes(written)), sha) << name;
        ++records[image];
    }
    ASSERT_FALSE(records.empty());
    for (auto& [image, count] : records) EXPECT_EQ(ListFiles(runs[image]->path()).size(), count) << image;
}

// The split modules of chain27-split.tsv: the stream of each, its header's
// payload followed by its records' payloads, unpacks to the table's bytes,
// written under the load address.
TEST(RealRoms, ClassChainSplitModulesUnpack)
{
    std::string folder = RealRomFolder();
    if (folder.empty() || !FileExists(folder + "/chain27-split.tsv"))
        GTEST_SKIP() << "ROMPEEL_REAL_ROMS does not name a folder with chain27-split.tsv";
    std::ifstream table(folder + "/chain27-split.tsv");
    std::string line;
    std::getline(table, line);  // column names
    int modules = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string image, offset, kind, index, method, unpacked, sha, load;
        if (!(fields >> image >> offset >> kind >> index >> method >> unpacked >> sha >> load)) continue;
        SCOPED_TRACE(image + " " + offset);
        TempDir out;
        EXPECT_EQ(RunRompeel({folder + "/" + image, out.path()}).exitCode, 0);
        char name[16];
        snprintf(name, sizeof name, "%08lX.dec", std::stoul(load, nullptr, 16));
        ASSERT_TRUE(FileExists(out / name)) << name;
        const Bytes bytes = ReadFileBytes(out / name);
        EXPECT_EQ(bytes.size(), std::stoul(unpacked));
        EXPECT_EQ(Sha256Hex(bytes), sha);
        ++modules;
    }
    EXPECT_GT(modules, 0);
}

// The name a 27-byte chain module is written under: its load address at
// +0Bh of the header where there is one, else "r" and the header's image
// address (the file ends at FFFFFh).
std::string ClassChainFileName(const Bytes& file, uint32_t offset)
{
    const uint32_t load = U32At(file, offset + 0x0B);
    char name[16];
    if (load != 0) {
        snprintf(name, sizeof name, "%08X.dec", load);
    } else {
        snprintf(name, sizeof name, "r%07X.dec", offset + 0x100000 - uint32_t(file.size()));
    }
    return name;
}

// The modules of the two-bank image of chain27-banks.tsv, each bank's chain
// walked in its own window. Where the program's modules differ from the
// table, the table holds the bytes of an older reading: it gives the boot
// module B00 (header at 19799h) as its 912 payload bytes as they stand, and
// leaves out B01 (header at 30h). Both are lh5 modules split over a stream
// record: B00's stream goes on in the record at 2E60h of the lower bank,
// B01's in the one at FFFFFD9Bh, which only the upper bank holds (3FD9Bh in
// the file). lhasa restores from each joined stream the bytes given here,
// with a matching CRC-16.
TEST(RealRoms, ClassChainBankModulesWritten)
{
    std::string folder = RealRomFolder();
    if (folder.empty() || !FileExists(folder + "/chain27-banks.tsv"))
        GTEST_SKIP() << "ROMPEEL_REAL_ROMS does not name a folder with chain27-banks.tsv";
    struct Row {
        std::string image, offset, size, sha;
    };
    std::vector<Row> rows;
    std::ifstream table(folder + "/chain27-banks.tsv");
    std::string line;
    std::getline(table, line);  // column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        Row row;
        std::string kind, index, method;
        if (fields >> row.image >> row.offset >> kind >> index >> method >> row.size >> row.sha) rows.push_back(row);
    }
    ASSERT_FALSE(rows.empty());
    for (Row& row : rows)
        if (row.image == "mops386a/BIOS.ROM" && row.offset == "019799")
            row = {row.image, row.offset, "26728", "06dc73b6c56eae57a543d16809d8ba48b85cb8eb12042dc6e02020c9e185f345"};
    rows.push_back({"mops386a/BIOS.ROM", "000030", "16192",
                    "96407e21146ef046bae6cbb8e30e0e0d84b392e0c58505ddf3761554ea7da6ef"});
    std::map<std::string, std::unique_ptr<TempDir>> runs;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.image + " " + row.offset);
        if (!runs.count(row.image)) {
            runs[row.image] = std::make_unique<TempDir>();
            if (RunRompeel({folder + "/" + row.image, runs[row.image]->path()}).exitCode != 0)
                ADD_FAILURE() << "exit code";
        }
        const Bytes file = ReadFileBytes(folder + "/" + row.image);
        const uint32_t at = uint32_t(std::stoul(row.offset, nullptr, 16));
        ASSERT_LE(at + 0x1B, file.size());
        const std::string name = ClassChainFileName(file, at);
        ASSERT_TRUE(FileExists(*runs[row.image] / name)) << name;
        const Bytes bytes = ReadFileBytes(*runs[row.image] / name);
        EXPECT_EQ(bytes.size(), std::stoul(row.size)) << name;
        EXPECT_EQ(Sha256Hex(bytes), row.sha) << name;
    }
}

// The modules of the flash sets of chain27-sets.tsv, whose 27-byte chains
// run over the parts in the order their links place them in the flash: each
// module is written with the table's bytes under its load address or under
// "r" and the image address where the loader put its header (or, for a
// compressed record inside a stored module, the record) in the 1 MiB model:
// the address its part was placed at, shown at the part's prompt, plus the
// offset within the part's data (the table's offsets count the part file's
// header).
TEST(RealRoms, ClassChainSetModulesWritten)
{
    std::string folder = RealRomFolder();
    if (folder.empty() || !FileExists(folder + "/chain27-sets.tsv"))
        GTEST_SKIP() << "ROMPEEL_REAL_ROMS does not name a folder with chain27-sets.tsv";
    struct Row {
        std::string part, offset, kind, sha;
    };
    std::map<std::string, std::vector<Row>> sets;
    std::ifstream table(folder + "/chain27-sets.tsv");
    std::string line;
    std::getline(table, line);  // column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string set, index, method, packed, unpacked, flash;
        Row row;
        if (fields >> set >> row.part >> row.offset >> row.kind >> index >> method >> packed >> unpacked >> row.sha)
            sets[set].push_back(row);
    }
    ASSERT_FALSE(sets.empty());
    for (auto& [set, rows] : sets) {
        SCOPED_TRACE(set);
        TempDir out;
        std::map<std::string, uint32_t> placed;
        const ProgramRun result = RunSetFromItsFolder(folder + "/" + set, out.path(), placed);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(CountModuleLines(result.out), int(rows.size())) << result.out;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.part + " " + row.offset);
            const std::string partName = row.part.substr(row.part.find_last_of('/') + 1);
            ASSERT_TRUE(placed.count(partName)) << result.out;
            const Bytes file = ReadFileBytes(folder + "/" + row.part);
            const uint32_t at = uint32_t(std::stoul(row.offset, nullptr, 16));
            const uint32_t dataStart = uint32_t(file.size()) - U32At(file, 0x54);
            ASSERT_LE(at + 0x1B, file.size());
            const uint32_t address = placed[partName] + at - dataStart;
            const uint32_t load = row.kind == "-" ? 0 : U32At(file, at + 0x0B);
            char name[16];
            if (load != 0) {
                snprintf(name, sizeof name, "%08X.dec", load);
            } else {
                snprintf(name, sizeof name, "r%07X.dec", address);
            }
            ASSERT_TRUE(FileExists(out / name)) << name << "\n" << result.out;
            EXPECT_EQ(Sha256Hex(ReadFileBytes(out / name)), row.sha) << name;
        }
    }
}

// ---- the record file over the real dumps ------------------------------------

namespace {

// The fields of a record line.
std::vector<std::string> RecordFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

std::string TrimmedRight(std::string text)
{
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::string Hex8(uint64_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", unsigned(value));
    return buffer;
}

// Whether a module record (its fields after "module") says what the module
// line of the listing shows: its columns, its arrow, the size and name
// written (or the error, or the version text), and "+mix". The columns of a
// module line: FilePos [0, 9), Length [11, 16), Target [18, 27), Type
// [29, 49) with the arrow behind it, the rest from 52 on ("= " and the text
// from 49 on). A flash module table line shows no arrow.
void ExpectRecordOfLine(const std::string& line, const std::vector<std::string>& record, const std::string& layout,
                        const std::string& directory)
{
    SCOPED_TRACE(line);
    ASSERT_EQ(record.size(), 8u);
    const std::string filePos = line.substr(0, 9);
    uint64_t address = 0;
    if (filePos[0] == ':') address = std::stoull(filePos.substr(1), nullptr, 16);
    else if (filePos[8] == ':') address = std::stoull(filePos.substr(0, 8), nullptr, 16);
    else address = std::stoull(filePos.substr(0, 4), nullptr, 16) * 16 + std::stoull(filePos.substr(5, 4), nullptr, 16);
    EXPECT_EQ(record[0], Hex8(address));
    EXPECT_EQ(Hex8(std::stoull(record[1], nullptr, 16)).substr(3), line.substr(11, 5));
    const std::string target = TrimmedRight(line.substr(18, 9));
    EXPECT_EQ(record[2], target.empty() ? "-" : target);
    const bool flash = layout == "flash-module-table";
    EXPECT_EQ(record[3], TrimmedRight(line.substr(29, flash ? 23 : 20)));
    const std::string arrow = line.substr(49, 3);
    std::string rest = line.substr(52);
    const bool mixMark = rest.size() > 5 && rest.compare(rest.size() - 5, 5, " +mix") == 0;
    if (mixMark) rest.resize(rest.size() - 5);
    const bool mixed = mixMark || (layout == "segment-table" && (record[3] == "T=00" || record[3] == "T=02"));
    if (arrow.substr(0, 2) == "= ") {
        EXPECT_EQ(record[4], "stored");
        EXPECT_EQ(record[5] + record[6] + record[7], "--not-written version text");
        return;
    }
    if (!flash) {
        EXPECT_EQ(record[4], arrow == "-> " ? "packed" : arrow == "=> " ? "stored" : "?");
    }
    if (rest == "Error during decompression!") {
        EXPECT_EQ(record[5] + record[6] + record[7], "--decompress-error");
        return;
    }
    ASSERT_GT(rest.size(), 10u);
    EXPECT_EQ(Hex8(std::stoull(record[5], nullptr, 16)), rest.substr(0, 8));
    EXPECT_EQ(record[6], rest.substr(10));
    EXPECT_EQ(record[7], mixed ? "written+mix" : "written");
    if (flash) {
        EXPECT_EQ(record[4], record[1] == record[5] ? "stored" : "packed");
    }
    // The file named holds the size recorded: no other module of the run
    // takes a name one has written.
    const std::string written = directory + "/" + record[6];
    ASSERT_TRUE(FileExists(written)) << written;
    EXPECT_EQ(std::filesystem::file_size(written), std::stoull(record[5], nullptr, 16));
}

// A line of the listing in the columns of a module line (the IBM ROM
// tables, which none of the dumps has, have lines of their own).
bool IsModuleLine(const std::string& line)
{
    return line.size() >= 52 && line[0] != '-' && line.compare(9, 2, "  ") == 0 && line.compare(16, 2, "  ") == 0 &&
           line.compare(27, 2, "  ") == 0;
}

}  // namespace

// Every dump, run in its folder with standard input at its end (a flash set
// takes the proposed addresses), once without ROMPEEL_RECORDS and once with
// it: the same output, exit code and files, and a record file that begins
// with its version, names the input and the parts the prompts show, has a
// record for every module line that agrees with the line and the file
// written, and ends with the exit code.
TEST(RealRoms, RecordsAgreeWithTheListing)
{
    std::string folder = RealRomFolder();
    if (folder.empty() || !std::filesystem::is_directory(folder))
        GTEST_SKIP() << "ROMPEEL_REAL_ROMS does not name a folder of ROM dumps";
    if (TestsOtherProgram()) GTEST_SKIP() << "only the POSIX program writes a record file";
    int modules = 0;
    for (auto& machine : std::filesystem::directory_iterator(folder)) {
        if (!machine.is_directory()) continue;
        for (auto& image : std::filesystem::directory_iterator(machine.path())) {
            if (!image.is_regular_file()) continue;
            SCOPED_TRACE(image.path().string());
            const std::string name = image.path().filename().string();
            TempDir plainOut, recordedOut, records;
            RunOptions options;
            options.workingDirectory = machine.path().string();
            options.stdinFromDevNull = true;
            const ProgramRun plain = RunRompeel({name, plainOut.path()}, options);
            options.environment = {"ROMPEEL_RECORDS=" + records / "records.txt"};
            const ProgramRun run = RunRompeel({name, recordedOut.path()}, options);
            EXPECT_EQ(run.out, plain.out);
            EXPECT_EQ(run.err, plain.err);
            EXPECT_EQ(run.exitCode, plain.exitCode);
            EXPECT_EQ(ReadAllFiles(recordedOut.path()), ReadAllFiles(plainOut.path()));

            const Bytes bytes = ReadFileBytes(records / "records.txt");
            const std::vector<std::string> lines = [&] {
                std::vector<std::string> all;
                std::istringstream text(std::string(bytes.begin(), bytes.end()));
                for (std::string line; std::getline(text, line);) all.push_back(line);
                return all;
            }();
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines.front(), "rompeel-records\t1");
            EXPECT_EQ(lines[1], "input\t" + name + "\t" + std::to_string(std::filesystem::file_size(image.path())));
            EXPECT_EQ(lines.back(), "end\t" + std::to_string(run.exitCode));
            std::vector<std::vector<std::string>> moduleRecords, partRecords;
            std::string layout;
            for (const std::string& line : lines) {
                std::vector<std::string> fields = RecordFields(line);
                const std::string kind = fields.front();
                fields.erase(fields.begin());
                if (kind == "module") moduleRecords.push_back(fields);
                if (kind == "part") partRecords.push_back(fields);
                if (kind == "layout" && layout != "signature-scan") layout = fields.at(0);
            }
            // The prompts: "<part> [$<address>] ? " for each part, in order.
            std::vector<std::vector<std::string>> prompted;
            for (size_t at = run.out.find(" [$"); at != std::string::npos; at = run.out.find(" [$", at + 1)) {
                const size_t start = run.out.find_last_of(" \r\n", at - 1) + 1;
                prompted.push_back({run.out.substr(start, at - start), run.out.substr(at + 3, 5)});
            }
            ASSERT_EQ(partRecords.size(), prompted.size());
            for (size_t i = 0; i < prompted.size(); ++i) {
                EXPECT_EQ(partRecords[i].at(0), prompted[i][0]);
                EXPECT_EQ(partRecords[i].at(1), prompted[i][1]);
            }
            size_t next = 0;
            for (const std::string& line : SplitLines(run.out)) {
                if (!IsModuleLine(line)) continue;
                ASSERT_LT(next, moduleRecords.size()) << "no record of " << line;
                ExpectRecordOfLine(line, moduleRecords[next++], layout, recordedOut.path());
            }
            EXPECT_EQ(next, moduleRecords.size());
            modules += int(next);
        }
    }
    EXPECT_GT(modules, 0);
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
