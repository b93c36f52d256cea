// The end-to-end harness: one case is a set of input files, where and how
// the program is started, the whole expected standard output, the exit code,
// what standard error must hold, and the whole target directory. The fixed
// texts of the program and the records every walker's cases need are here
// as well; the in-process tests use those too. The walkers' tables build
// their cases on a plain image with ImageCase (image_case.h).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/lh5_encoder.h"
#include "support/run_program.h"
#include "support/same_bytes.h"

namespace e2e {

// ---- texts of the program ----------------------------------------------------

inline const std::string Banner = "\rROMPEEL * 1998.03.31..2004.10.04\r\n";
inline const std::string NotABiosEn = "This file is not an AMI-BIOS?\r\n";
inline const std::string NotABiosDe = "Diese Datei ist kein AMI-BIOS?\r\n";
inline const std::string UsageEn = "usage: ROMPEEL <(first) input file> [<target directory>]\r\n";
inline const std::string UsageDe = "Benutzung: ROMPEEL <(erste) Quelldatei> [<Zielverzeichnis>]\r\n";
inline const std::string TableHeaderEn =
    "FilePos    Length Target     Type                   unpacked  filename\r\n"
    "---------  -----  ---------  -------------------    --------  ------------\r\n";
inline const std::string ChainErrorEn = "Found a error in modules chain list!\r\n";
inline const std::string DecompressErrorEn = "Error during decompression!";
// The Target and Type columns of a line that knows neither.
inline const std::string UnknownColumns = "  ????:????  T=??" + std::string(16, ' ');

// The pieces joined by appending them one by one: GCC 12 warns falsely
// (-Wrestrict) on "text" + std::string temporaries once they are inlined.
template <typename... Pieces>
std::string Cat(const Pieces&... pieces)
{
    std::string text;
    (text += ... += pieces);
    return text;
}

inline std::string Hex(uint32_t value, int digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    std::string text = buffer;
    return text.substr(text.size() - size_t(digits));
}

// The address prompt of one flash part, with the carriage return printed
// once the answer has been read.
inline std::string Prompt(uint32_t proposal)
{
    return "[$" + Hex(proposal, 5) + "] ? \r";
}

// The standard output of a run on one plain image named rom.bin, up to the
// end of the line that names it.
inline std::string PlainStart() { return BannerLines() + "rom.bin \r\n"; }

// The failure report on standard error; the location is any 8 upper-case
// hexadecimal digits.
inline bool IsFailureReport(const std::string& text, int code)
{
    const std::string head = "Runtime error " + std::to_string(code) + " at ";
    const std::string tail = " TID=1.\r\n";
    if (text.size() != head.size() + 8 + tail.size()) return false;
    if (text.compare(0, head.size(), head) != 0) return false;
    if (text.compare(head.size() + 8, tail.size(), tail) != 0) return false;
    for (size_t i = head.size(); i < head.size() + 8; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

inline void ExpectFailureReport(const ProgramRun& run, int code)
{
    EXPECT_EQ(run.exitCode, code);
    EXPECT_TRUE(IsFailureReport(run.err, code)) << "stderr: [" << run.err << "]";
}

inline void ExpectNoReport(const ProgramRun& run) { EXPECT_EQ(run.err, ""); }

// ---- fixtures ----------------------------------------------------------------

// An option ROM block of 512 bytes (55h AAh, size byte 1). Placed at the
// start of an image that no layout claims, the last-resort scan lists it at
// the image's lowest loaded address and writes it as <address>.dec; the
// tests use it to see where an image was placed and where files go.
inline Bytes OptionRomBlock()
{
    Bytes body(512, 0x00);
    for (size_t i = 3; i < body.size(); ++i) body[i] = uint8_t(0x20 + i % 61);
    return OptionRom(body, 0x01);
}

// The scan's line of an option ROM: its length as the size byte gives it,
// and the bytes written, under the address name unless `file` gives another.
inline std::string OptionRomLine(uint32_t address, uint32_t length = 0x200, uint32_t written = 0x200,
                                 const std::string& file = "")
{
    return Cat(":", Hex(address, 8), "  ", Hex(length, 5), UnknownColumns, "=> ", Hex(written, 8), "  ",
               file.empty() ? Cat(Hex(address, 8), ".dec") : file, "\r\n");
}

// Blank data (00h or FFh), optionally beginning with the option ROM block.
inline Bytes BlankData(size_t size, uint8_t fill, bool withOptionRom = false)
{
    Bytes data(size, fill);
    if (withOptionRom) {
        const Bytes block = OptionRomBlock();
        std::copy(block.begin(), block.end(), data.begin());
    }
    return data;
}

// The one part file of a flash image of a whole 128 KiB chain, blank but
// for the option ROM block at its start when asked for.
inline FlashPart OneFilePart(bool withOptionRom)
{
    FlashPart part;
    part.chainSize = 0x20000;
    part.partOffset = 0;
    part.lastPartFlag = 0xFF;
    part.data = BlankData(0x20000, 0xFF, withOptionRom);
    return part;
}

// A module and its compressed record, as the encoder packs it.
struct Packed {
    Bytes data;
    Bytes record;
    uint32_t packedSize() const { return U32At(record, 0); }
    Bytes stream() const { return Bytes(record.begin() + 8, record.end()); }
};

inline Packed Pack(const Bytes& data, bool sizeCountsHeader = true)
{
    return Packed{data, MakeCompressedRecord(data, sizeCountsHeader)};
}

// A record whose stream breaks: `good` bytes decode in a first block, then
// the next block's head holds a code that cannot be (a pre-tree of one
// symbol outside its range). The stream is padded to `streamSize` bytes.
// `extraction` is what the decoder leaves in the first `unpackedSize` bytes
// of its buffer: the complete 8192-byte chunks of `good`, then CCh.
struct Broken {
    Bytes record;
    Bytes extraction;
    uint32_t packedSize() const { return U32At(record, 0); }
};

inline Broken BrokenRecord(const Bytes& good, uint32_t unpackedSize, size_t streamSize,
                           bool sizeCountsHeader = true)
{
    Lh5BitWriter writer;
    if (!good.empty()) Lh5WriteBlock(writer, Lh5Tokenize(good));
    writer.Put(0x100, 16);  // block size
    writer.Put(0, 5);       // pre-tree of one symbol ...
    writer.Put(19, 5);      // ... that does not exist
    Bytes stream = writer.Bytes();
    while (stream.size() < streamSize) stream.push_back(0x5A);
    Broken broken;
    AppendU32(broken.record, uint32_t(stream.size() + (sizeCountsHeader ? 8 : 0)));
    AppendU32(broken.record, unpackedSize);
    broken.record.insert(broken.record.end(), stream.begin(), stream.end());
    const size_t kept = good.size() / 8192 * 8192;
    broken.extraction.assign(good.begin(), good.begin() + kept);
    broken.extraction.resize(unpackedSize, 0xCC);
    return broken;
}

// ---- flash sets for the lh5 search ------------------------------------------

// The position name of a module: "r", 7 hexadecimal digits, ".dec".
inline std::string PositionName(uint32_t address) { return Cat("r", Hex(address, 7), ".dec"); }

// A line of the lh5 search of flash sets.
inline std::string SearchLine(uint32_t address, uint32_t shown, uint32_t size)
{
    return Cat(":", Hex(address, 8), "  ", Hex(shown, 5), UnknownColumns, "-> ", Hex(size, 8), "  ",
               PositionName(address), "\r\n");
}

// The data of one part and the address answered at its prompt.
struct PlacedData {
    uint32_t address;
    Bytes data;
};

// Where a part is placed, and the length of its data.
struct PartPlacement {
    uint32_t address;
    uint32_t length;
};

// ---- one run -----------------------------------------------------------------

// What is checked of the target directory after the run.
enum class TargetCheck {
    Whole,      // it exists and holds exactly `files`
    Absent,     // it was not made
    Unchecked,  // the case is about something else
};

struct E2eRun {
    // Written before the run, relative to the run directory; directories on
    // the way are made.
    std::map<std::string, Bytes> inputs;
    std::vector<std::string> directories;          // made (empty) before the run
    std::string workDirectory;                     // relative to the run directory
    std::vector<std::string> arguments = {"rom.bin", "out"};
    std::string standardInput;                     // fed through a pipe
    bool stdinFromDevNull = false;
    std::optional<std::string> lang;
    std::vector<std::string> environment;          // more "NAME=value" entries for the program
    std::function<void()> beforeExec;              // in the child, right before the program starts
    int timeLimitSeconds = 0;                      // ended as hung after that long (0: no limit)
    std::string out;                               // the whole standard output
    bool outChecked = true;                        // false: the case cannot see standard output
    int exitCode = 0;
    bool failureReport = false;                    // else standard error stays empty
    std::string target = "out";                    // relative to workDirectory
    TargetCheck targetCheck = TargetCheck::Whole;
    std::map<std::string, Bytes> files;            // the whole target directory
    // Files below the run directory that hold these bytes afterwards
    // (written before the failure, or left as they were).
    std::map<std::string, Bytes> kept;
    // Every entry below the run directory afterwards, relative to it.
    std::optional<std::vector<std::string>> entries;

    // Called with the run directory after the inputs are written: plants
    // what a map of files cannot say (links, FIFOs, mounts, paths that
    // hold the directory's own name) and may change the run to match. A
    // reason returned skips the case: the system cannot set it up.
    std::function<std::string(const TempDir& dir, E2eRun& run)> prepare;
    std::function<void(const TempDir& dir)> check;  // further checks after the run
    std::function<void()> cleanup;                  // after the checks (an unmount)
};

// Every entry below a directory, relative to it, sorted.
inline std::vector<std::string> AllEntries(const std::string& directory)
{
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::recursive_directory_iterator(directory))
        names.push_back(std::filesystem::relative(entry.path(), directory).string());
    std::sort(names.begin(), names.end());
    return names;
}

// True for the name of a module's temporary file (.rpXXXXX.tmp).
inline bool IsTemporaryName(const std::string& name)
{
    return name.size() == 12 && name.rfind(".rp", 0) == 0 && name.substr(8) == ".tmp";
}

// Every entry of `directory`: a module name holding one of the `allowed`
// contents, or (when `temporariesAllowed`) a temporary file a killed run
// left behind.
inline void ExpectEveryNameWhole(const std::string& directory,
                                 const std::vector<std::map<std::string, Bytes>>& allowed, bool temporariesAllowed)
{
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (IsTemporaryName(name)) {
            EXPECT_TRUE(temporariesAllowed) << name;
            continue;
        }
        const Bytes bytes = ReadFileBytes(entry.path().string());
        bool whole = false;
        for (const auto& set : allowed) {
            auto found = set.find(name);
            whole = whole || (found != set.end() && found->second == bytes);
        }
        EXPECT_TRUE(whole) << name << " holds " << bytes.size() << " bytes of neither file";
    }
}

// A case of a table: its name, and the function that builds the fixture
// together with what the run has to give.
struct E2eCase {
    const char* name;
    std::function<E2eRun()> build;
};

inline void PrintTo(const E2eCase& c, std::ostream* os) { *os << c.name; }

inline std::string CaseName(const ::testing::TestParamInfo<E2eCase>& info)
{
    return info.param.name;
}

inline void RunE2eCase(E2eRun c)
{
    TempDir dir;
    for (const auto& [name, bytes] : c.inputs) {
        const std::filesystem::path path = dir / name;
        std::filesystem::create_directories(path.parent_path());
        WriteFileBytes(path.string(), bytes);
    }
    for (const std::string& directory : c.directories) std::filesystem::create_directories(dir / directory);
    if (c.prepare) {
        const std::string skip = c.prepare(dir, c);
        if (!skip.empty()) GTEST_SKIP() << skip;
    }
    struct Cleanup {
        std::function<void()> action;
        ~Cleanup() { if (action) action(); }
    } cleanup{c.cleanup};

    RunOptions options;
    options.workingDirectory = c.workDirectory.empty() ? dir.path() : dir / c.workDirectory;
    std::filesystem::create_directories(options.workingDirectory);
    options.standardInput = c.standardInput;
    options.stdinFromDevNull = c.stdinFromDevNull;
    options.lang = c.lang;
    options.environment = c.environment;
    options.beforeExec = c.beforeExec;
    options.timeLimitSeconds = c.timeLimitSeconds;
    const ProgramRun run = RunRompeel(c.arguments, options);
    if (c.outChecked) {
        EXPECT_EQ(run.out, c.out);
    }
    if (c.failureReport) {
        ExpectFailureReport(run, c.exitCode);
    } else {
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.err, "");
    }
    for (const auto& [name, bytes] : c.kept) EXPECT_TRUE(SameFileBytes(dir / name, bytes)) << name;
    if (c.entries) {
        EXPECT_EQ(AllEntries(dir.path()), *c.entries);
    }
    if (c.check) c.check(dir);

