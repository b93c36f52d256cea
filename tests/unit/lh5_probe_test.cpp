// The strict decoding of lh5 data found by searching an image: streams
// without a size field (taken only when plainly an encoder's) and records
// whose packed size must end where the decoder takes its last bit. A table
// of near-streams that an image may hold by chance or by design, each of
// which must be refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lzh/lzh.h"
#include "support/image_builder.h"
#include "support/lh5_encoder.h"
#include "support/same_bytes.h"

namespace {

struct Probed {
    bool taken;
    Lh5StreamShape shape;
    Bytes output;
};

// Probes a copy of `memory` held in exactly its own bytes.
Probed Probe(const Bytes& memory)
{
    Bytes copy = memory;
    Probed result{false, {}, Bytes(0x100000)};
    result.taken = ProbeLh5Stream(copy.data(), uint32_t(copy.size()), result.output.data(),
                                  uint32_t(result.output.size()), result.shape);
    if (result.taken) result.output.resize(result.shape.outputBytes);
    return result;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes Code = CodeLikeData(0x9000, 1);   // two blocks as LHA sends them
const Bytes Small = TextLikeData(0x900, 2);   // one block

}  // namespace

// A stream is taken whole, ends with its last block whatever follows it
// (pad bytes, the next stream), and gives its bytes.
TEST(Lh5Probe, TakesEncoderStreamsToTheirLastBlock)
{
    const Bytes code = Lh5EncodeLikeLha(Code);
    ASSERT_EQ(Lh5LhaBlocks(Lh5Tokenize(Code)).size(), 2u);
    const Bytes small = Lh5EncodeLikeLha(Small);
    struct Case {
        const char* name;
        Bytes memory;
        uint32_t consumed;
        Bytes output;
    };
    const Case cases[] = {
        {"two blocks", code, uint32_t(code.size()), Code},
        {"one block", small, uint32_t(small.size()), Small},
        {"pad bytes behind", Concat(small, Bytes{0, 0, 0}), uint32_t(small.size()), Small},
        {"the next stream behind", Concat(Concat(small, Bytes(4 - small.size() % 4, 0)), code),
         uint32_t(small.size()), Small},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Probed p = Probe(c.memory);
        ASSERT_TRUE(p.taken);
        EXPECT_EQ(p.shape.consumedBytes, c.consumed);
        EXPECT_TRUE(SameBytes(p.output, c.output));
    }
}

// What an image may hold that parses as lh5 for a while, or is lh5 of
// another shape than an encoder's: each is refused.
TEST(Lh5Probe, RefusesNearStreams)
{
    const Bytes small = Lh5EncodeLikeLha(Small);
    auto written = [](const std::function<void(Lh5BitWriter&)>& write) {
        Lh5BitWriter w;
        write(w);
        return w.Bytes();
    };
    auto block = [](std::vector<Lh5Token> items, Lh5Options options = {}) {
        Lh5BitWriter w;
        Lh5WriteBlock(w, items, options);
        return w.Bytes();
    };
    Bytes otherBlocks = Lh5EncodeBlocks({Lh5Tokenize(Small), Lh5Tokenize(Small)});

    Lh5Options literalsOnly;
    literalsOnly.useMatches = false;
    Bytes almostComplete = small;
    almostComplete[5] ^= 0x10;   // a length bit of the block's head
    const struct {
        const char* name;
        Bytes memory;
    } cases[] = {
        {"zero fill", Bytes(0x1000, 0x00)},
        {"FFh fill", Bytes(0x1000, 0xFF)},
        {"random bytes", RandomData(0x1000, 3)},
        {"a block count of 0", written([](Lh5BitWriter& w) { w.Put(0, 16); })},
        {"a code table not complete", almostComplete},
        {"a match before the output's start", block({Lh5Literal('a'), Lh5Match(3, 4), Lh5Literal('b')})},
        {"cut by the end of its memory", Bytes(small.begin(), small.end() - 1)},
        {"literals only", block(Lh5Tokenize(Small, literalsOnly))},
        {"a block that is not full, then another", otherBlocks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Probe(c.memory).taken);
    }
    // A bit set behind the last block, in its last byte (a stream whose bits
    // do not end on a byte boundary).
    for (uint32_t seed = 10;; ++seed) {
        Lh5BitWriter w;
        const Bytes data = TextLikeData(0x700, seed);
        Lh5WriteBlock(w, Lh5Tokenize(data));
        if (w.BitCount() % 8 == 0) continue;
        Bytes stream = w.Bytes();
        ASSERT_TRUE(Probe(stream).taken);
        stream.back() |= 1;
        EXPECT_FALSE(Probe(stream).taken);
        break;
    }
}

// A record's stream must decode to exactly its unpacked size and end in the
// last byte that its length gives, or in the byte before (a length that
// counts the encoder's final flush byte); no further from it.
TEST(Lh5Probe, RecordsEndWhereTheirLengthSays)
{
    const Bytes stream = Lh5EncodeLikeLha(Code);
    Bytes memory = Concat(stream, Bytes(16, 0x5A));
    Bytes out(Code.size() + 16);
    const uint32_t length = uint32_t(stream.size());
    const uint32_t unpacked = uint32_t(Code.size());
    uint32_t decoded = 0;
    EXPECT_TRUE(ProbeLh5Record(memory.data(), length, out.data(), unpacked, decoded));
    EXPECT_EQ(decoded, unpacked);
    EXPECT_TRUE(SameBytes(Bytes(out.begin(), out.begin() + long(unpacked)), Code));
    EXPECT_TRUE(ProbeLh5Record(memory.data(), length + 1, out.data(), unpacked, decoded));
    EXPECT_FALSE(ProbeLh5Record(memory.data(), length + 2, out.data(), unpacked, decoded));
    EXPECT_FALSE(ProbeLh5Record(memory.data(), length - 1, out.data(), unpacked, decoded));
    EXPECT_FALSE(ProbeLh5Record(memory.data(), length, out.data(), unpacked - 0x1000, decoded));
    EXPECT_FALSE(ProbeLh5Record(memory.data(), length, out.data(), 0, decoded));
}
