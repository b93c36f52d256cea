// The lh5 decoder against the project's encoder: stream features, the input
// limits and the failure model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lzh/lzh.h"
#include "support/image_builder.h"
#include "support/lh5_encoder.h"
#include "support/same_bytes.h"

namespace {

// The destination's bytes before a decode: a pattern that differs from byte
// to byte, so that bytes a decode must leave alone are told from bytes put
// back at the wrong place.
uint8_t CallerByte(size_t i)
{
    return uint8_t(i * 131 + 7);
}

// `data`, then the caller's bytes as they were up to `size`.
Bytes Untouched(Bytes data, size_t size)
{
    for (size_t i = data.size(); i < size; ++i) data.push_back(CallerByte(i));
    return data;
}

struct Decoded {
    bool ok;
    Bytes bytes;   // unpackedSize bytes, then a guard of 16 bytes
};

// Decodes from a copy of `stream` held in exactly `available` bytes of its
// own (so that a sanitizer build sees any read past them).
Decoded Decode(const Bytes& stream, int32_t packedSize, int32_t unpackedSize,
               size_t available = SIZE_MAX)
{
    if (available == SIZE_MAX) available = stream.size();
    std::vector<uint8_t> memory(stream.begin(), stream.begin() + long(std::min(available, stream.size())));
    memory.resize(available, 0xFF);
    const size_t outSize = size_t(unpackedSize > 0 ? unpackedSize : 0) + 16;
    Decoded result{false, Untouched({}, outSize)};
    result.ok = LzhDecode(memory.empty() ? nullptr : memory.data(), packedSize, uint32_t(available),
                          result.bytes.data(), unpackedSize);
    return result;
}

Bytes WithGuard(const Bytes& data)
{
    return Untouched(data, data.size() + 16);
}

Bytes Repetitive(size_t size)
{
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t("ABCABCABD"[i % 9] + (i / 5000) % 3);
    return data;
}

}  // namespace

TEST(LzhDecode, RestoresWhatTheEncoderPacked)
{
    struct Kind { const char* name; std::function<Bytes(size_t)> make; };
    const Kind kinds[] = {
        {"code", [](size_t n) { return CodeLikeData(n, 1); }},
        {"text", [](size_t n) { return TextLikeData(n, 2); }},
        {"random", [](size_t n) { return RandomData(n, 3); }},
        {"repetitive", Repetitive},
        {"zeros", [](size_t n) { return Bytes(n, 0); }},
    };
    struct Shape { const char* name; Lh5Options options; };
    Lh5Options literalsOnly; literalsOnly.useMatches = false;
    Lh5Options smallBlocks; smallBlocks.blockCodes = 700;
    Lh5Options noSingleForms; noSingleForms.singleSymbolForms = false; noSingleForms.blockCodes = 3000;
    const Shape shapes[] = {
        {"default", {}}, {"literals only", literalsOnly}, {"small blocks", smallBlocks},
        {"no single-symbol forms", noSingleForms},
    };
    const size_t sizes[] = {1, 3, 8191, 8192, 8193, 3 * 8192 + 17, 70000};
    for (const Kind& kind : kinds) {
        for (const Shape& shape : shapes) {
            for (size_t size : sizes) {
                const Bytes data = kind.make(size);
                const Bytes stream = Lh5Encode(data, shape.options);
                const std::string where = std::string(kind.name) + ", " + shape.name + ", " +
                                          std::to_string(size) + " bytes";
                // The packed size as the bare stream length and with the
                // 8-byte record header counted in.
                for (int32_t extra : {0, 8}) {
                    Decoded d = Decode(stream, int32_t(stream.size()) + extra, int32_t(size));
                    EXPECT_TRUE(d.ok) << where;
                    EXPECT_TRUE(SameBytes(d.bytes, WithGuard(data))) << where << ", packed + " << extra;
                }
            }
        }
    }
}

TEST(LzhDecode, EncoderKeepsCodeLengthsWithinSixteenBits)
{
    // Fibonacci frequencies give an unlimited Huffman code lengths far above 16.
    Bytes data;
    uint32_t a = 1, b = 1;
    for (int symbol = 0; symbol < 26; ++symbol) {
        data.insert(data.end(), a, uint8_t(symbol * 7));
        uint32_t next = a + b; a = b; b = next;
    }
    Lh5Options options;
    options.useMatches = false;
    options.blockCodes = 65536;
    const Bytes stream = Lh5Encode(data, options);
    Decoded d = Decode(stream, int32_t(stream.size()), int32_t(data.size()));
    EXPECT_TRUE(d.ok);
    EXPECT_TRUE(SameBytes(d.bytes, WithGuard(data)));
}

