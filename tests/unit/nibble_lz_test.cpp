// The nibble-command LZ77 decoder: hand-made streams for every kind of
// command and every way a stream or its output can end, the fixture
// encoder's streams of several kinds of data restored whole, and the
// decoder's bounds on any input. (The real records are decoded against
// their hashes in the real-dump tests.)
#include <gtest/gtest.h>

#include <string>

#include "lzss/nibble_lz.h"
#include "support/image_builder.h"
#include "support/nibble_lz_encoder.h"
#include "support/same_bytes.h"

namespace {

struct NibbleCase {
    const char* name;
    Bytes stream;
    uint32_t capacity;
    Bytes output;       // what is written
    NibbleLzEnd end;
};

// The stream's pieces joined.
Bytes Join(std::initializer_list<Bytes> pieces)
{
    Bytes joined;
    for (const Bytes& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
    return joined;
}

// 4096 bytes to copy from, put out as literals.
const Bytes Far = TextLikeData(4096, 7);

Bytes Repeated(const Bytes& bytes, size_t times)
{
    Bytes out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

}  // namespace

TEST(NibbleLz, DecodesHandMadeStreams)
{
    // Low nibble 0: (c >> 4) + 1 literals; else a copy of (c & 0Fh) + 1
    // bytes from ((c >> 4) << 8 | next byte) + 1 back.
    const NibbleCase cases[] = {
        {"one literal", {0x00, 'a'}, 16, BytesOf("a"), NibbleLzEnd::Complete},
        {"a run of 16 literals", Join({{0xF0}, BytesOf("0123456789abcdef")}), 16, BytesOf("0123456789abcdef"),
         NibbleLzEnd::Complete},
        {"a copy of 2 from 2 back", {0x10, 'a', 'b', 0x01, 0x01}, 16, BytesOf("abab"), NibbleLzEnd::Complete},
        {"a copy of 16 overlapping what it writes", {0x00, 'x', 0x0F, 0x00}, 32, Bytes(17, 'x'),
         NibbleLzEnd::Complete},
        {"a copy of 5 from 3 back", {0x20, 'a', 'b', 'c', 0x04, 0x02}, 16, BytesOf("abcabcab"),
         NibbleLzEnd::Complete},
        {"a copy from 4096 back, the distance's high nibble used", Join({NibbleLzLiterals(Far), {0xF3, 0xFF}}),
         8192, Join({Far, Bytes(Far.begin(), Far.begin() + 4)}), NibbleLzEnd::Complete},
        {"a copy from 257 back", Join({NibbleLzLiterals(Far), {0x11, 0x00}}), 8192,
         Join({Far, Bytes(Far.end() - 257, Far.end() - 255)}), NibbleLzEnd::Complete},
        {"an empty stream", {}, 16, {}, NibbleLzEnd::Complete},
        {"the output fills the capacity exactly", {0x00, 'a', 0x0E, 0x00}, 16, Bytes(16, 'a'),
         NibbleLzEnd::Complete},
        // Ways of failing: the whole commands before stay written.
        {"a run of literals cut short", {0x00, 'a', 0x20, 'b', 'c'}, 16, BytesOf("a"), NibbleLzEnd::CutShort},
        {"a copy without its distance byte", {0x00, 'a', 0x01}, 16, BytesOf("a"), NibbleLzEnd::CutShort},
        {"a copy as the first command", {0x01, 0x00}, 16, {}, NibbleLzEnd::BeforeStart},
        {"a copy from one byte before the start", {0x10, 'a', 'b', 0x01, 0x02}, 16, BytesOf("ab"),
         NibbleLzEnd::BeforeStart},
        {"a copy from 4096 back after 4095 bytes", Join({NibbleLzLiterals(Bytes(Far.begin(), Far.end() - 1)),
                                                         {0xF1, 0xFF}}),
         8192, Bytes(Far.begin(), Far.end() - 1), NibbleLzEnd::BeforeStart},
        {"a copy that would pass the capacity", {0x00, 'a', 0x0F, 0x00}, 16, BytesOf("a"), NibbleLzEnd::Full},
        {"literals that would pass the capacity", {0x00, 'a', 0x20, 'b', 'c', 'd'}, 3, BytesOf("a"),
         NibbleLzEnd::Full},
        {"no capacity at all", {0x00, 'a'}, 0, {}, NibbleLzEnd::Full},
    };
    for (const NibbleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes memory = c.stream;   // held in exactly its own bytes
        Bytes out(c.capacity + 4, 0xEE);
        const NibbleLzResult result =
            NibbleLzDecode(memory.empty() ? nullptr : memory.data(), uint32_t(memory.size()), out.data(), c.capacity);
        EXPECT_EQ(int(result.end), int(c.end));
        ASSERT_LE(result.written, c.capacity);
        EXPECT_TRUE(SameBytes(Bytes(out.begin(), out.begin() + result.written), c.output));
        // Nothing past what the whole commands wrote.
        EXPECT_TRUE(SameBytes(Bytes(out.begin() + result.written, out.end()),
                              Bytes(out.size() - result.written, 0xEE)));
    }
}

// The fixture encoder's streams restore their data whole, and end exactly
// with their last command: one byte fewer cuts the last command short.
TEST(NibbleLz, RestoresEncodedData)
{
    const Bytes inputs[] = {Bytes{}, BytesOf("a"), Bytes(5000, 0x00), CodeLikeData(0x8000, 1),
                            TextLikeData(0x5000, 2), RandomData(0x1001, 3), Repeated(RandomData(4096, 4), 3)};
    for (const Bytes& data : inputs) {
        SCOPED_TRACE(data.size());
        const Bytes stream = NibbleLzEncode(data);
        Bytes out(data.size() + 16, 0xEE);
        NibbleLzResult result = NibbleLzDecode(stream.data(), uint32_t(stream.size()), out.data(), uint32_t(out.size()));
        EXPECT_EQ(int(result.end), int(NibbleLzEnd::Complete));
        EXPECT_TRUE(SameBytes(Bytes(out.begin(), out.begin() + result.written), data));
        if (stream.empty()) continue;
        result = NibbleLzDecode(stream.data(), uint32_t(stream.size() - 1), out.data(), uint32_t(out.size()));
        EXPECT_EQ(int(result.end), int(NibbleLzEnd::CutShort));
        EXPECT_LT(result.written, data.size());
    }
    // Data that repeats from 4096 back is packed with copies of the far
    // distance: the stream is much shorter than the data.
    EXPECT_LT(NibbleLzEncode(Repeated(RandomData(4096, 4), 3)).size(), 4096u + 4096u / 2);
}

// Whatever the bytes, the decoder ends, writes no more than its capacity,
// puts out no more than the bound of its packed size, and reads nothing
// past the stream (the sanitizer build would see it).
TEST(NibbleLz, EndsWithinItsBoundsOnAnyInput)
{
    const Bytes inputs[] = {Bytes(64, 0x00), Bytes(64, 0xFF), Bytes(64, 0x0F), RandomData(4096, 1),
                            CodeLikeData(4096, 2), Join({{0x00, 'a'}, Bytes(4096, 0x0F)})};
    for (const Bytes& input : inputs) {
        for (uint32_t capacity : {0u, 1u, 100u, 70000u}) {
            Bytes memory = input;
            Bytes out(capacity + 4, 0xEE);
            const NibbleLzResult result = NibbleLzDecode(memory.data(), uint32_t(memory.size()), out.data(), capacity);
            EXPECT_LE(result.written, capacity);
            EXPECT_LE(result.written, NibbleLzMostUnpacked(uint32_t(memory.size())));
            EXPECT_EQ(out[capacity], 0xEE);
        }
    }
    // The bound is all but reached: a literal, then copies of 16 from 1 back.
    const Bytes most = Join({{0x00, 'a'}, Repeated({0x0F, 0x00}, 1000)});
    Bytes out(NibbleLzMostUnpacked(uint32_t(most.size())));
    const NibbleLzResult result = NibbleLzDecode(most.data(), uint32_t(most.size()), out.data(), uint32_t(out.size()));
    EXPECT_EQ(int(result.end), int(NibbleLzEnd::Complete));
    EXPECT_EQ(result.written, 1u + 16000u);
}
