// Cross-check with Debian's lhasa: streams of the project's encoder are
// wrapped as one-member .lzh archives; lhasa must restore the packed data
// (its CRC test passes and its output is the original), and the program's
// decoder must give the same bytes. Without lhasa the tests are skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "lzh/lzh.h"
#include "support/image_builder.h"
#include "support/lh5_encoder.h"
#include "support/lha_member.h"
#include "support/run_program.h"
#include "support/same_bytes.h"

namespace {

bool HaveLhasa()
{
    return std::system("command -v lha >/dev/null 2>&1") == 0;
}

// A one-member archive with a level-0 header: size and checksum of the
// header, method, packed and original size, DOS time, attribute, level,
// name, CRC-16 of the original data; then the stream and the end mark.
Bytes LzhArchive(const Bytes& stream, const Bytes& original, const std::string& name)
{
    Bytes header = {0, 0};
    for (char c : std::string("-lh5-")) header.push_back(uint8_t(c));
    AppendU32(header, uint32_t(stream.size()));
    AppendU32(header, uint32_t(original.size()));
    AppendU32(header, 0x5A210000);   // 2025-01-01 00:00
    header.push_back(0x20);
    header.push_back(0);
    header.push_back(uint8_t(name.size()));
    for (char c : name) header.push_back(uint8_t(c));
    AppendU16(header, LhaCrc16(original));
    header[0] = uint8_t(header.size() - 2);
    uint8_t sum = 0;
    for (size_t i = 2; i < header.size(); ++i) sum = uint8_t(sum + header[i]);
    header[1] = sum;
    header.insert(header.end(), stream.begin(), stream.end());
    header.push_back(0);
    return header;
}

struct LhasaResult {
    bool crcOk;
    Bytes output;
};

LhasaResult RunLhasa(const TempDir& dir, const Bytes& stream, const Bytes& original)
{
    const std::string archive = dir / "module.lzh";
    WriteFileBytes(archive, LzhArchive(stream, original, "module.bin"));
    LhasaResult result{};
    result.crcOk = std::system(("lha tq '" + archive + "' >/dev/null 2>&1").c_str()) == 0;
    FILE* pipe = popen(("lha pq '" + archive + "' 2>/dev/null").c_str(), "r");
    if (pipe) {
        uint8_t buffer[65536];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.insert(result.output.end(), buffer, buffer + got);
        pclose(pipe);
    }
    return result;
}

Bytes Repetitive(size_t size, uint32_t seed)
{
    Bytes data(size);
    Bytes motif = RandomData(37, seed);
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t(motif[i % motif.size()] + (i / 20000));
    return data;
}

void ExpectAgreement(const TempDir& dir, const Bytes& data, const Lh5Options& options, const std::string& where)
{
    const Bytes stream = Lh5Encode(data, options);
    LhasaResult lhasa = RunLhasa(dir, stream, data);
    EXPECT_TRUE(lhasa.crcOk) << where;
    EXPECT_TRUE(SameBytes(lhasa.output, data)) << where << ": lhasa gave " << lhasa.output.size() << " bytes";
    Bytes ours(data.size() + 1, 0xCC);
    EXPECT_TRUE(LzhDecode(stream.data(), int32_t(stream.size()), uint32_t(stream.size()), ours.data(),
                          int32_t(data.size())))
        << where;
    ours.pop_back();
    EXPECT_TRUE(SameBytes(ours, lhasa.output)) << where << ": decoder and lhasa disagree";
}

}  // namespace

TEST(Lhasa, RestoresEncoderStreamsAndAgreesWithTheDecoder)
{
    if (!HaveLhasa()) GTEST_SKIP() << "lhasa (lha) is not installed";
    TempDir dir;
    struct Kind { const char* name; std::function<Bytes(size_t, uint32_t)> make; };
    const Kind kinds[] = {
        {"random", RandomData}, {"text", TextLikeData}, {"code", CodeLikeData}, {"repetitive", Repetitive},
    };
    const size_t sizes[] = {0, 1, 8192, 8193, 100000, 1 << 20};
    uint32_t seed = 100;
    for (const Kind& kind : kinds)
        for (size_t size : sizes)
            ExpectAgreement(dir, kind.make(size, seed++), {}, std::string(kind.name) + " " + std::to_string(size));
}

TEST(Lhasa, AcceptsEveryStreamShapeOfTheEncoder)
{
    if (!HaveLhasa()) GTEST_SKIP() << "lhasa (lha) is not installed";
    TempDir dir;
    struct Shape { const char* name; Lh5Options options; Bytes data; };
    // lhasa reads a code count of 0 as an empty block, where the program's
    // decoder reads 65536 codes (its own tests cover that form); the longest
    // block both read alike has 65535 codes.
    Lh5Options fullBlocks; fullBlocks.blockCodes = 65535;
    Lh5Options tinyBlocks; tinyBlocks.blockCodes = 37;
    Lh5Options explicitLists; explicitLists.singleSymbolForms = false; explicitLists.blockCodes = 1000;
    Lh5Options literalsOnly; literalsOnly.useMatches = false; literalsOnly.blockCodes = 65535;
    Bytes oneValue(70000, 0x41);
    Bytes mixed = TextLikeData(30000, 7);
    mixed.insert(mixed.end(), 20000, 0x41);   // a block of one literal and distance 0 only
    const Shape shapes[] = {
        {"blocks of 65535 codes", fullBlocks, RandomData(200000, 1)},
        {"blocks of 37 codes", tinyBlocks, CodeLikeData(50000, 2)},
        {"explicit lists only", explicitLists, mixed},
        {"single-symbol forms", {}, mixed},
        {"literals of one value", literalsOnly, oneValue},
        {"literals only, explicit lists", [] { Lh5Options o; o.useMatches = false; o.singleSymbolForms = false; return o; }(), oneValue},
    };
    for (const Shape& shape : shapes) ExpectAgreement(dir, shape.data, shape.options, shape.name);
}