TEST(LzhDecode, HandlesChosenItemShapes)
{
    const Bytes noise = RandomData(8192, 9);
    auto literals = [](const Bytes& bytes) {
        std::vector<Lh5Token> items;
        for (uint8_t b : bytes) items.push_back(Lh5Literal(b));
        return items;
    };
    auto plus = [](std::vector<Lh5Token> items, std::initializer_list<Lh5Token> more) {
        items.insert(items.end(), more);
        return items;
    };
    const std::vector<Lh5Token> beforeStart = {Lh5Literal(7),      Lh5Match(20, 100), Lh5Literal(8),
                                               Lh5Match(30, 4),    Lh5Match(256, 8191), Lh5Match(17, 40),
                                               Lh5Literal(9),      Lh5Match(3, 400)};
    struct Case { const char* name; std::vector<std::vector<Lh5Token>> blocks; };
    const Case cases[] = {
        // A match that runs over the end of the first chunk goes on in the next.
        {"match across chunk end", {plus(literals(RandomData(8190, 4)), {Lh5Match(40, 6), Lh5Literal(1)})}},
        // Matches near and over chunk ends with much of the stream still to
        // come, from one byte back, a few, 8 to 31 and farther: how many
        // bytes before the chunk's end each starts, its length, its distance.
        {"matches at chunk ends in mid-stream", {[] {
             struct Near { size_t before; uint16_t length; uint16_t distance; };
             const Near nears[] = {{1, 256, 0},   {2, 40, 4},   {20, 3, 40},   {20, 33, 11},
                                   {31, 256, 25}, {33, 34, 40}, {34, 2 + 32, 40}, {200, 256, 4000}};
             const Bytes fill = RandomData(9 * 8192, 7);
             std::vector<Lh5Token> items;
             size_t at = 0;
             for (size_t c = 0; c < std::size(nears); ++c) {
                 const size_t start = (c + 1) * 8192 - nears[c].before;
                 while (at < start) items.push_back(Lh5Literal(fill[at++]));
                 items.push_back(Lh5Match(nears[c].length, nears[c].distance));
                 at += nears[c].length;
             }
             for (size_t i = 0; i < 300; ++i) items.push_back(Lh5Literal(fill[i]));
             return items;
         }()}},
        // Before the output's first byte the dictionary reads zeros: matches
        // wholly before it, and ones that run on into the bytes just written,
        // near and far; as the stream's last items, and with a long stream
        // behind them (the fast loop's pace).
        {"matches before the output's start", {beforeStart}},
        {"matches before the output's start, more behind",
         {plus(beforeStart, {Lh5Match(40, 7000), Lh5Match(9, 1000)}), literals(RandomData(3000, 8))}},
        // Distance 8191 copies the byte written one chunk earlier at the same position.
        {"distance 8191", {plus(literals(noise), {Lh5Match(256, 8191), Lh5Match(100, 8191)})}},
        // Distance 0 repeats the last byte.
        {"distance 0, length 256", {plus(literals(BytesOf("xyz")), {Lh5Match(256, 0), Lh5Literal(2)})}},
        // One byte value only: the literal code goes out in the single-symbol
        // form and takes no bits, so the next block's head follows directly.
        {"single-symbol literal code", {literals(Bytes(1000, 0x41)), literals(BytesOf("after"))}},
        // Matches of one distance class only: the distance code takes no bits.
        {"single-symbol distance code",
         {plus(literals(RandomData(300, 5)), {Lh5Match(3, 20), Lh5Match(9, 17), Lh5Match(200, 31)})}},
        // Every distance class and every match length.
        {"all classes and lengths", {[&] {
             std::vector<Lh5Token> items = literals(noise);
             for (int k = 0; k < 14; ++k)
                 items.push_back(Lh5Match(uint16_t(3 + k * 19),
                                          uint16_t(k == 0 ? 0 : (1 << (k - 1)) + std::min((1 << (k - 1)) - 1, k % 3))));
             for (int length = 3; length <= 256; ++length) items.push_back(Lh5Match(uint16_t(length), 4000));
             return items;
         }()}},
        // Every distance below 17 (a source that overlaps the bytes being
        // written, each period of its own) with short and long lengths, in
        // mid-stream at the fast loop's pace.
        {"short distances, every length class", {[] {
             std::vector<Lh5Token> items;
             const Bytes fill = RandomData(20000, 12);
             size_t at = 0;
             for (uint16_t distance = 0; distance <= 16; ++distance)
                 for (uint16_t length : {3, 4, 5, 7, 8, 9, 13, 16, 17, 24, 31, 33, 100, 256}) {
                     for (int i = 0; i < 20; ++i) items.push_back(Lh5Literal(fill[at++]));
                     items.push_back(Lh5Match(length, distance));
                 }
             for (int i = 0; i < 300; ++i) items.push_back(Lh5Literal(fill[at++]));
             return items;
         }()}},
        // Matches with long length codes from far back right behind two
        // literals with long codes, among short literal codes: in the fast
        // loop the bits left after the two literals do not always hold the
        // match and the next code's lookup.
        {"long matches behind two long literal codes", {[] {
             std::vector<Lh5Token> items;
             const Bytes fill = RandomData(30000, 13);
             size_t at = 0;
             for (int i = 0; i < 9000; ++i) items.push_back(Lh5Literal(fill[at++] % 8));
             for (int r = 0; r < 400; ++r) {
                 for (int i = fill[at++] % 7; i > 0; --i) items.push_back(Lh5Literal(fill[at++] % 8));
                 items.push_back(Lh5Literal(uint8_t(64 + fill[at++] % 128)));
                 items.push_back(Lh5Literal(uint8_t(64 + fill[at++] % 128)));
                 items.push_back(Lh5Match(uint16_t(100 + fill[at] % 150), uint16_t(4096 + fill[at + 1] * 15)));
                 at += 2;
             }
             return items;
         }()}},
        // A code count of 0 stands for 65536 codes.
        {"block of 65536 codes", {literals(RandomData(65536, 6)), literals(BytesOf("next block"))}},
    };
    for (const Case& c : cases) {
        for (bool singleForms : {true, false}) {
            Lh5Options options;
            options.singleSymbolForms = singleForms;
            const Bytes stream = Lh5EncodeBlocks(c.blocks, options);
            std::vector<Lh5Token> all;
            for (const auto& block : c.blocks) all.insert(all.end(), block.begin(), block.end());
            const Bytes expected = Lh5Expand(all);
            Decoded d = Decode(stream, int32_t(stream.size()), int32_t(expected.size()));
            EXPECT_TRUE(d.ok) << c.name;
            EXPECT_TRUE(SameBytes(d.bytes, WithGuard(expected))) << c.name << (singleForms ? "" : ", explicit lists");
        }
    }
    // The head of a 65536-code block carries a count field of 0.
    const Bytes big = Lh5EncodeBlocks({literals(RandomData(65536, 6))});
    EXPECT_EQ(big[0], 0);
    EXPECT_EQ(big[1], 0);
}

