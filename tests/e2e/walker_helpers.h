// Shared pieces of the end-to-end tests of the layout walkers: one case is a
// set of input files, the command line, the whole expected standard output,
// the exit code and every file expected in the target directory.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "spine_helpers.h"
#include "support/image_builder.h"
#include "support/lh5_encoder.h"
#include "support/run_program.h"

namespace walkers {

using spine::Hex;

inline const std::string TableHeaderEn =
    "FilePos    Length Target     Type                   unpacked  filename\r\n"
    "---------  -----  ---------  -------------------    --------  ------------\r\n";

struct WalkerRun {
    std::map<std::string, Bytes> inputs;           // written into the run directory
    std::vector<std::string> arguments = {"rom.bin", "out"};
    std::string out;                               // the whole standard output
    int exitCode = 0;
    std::map<std::string, Bytes> files;            // the whole target directory
};

// A case of a table: its name, and the function that builds the fixture
// together with what the run has to give.
struct WalkerCase {
    const char* name;
    std::function<WalkerRun()> build;
};

inline void PrintTo(const WalkerCase& c, std::ostream* os) { *os << c.name; }


inline std::string CaseName(const ::testing::TestParamInfo<WalkerCase>& info)
{
    return info.param.name;
}

// The standard output of a run on one plain image named rom.bin, up to the
// end of the line that names it.
inline std::string PlainStart() { return BannerLines() + "rom.bin \r\n"; }

// A module and its compressed record, as the encoder packs it.
struct Packed {
    Bytes data;
    Bytes record;
    uint32_t packedSize() const
    {
        return uint32_t(record[0]) | uint32_t(record[1]) << 8 | uint32_t(record[2]) << 16 |
               uint32_t(record[3]) << 24;
    }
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
    uint32_t packedSize() const
    {
        return uint32_t(record[0]) | uint32_t(record[1]) << 8 | uint32_t(record[2]) << 16 |
               uint32_t(record[3]) << 24;
    }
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

inline const std::string DecompressErrorEn = "Error during decompression!";

inline void RunWalkerCase(const WalkerRun& c)
{
    TempDir dir;
    for (const auto& [name, bytes] : c.inputs) WriteFileBytes(dir / name, bytes);
    RunOptions options;
    options.workingDirectory = dir.path();
    const ProgramRun run = RunRompeel(c.arguments, options);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err, "");

    const std::string target = dir / "out";
    ASSERT_TRUE(FileExists(target));
    const std::map<std::string, Bytes> files = ReadAllFiles(target);
    std::vector<std::string> names, expectedNames;
    for (const auto& entry : files) names.push_back(entry.first);
    for (const auto& entry : c.files) expectedNames.push_back(entry.first);
    EXPECT_EQ(names, expectedNames);
    for (const auto& [name, bytes] : c.files) {
        auto found = files.find(name);
        if (found == files.end()) continue;
        EXPECT_EQ(found->second.size(), bytes.size()) << name;
        EXPECT_TRUE(found->second == bytes) << name << " differs";
    }
}

}  // namespace walkers
