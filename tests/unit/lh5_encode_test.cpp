// The program's lh5 encoder: its streams restore the data through the
// program's decoder and through Debian's lhasa (a stream wrapped as a
// one-member archive; skipped without lhasa), and it keeps to the memory it
// is given.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "lzh/lh5_encode.h"
#include "lzh/lzh.h"
#include "support/image_builder.h"
#include "support/lha_member.h"
#include "support/run_program.h"
#include "support/same_bytes.h"

namespace {

Bytes Encode(const Bytes& data)
{
    std::vector<uint8_t> work(Lh5EncodeWorkSize);
    Bytes stream(data.size() + data.size() / 8 + 64);
    uint32_t length = 0;
    const Lh5EncodeStatus status = Lh5Encode(data.data(), uint32_t(data.size()), stream.data(), uint32_t(stream.size()),
                                             work.data(), uint32_t(work.size()), length);
    EXPECT_EQ(status, Lh5EncodeStatus::Done);
    stream.resize(length);
    return stream;
}

Bytes Decode(const Bytes& stream, size_t size)
{
    Bytes out(size + 1, 0xCC);
    EXPECT_TRUE(LzhDecode(stream.data(), int32_t(stream.size()), uint32_t(stream.size()), out.data(), int32_t(size)));
    EXPECT_EQ(out.back(), 0xCC) << "written past the unpacked size";
    out.pop_back();
    return out;
}

bool HaveLhasa()
{
    return std::system("command -v lha >/dev/null 2>&1") == 0;
}

// What `lha pq` restores of the stream as a one-member archive, and whether
// its CRC test (`lha tq`) passes.
bool LhasaRestores(const TempDir& dir, const Bytes& stream, const Bytes& data)
{
    LhaMemberFields fields;
    fields.level = 0;
    for (char c : std::string("module.bin")) fields.name.push_back(uint8_t(c));
    fields.data = data;
    fields.stream = stream;
    Bytes archive = MakeLhaMember(fields).bytes;
    archive.push_back(0);
    const std::string path = dir / "module.lzh";
    WriteFileBytes(path, archive);
    if (std::system(("lha tq '" + path + "' >/dev/null 2>&1").c_str()) != 0) return false;
    Bytes output;
    FILE* pipe = popen(("lha pq '" + path + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return false;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.insert(output.end(), buffer, buffer + got);
    pclose(pipe);
    return output == data;
}

Bytes OneValue(size_t size, uint32_t) { return Bytes(size, 0x41); }

// Runs of one byte between stretches of text: matches of every length and
// both one-symbol forms of a block.
Bytes Runs(size_t size, uint32_t seed)
{
    Bytes data = TextLikeData(size, seed);
    for (size_t i = 0; i < size; i += 3000)
        for (size_t j = i; j < size && j < i + 1000 + i % 700; ++j) data[j] = uint8_t(i);
    return data;
}

}  // namespace

TEST(Lh5Encode, StreamsRestoreThroughTheDecoderAndLhasa)
{
    const bool lhasa = HaveLhasa();
    TempDir dir;
    struct Kind { const char* name; std::function<Bytes(size_t, uint32_t)> make; };
    const Kind kinds[] = {
        {"random", RandomData}, {"text", TextLikeData}, {"code", CodeLikeData}, {"one value", OneValue}, {"runs", Runs},
    };
    // Around the dictionary and the item count of a block, and past 1 MiB.
    const size_t sizes[] = {0, 1, 2, 3, 4, 257, 8192, 8193, 40000, 300000, (1 << 20) + 5};
    uint32_t seed = 7;
    for (const Kind& kind : kinds) {
        for (size_t size : sizes) {
            const std::string where = std::string(kind.name) + " " + std::to_string(size);
            const Bytes data = kind.make(size, seed++);
            const Bytes stream = Encode(data);
            EXPECT_TRUE(SameBytes(Decode(stream, data.size()), data)) << where;
            if (lhasa && size <= 300000) {
                EXPECT_TRUE(LhasaRestores(dir, stream, data)) << where;
            }
        }
    }
    if (!lhasa) GTEST_SKIP() << "lhasa (lha) is not installed: only the program's decoder was checked";
}

TEST(Lh5Encode, CompressesWhatRepeats)
{
    // 64 KiB of one byte: a literal, then matches of 256 bytes at distance 0.
    EXPECT_LT(Encode(Bytes(65536, 0)).size(), 200u);
    const Bytes code = CodeLikeData(65536, 3);
    EXPECT_LT(Encode(code).size(), code.size() * 3 / 4);
}

TEST(Lh5Encode, KeepsToItsDestinationAndWorkMemory)
{
    const Bytes data = TextLikeData(20000, 11);
    const size_t full = Encode(data).size();
    std::vector<uint8_t> work(Lh5EncodeWorkSize);
    for (size_t capacity : {size_t(0), size_t(1), full / 2, full - 1}) {
        Bytes stream(capacity + 16, 0xEE);
        uint32_t length = 99;
        EXPECT_EQ(Lh5Encode(data.data(), uint32_t(data.size()), stream.data(), uint32_t(capacity), work.data(),
                            uint32_t(work.size()), length),
                  Lh5EncodeStatus::NoRoom)
            << capacity;
        EXPECT_EQ(length, 0u);
        for (size_t i = capacity; i < stream.size(); ++i) ASSERT_EQ(stream[i], 0xEE) << capacity << " at " << i;
    }
    Bytes stream(full);
    uint32_t length = 0;
    EXPECT_EQ(Lh5Encode(data.data(), uint32_t(data.size()), stream.data(), uint32_t(full), work.data(),
                        uint32_t(work.size()), length),
              Lh5EncodeStatus::Done);
    EXPECT_EQ(length, full);
    EXPECT_EQ(Lh5Encode(data.data(), uint32_t(data.size()), stream.data(), uint32_t(full), work.data(),
                        Lh5EncodeWorkSize - 1, length),
              Lh5EncodeStatus::WorkTooSmall);
}