TEST(LzhDecode, StopsAtTheUnpackedSizeWithoutReadingAFurtherHead)
{
    // Two blocks; the output ends exactly with the first. The second block's
    // head is garbage that would fail, but it is never needed.
    Lh5BitWriter w;
    Lh5WriteBlock(w, Lh5Tokenize(TextLikeData(5000, 7)));
    w.Put(0x0100, 16);
    w.Put(3, 5);
    for (int i = 0; i < 3; ++i) w.Put(1, 3);   // three codes of length 1: over-full
    w.Put(0, 2);
    const Bytes stream = w.Bytes();
    const Bytes data = TextLikeData(5000, 7);
    Decoded exact = Decode(stream, int32_t(stream.size()), 5000);
    EXPECT_TRUE(exact.ok);
    EXPECT_TRUE(SameBytes(exact.bytes, WithGuard(data)));
    EXPECT_FALSE(Decode(stream, int32_t(stream.size()), 5001).ok);
}

TEST(LzhDecode, ProducesNothingForAnUnpackedSizeOfZeroOrLess)
{
    const Bytes stream = Lh5Encode(TextLikeData(100, 1));
    for (int32_t size : {0, -1, INT32_MIN}) {
        Bytes out = Untouched({}, 16);
        EXPECT_TRUE(LzhDecode(stream.data(), int32_t(stream.size()), uint32_t(stream.size()), out.data(), size));
        EXPECT_TRUE(SameBytes(out, Untouched({}, 16))) << size;
    }
}