    const std::string target = options.workingDirectory + "/" + c.target;
    if (c.targetCheck == TargetCheck::Absent) {
        EXPECT_FALSE(FileExists(target)) << target;
    }
    if (c.targetCheck != TargetCheck::Whole) return;
    ASSERT_TRUE(FileExists(target)) << target;
    EXPECT_TRUE(SameFiles(ReadAllFiles(target), c.files)) << target;
}

// A flash set of parts read in the order given, each placed at the address
// answered at its prompt (every proposal is F0000h): p1.bin names p2.bin,
// and so on. The standard output up to the end of the last prompt.
inline E2eRun PlacedSet(const std::vector<PlacedData>& parts)
{
    E2eRun run;
    std::string out = "p1.bin ";
    for (size_t i = 0; i < parts.size(); ++i) {
        FlashPart part;
        part.chainSize = 0x10000;
        part.lastPartFlag = i + 1 == parts.size() ? 0xFF : 0x00;
        if (i + 1 < parts.size()) part.nextName = Cat("p", std::to_string(i + 2), ".bin");
        part.data = parts[i].data;
        run.inputs[Cat("p", std::to_string(i + 1), ".bin")] = FlashPartFile(part);
        run.standardInput += Cat("$", Hex(parts[i].address, 5), "\n");
        if (i > 0) out += Cat("p", std::to_string(i + 1), ".bin ");
        out += Prompt(0xF0000);
    }
    run.arguments = {"p1.bin", "out"};
    run.out = BannerLines() + out;
    return run;
}

