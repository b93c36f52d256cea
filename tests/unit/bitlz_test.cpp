// The decoder of the bit-oriented LZ77 of the "04 00" records: hand-made
// streams for every kind of item, every way a stream can end and where it
// says it stopped; copies of every shape against a byte-by-byte reference;
// the test encoder's streams restored; and the bounds on any input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lzss/bitlz.h"
#include "support/bitlz_encoder.h"
#include "support/image_builder.h"

namespace {

constexpr uint8_t Guard = 0xEE;

struct Decoded {
    std::string output;
    BitLzResult result;
};

// Decodes `stream` held in exactly its own bytes into a destination of
// `capacity` bytes followed by guard bytes, which must stay as they are.
Decoded Decode(const Bytes& stream, uint32_t capacity)
{
    Bytes memory = stream;
    Bytes out(capacity + 16, Guard);
    const BitLzResult result =
        BitLzDecode(memory.empty() ? nullptr : memory.data(), uint32_t(memory.size()), out.data(), capacity);
    for (uint32_t i = capacity; i < out.size(); ++i)
        if (out[i] != Guard) ADD_FAILURE() << "written past the capacity at " << i;
    EXPECT_LE(result.written, capacity);
    EXPECT_LE(result.consumed, memory.size());
    return Decoded{std::string(out.begin(), out.begin() + result.written), result};
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct StreamCase {
    const char* name;
    Bytes stream;
    uint32_t capacity;
    std::string output;   // what is written
    BitLzEnd end;
    uint32_t consumed;
};

}  // namespace

TEST(BitLz, DecodesHandMadeStreams)
{
    auto w = [] { return BitLzWriter(); };
    const std::string first2047 = Text(TextLikeData(2047, 5));
    const StreamCase cases[] = {
        // Items: a literal 9 bits, a short copy 9 bits and its length, the
        // end marker 9 bits.
        {"a literal", w().Literal('A').End().Stream(), 10, "A", BitLzEnd::Marker, 3},
        {"only the end marker", w().End().Stream(), 10, "", BitLzEnd::Marker, 2},
        {"a copy of the byte before", w().Literal('a').Copy(1, 5).End().Stream(), 10, "aaaaaa", BitLzEnd::Marker, 4},
        {"a copy overlapping what it writes", w().Literal('a').Literal('b').Literal('c').Copy(3, 8).End().Stream(), 20,
         "abcabcabcab", BitLzEnd::Marker, 7},
        {"the 11-bit form of a short distance", w().Literal('x').Literal('y').LongCopy(2, 3).End().Stream(), 10,
         "xyxyx", BitLzEnd::Marker, 6},
        {"a copy from 2047 back", [&] {
             BitLzWriter s;
             for (char c : first2047) s.Literal(uint8_t(c));
             return s.Copy(2047, 4).End().Stream();
         }(), 3000, first2047 + first2047.substr(0, 4), BitLzEnd::Marker, 2307},
        {"a length of eight bits", w().Literal('z').Copy(1, 200).End().Stream(), 300, std::string(201, 'z'),
         BitLzEnd::Marker, 6},
        // Bytes behind the end marker are not read.
        {"bytes behind the end marker", [&] {
             Bytes s = w().Literal('A').End().Stream();
             s.push_back(0x55);
             return s;
         }(), 10, "A", BitLzEnd::Marker, 3},
        // Every way of failing: the items before the fault are written.
        {"no bytes", {}, 10, "", BitLzEnd::SourceEnded, 0},
        {"cut in a literal", w().Literal('A').Bits(0, 1).Bits(0x5, 3).Stream(), 10, "A", BitLzEnd::SourceEnded, 2},
        {"cut in a distance", w().Literal('A').Bits(0b10, 2).Bits(0, 5).Stream(), 10, "A", BitLzEnd::SourceEnded, 2},
        {"cut in the length's zeros", w().Literal('A').Bits(0b11, 2).Bits(1, 7).Bits(0, 6).Stream(), 10, "A",
         BitLzEnd::SourceEnded, 3},
        {"cut in the length's low bits", w().Literal('A').Bits(0b11, 2).Bits(1, 7).Bits(0b0001, 4).Stream(), 10,
         "A", BitLzEnd::SourceEnded, 3},
        // 32 bits of which the ready window holds more than the first
        // item but less than the second, a long length code.
        {"cut in a long length's low bits",
         w().Literal('A').Bits(0b11, 2).Bits(1, 7).Bits(0, 10).Bits(1, 1).Bits(0b101, 3).Stream(), 10, "A",
         BitLzEnd::SourceEnded, 4},
        {"a copy before any byte", w().Copy(1, 2).End().Stream(), 10, "", BitLzEnd::TooFarBack, 2},
        {"a copy from before the first byte", w().Literal('a').Literal('b').Copy(3, 2).End().Stream(), 10, "ab",
         BitLzEnd::TooFarBack, 4},
        {"an 11-bit distance of 0", w().Literal('a').LongCopy(0, 2).End().Stream(), 10, "a", BitLzEnd::NoDistance,
         3},
        {"a literal past the capacity", w().Literal('a').Literal('b').End().Stream(), 1, "a",
         BitLzEnd::PastCapacity, 3},
        {"a copy past the capacity", w().Literal('a').Copy(1, 9).End().Stream(), 9, "a", BitLzEnd::PastCapacity, 3},
        {"nothing to write into", w().Literal('a').End().Stream(), 0, "", BitLzEnd::PastCapacity, 2},
        // A length of 2^31 fits 32 bits and passes any capacity; one zero
        // more is a length no 32 bits hold, refused before its low bits.
        {"a length of 31 bits", w().Literal('a').Copy(1, 0x80000000u).End().Stream(), 100, "a",
         BitLzEnd::PastCapacity, 10},
        {"a length of 31 bits, bytes behind", [&] {
             Bytes s = w().Literal('a').Copy(1, 0x80000000u).End().Stream();
             s.resize(s.size() + 16, 0x55);
             return s;
         }(), 100, "a", BitLzEnd::PastCapacity, 10},
        {"a gamma code of 31 zeros", w().Literal('a').Bits(0b11, 2).Bits(1, 7).Bits(0, 31).Bits(1, 1).End().Stream(),
         100, "a", BitLzEnd::PastCapacity, 7},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(c.stream, c.capacity);
        EXPECT_EQ(d.output, c.output);
        EXPECT_EQ(int(d.result.end), int(c.end));
        EXPECT_EQ(d.result.written, c.output.size());
        EXPECT_EQ(d.result.consumed, c.consumed);
    }
}

// Lengths of 20 and 21 zeros in their code, the longest the decoder reads
// from its ready bits at once and the shortest it reads field by field,
// with bytes behind the stream so that the bits are ready.
TEST(BitLz, DecodesLengthsOfEitherReader)
{
    for (uint32_t length : {(1u << 21) + 5, (1u << 22) - 1, (1u << 22) + 3}) {
        SCOPED_TRACE(length);
        Bytes stream = BitLzWriter().Literal('a').Copy(1, length).Literal('b').End().Stream();
        const uint32_t size = uint32_t(stream.size());
        stream.resize(size + 16, 0x55);
        const Decoded d = Decode(stream, length + 2);
        EXPECT_EQ(int(d.result.end), int(BitLzEnd::Marker));
        EXPECT_EQ(d.result.consumed, size);
        EXPECT_TRUE(d.output == std::string(length + 1, 'a') + "b");
    }
}

// One copy of every shape behind 2047 written bytes: distances around the
// decoder's copy paths (1, below 8, 8 and more, both forms' limits) and
// lengths shorter than, equal to and longer than the distance, with the
// destination's end right behind the output or further on, against a copy
// made byte by byte.
TEST(BitLz, CopiesAsByteByByte)
{
    const Bytes prefix = RandomData(2047, 11);
    for (uint32_t distance : {1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 127u, 128u, 1000u, 2047u}) {
        for (uint32_t length : {2u, 3u, 7u, 8u, 9u, 16u, 17u, 100u, 2047u, 5000u}) {
            SCOPED_TRACE("distance " + std::to_string(distance) + " length " + std::to_string(length));
            BitLzWriter writer;
            for (uint8_t b : prefix) writer.Literal(b);
            Bytes expected = prefix;
            for (uint32_t i = 0; i < length; ++i) expected.push_back(expected[expected.size() - distance]);
            const Bytes stream = writer.Copy(distance, length).Literal(0x5A).End().Stream();
            expected.push_back(0x5A);
            for (uint32_t spare : {0u, 7u, 8u, 64u}) {
                const Decoded d = Decode(stream, uint32_t(expected.size()) + spare);
                EXPECT_EQ(int(d.result.end), int(BitLzEnd::Marker));
                EXPECT_EQ(d.output, Text(expected));
                EXPECT_EQ(d.result.consumed, stream.size());
            }
        }
    }
}

// The test encoder's streams decode to their data, the end marker in their
// last byte; one byte less of the stream, or of the capacity, fails.
TEST(BitLz, RestoresEncodedData)
{
    const Bytes inputs[] = {Bytes{'q'},          Bytes(70000, 0x00),     CodeLikeData(0x10000, 1),
                            TextLikeData(40000, 2), RandomData(5000, 3), CodeLikeData(0x30000, 4)};
    for (const Bytes& data : inputs) {
        SCOPED_TRACE(data.size());
        const Bytes stream = BitLzEncode(data);
        const Decoded d = Decode(stream, uint32_t(data.size()));
        EXPECT_EQ(int(d.result.end), int(BitLzEnd::Marker));
        EXPECT_EQ(d.output, Text(data));
        EXPECT_EQ(d.result.consumed, stream.size());
        EXPECT_EQ(int(Decode(Bytes(stream.begin(), stream.end() - 1), uint32_t(data.size())).result.end),
                  int(BitLzEnd::SourceEnded));
        EXPECT_EQ(int(Decode(stream, uint32_t(data.size() - 1)).result.end), int(BitLzEnd::PastCapacity));
    }
}

// Whatever the bytes, the decoder ends, writes no more than it may and
// reads nothing past the stream (the sanitizer build would see it).
TEST(BitLz, EndsWithinItsBoundsOnAnyInput)
{
    const Bytes inputs[] = {Bytes(64, 0x00), Bytes(64, 0xFF), RandomData(4096, 1), CodeLikeData(4096, 2),
                            TextLikeData(4096, 3)};
    for (const Bytes& input : inputs)
        for (uint32_t capacity : {0u, 1u, 100u, 70000u})
            for (size_t cut : {size_t(1), size_t(7), input.size()}) Decode(Bytes(input.begin(), input.begin() + long(cut)), capacity);
}