TEST(LzhDecode, FetchesOnlyUpToThePackedSizeAndTheMemoryEnd)
{
    const Bytes data = CodeLikeData(30000, 11);
    const Bytes stream = Lh5Encode(data);
    const int32_t size = int32_t(data.size());
    const int32_t length = int32_t(stream.size());

    // A stream given exactly its length decodes completely, whatever follows
    // it in memory.
    {
        Bytes followed = stream;
        followed.insert(followed.end(), 64, 0xFF);
        Decoded d = Decode(followed, length, size);
        EXPECT_TRUE(d.ok);
        EXPECT_TRUE(SameBytes(d.bytes, WithGuard(data)));
    }

    // A limit that stops short of the stream: the bytes from the limit on
    // read as zero bits, whether the packed size or the memory sets it.
    for (int32_t limit : {1, 2, 5, 6, 7, 100, length - 4, length - 1}) {
        Bytes cut(stream.begin(), stream.begin() + limit);
        cut.resize(stream.size() + 64, 0);
        Decoded expected = Decode(cut, int32_t(cut.size()), size);
        Decoded byPackedSize = Decode(stream, limit, size);
        Decoded byMemory = Decode(stream, INT32_MAX, size, size_t(limit));
        EXPECT_EQ(byPackedSize.ok, expected.ok) << limit;
        EXPECT_TRUE(SameBytes(byPackedSize.bytes, expected.bytes)) << "packed size " << limit;
        EXPECT_EQ(byMemory.ok, expected.ok) << limit;
        EXPECT_TRUE(SameBytes(byMemory.bytes, expected.bytes)) << "memory " << limit;
    }

    // A packed size of 0 or less fetches nothing: the stream is all zero
    // bits, which is a valid stream of zero bytes (count 0 and single-symbol
    // codes 0).
    for (int32_t packed : {0, -1, -8, INT32_MIN}) {
        Decoded d = Decode(stream, packed, 20000);
        EXPECT_TRUE(d.ok) << packed;
        EXPECT_TRUE(SameBytes(d.bytes, WithGuard(Bytes(20000, 0)))) << packed;
    }
    // No memory at all.
    Decoded none = Decode(Bytes(), 1000, 100);
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(SameBytes(none.bytes, WithGuard(Bytes(100, 0))));
}

namespace {

// A block head written field by field, for heads the encoder never makes.
using HeadWriter = std::function<void(Lh5BitWriter&)>;

void PutLength(Lh5BitWriter& w, int length)
{
    if (length < 7) { w.Put(uint32_t(length), 3); return; }
    w.Put(7, 3);
    for (int i = 7; i < length; ++i) w.Put(1, 1);
    w.Put(0, 1);
}

// A pre-tree of two codes: symbol 0 ("one length 0") is code 0, symbol 5
// ("length 3") is code 1 - enough to write any list of lengths 0 and 3.
void PutSmallPreTree(Lh5BitWriter& w)
{
    w.Put(6, 5);
    PutLength(w, 1); PutLength(w, 0); PutLength(w, 0);
    w.Put(2, 2);                          // lengths 3 and 4 are 0
    PutLength(w, 1);                      // symbol 5
}

void PutSinglePreTree(Lh5BitWriter& w) { w.Put(0, 5); w.Put(0, 5); }
void PutSingleLiteral(Lh5BitWriter& w, uint32_t symbol) { w.Put(0, 9); w.Put(symbol, 9); }
void PutSingleDistance(Lh5BitWriter& w) { w.Put(0, 4); w.Put(0, 4); }

}  // namespace