// Parts of FFh whose data begin with a stream each, read in the order given
// and placed at the addresses given: every stream that no part read later
// covers is found and written, in address order.
inline E2eRun StreamsAtPartStarts(const std::vector<PartPlacement>& placements)
{
    std::vector<PlacedData> parts;
    std::vector<Bytes> modules, streams;
    for (size_t i = 0; i < placements.size(); ++i) {
        modules.push_back(CodeLikeData(0x600, uint32_t(i + 1)));
        streams.push_back(Lh5EncodeLikeLha(modules.back()));
        Bytes data(placements[i].length, 0xFF);
        std::copy(streams.back().begin(), streams.back().end(), data.begin());
        parts.push_back({placements[i].address, data});
    }
    std::map<uint32_t, std::string> lines;
    std::map<std::string, Bytes> files;
    for (size_t i = 0; i < placements.size(); ++i) {
        const uint32_t start = placements[i].address;
        const uint32_t end = start + uint32_t(streams[i].size());
        bool covered = false;
        for (size_t j = i + 1; j < placements.size(); ++j)
            covered = covered || (placements[j].address < end && start < placements[j].address + placements[j].length);
        if (covered) continue;
        lines[start] = SearchLine(start, uint32_t(streams[i].size()), uint32_t(modules[i].size()));
        files[PositionName(start)] = modules[i];
    }
    E2eRun run = PlacedSet(parts);
    run.out += TableHeaderEn;
    for (const auto& [address, line] : lines) run.out += line;
    run.files = files;
    return run;
}

}  // namespace e2e

// A table of cases: the test Prefix/Suite.Test/<case name> runs each case
// the generator gives (::testing::ValuesIn(array), ::testing::Values(...))
// through RunE2eCase.
#define E2E_CASE_TABLE(Prefix, Suite, Test, ...)                            \
    class Suite : public ::testing::TestWithParam<::e2e::E2eCase> {};      \
    TEST_P(Suite, Test) { ::e2e::RunE2eCase(GetParam().build()); }         \
    INSTANTIATE_TEST_SUITE_P(Prefix, Suite, __VA_ARGS__, ::e2e::CaseName)