TEST(LzhDecode, FailsOnlyOnAnInconsistentCodeAndKeepsTheCompleteChunks)
{
    struct Case { const char* name; HeadWriter head; bool ok; };
    const Case cases[] = {
        {"pre-tree over-full", [](Lh5BitWriter& w) {
             w.Put(3, 5); PutLength(w, 1); PutLength(w, 1); PutLength(w, 1); w.Put(0, 2);
         }, false},
        {"pre-tree over-full past 65536", [](Lh5BitWriter& w) {
             w.Put(4, 5); for (int i = 0; i < 3; ++i) PutLength(w, 1); w.Put(0, 2); PutLength(w, 1);
         }, false},
        {"pre-tree incomplete", [](Lh5BitWriter& w) { w.Put(1, 5); PutLength(w, 1); }, false},
        {"pre-tree length above 16", [](Lh5BitWriter& w) {
             w.Put(3, 5); PutLength(w, 1); PutLength(w, 17); PutLength(w, 1); w.Put(0, 2);
         }, false},
        {"pre-tree thirteen one bits", [](Lh5BitWriter& w) {
             w.Put(1, 5); w.Put(7, 3); w.Put(0x1FFF, 13); w.Put(0, 1);
         }, false},
        {"pre-tree single symbol outside", [](Lh5BitWriter& w) { w.Put(0, 5); w.Put(19, 5); }, false},
        {"literal single symbol outside", [](Lh5BitWriter& w) {
             PutSinglePreTree(w); PutSingleLiteral(w, 510);
         }, false},
        {"literal list incomplete", [](Lh5BitWriter& w) {
             PutSmallPreTree(w); w.Put(3, 9); for (int i = 0; i < 3; ++i) w.Put(1, 1);  // three lengths 3
         }, false},
        {"distance over-full", [](Lh5BitWriter& w) {
             PutSinglePreTree(w); PutSingleLiteral(w, 0x41);
             w.Put(3, 4); PutLength(w, 1); PutLength(w, 1); PutLength(w, 1);
         }, false},
        {"distance single symbol outside", [](Lh5BitWriter& w) {
             PutSinglePreTree(w); PutSingleLiteral(w, 0x41); w.Put(0, 4); w.Put(14, 4);
         }, false},
        {"single-symbol codes", [](Lh5BitWriter& w) {
             PutSinglePreTree(w); PutSingleLiteral(w, 0x41); PutSingleDistance(w);
         }, true},
        {"distance list of zeros, unused", [](Lh5BitWriter& w) {
             PutSinglePreTree(w); PutSingleLiteral(w, 0x41);
             w.Put(2, 4); PutLength(w, 0); PutLength(w, 0);
         }, true},
        {"literal list of zeros", [](Lh5BitWriter& w) {
             PutSinglePreTree(w); w.Put(5, 9); PutSingleDistance(w);
         }, true},
    };
    const Bytes first = RandomData(10000, 12);
    for (const Case& c : cases) {
        // A good first block of 10000 literals, then the head under test
        // with a count of 300 codes.
        Lh5BitWriter w;
        std::vector<Lh5Token> items;
        for (uint8_t b : first) items.push_back(Lh5Literal(b));
        Lh5WriteBlock(w, items);
        w.Put(300, 16);
        c.head(w);
        const Bytes stream = w.Bytes();
        Decoded d = Decode(stream, int32_t(stream.size()), 10300);
        EXPECT_EQ(d.ok, c.ok) << c.name;
        if (c.ok) {
            // Single-symbol and all-zero codes decode with no bits.
            const uint8_t fill = std::string(c.name) == "literal list of zeros" ? 0 : 0x41;
            Bytes expected = first;
            expected.insert(expected.end(), 300, fill);
            EXPECT_TRUE(SameBytes(d.bytes, WithGuard(expected))) << c.name;
        } else {
            // The first chunk of 8192 bytes is complete and kept; the chunk
            // in which the head failed is not copied.
            const Bytes expected = Untouched(Bytes(first.begin(), first.begin() + 8192), 10300 + 16);
            EXPECT_TRUE(SameBytes(d.bytes, expected)) << c.name;
        }

        // The same head as the first block fails before any byte is written.
        Lh5BitWriter alone;
        alone.Put(300, 16);
        c.head(alone);
        Decoded a = Decode(alone.Bytes(), int32_t(alone.Bytes().size()), 300);
        EXPECT_EQ(a.ok, c.ok) << c.name << ", first head";
        if (!c.ok) {
            EXPECT_TRUE(SameBytes(a.bytes, Untouched({}, 316))) << c.name;
        }
    }
}
