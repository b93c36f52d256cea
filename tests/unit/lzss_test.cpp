// The LZSS and LZARI decoders of the block-chain family: hand-made LZSS
// streams for every kind of item and every way a stream or its output can
// end; for LZARI, whose streams no hand makes, the bounds on any input.
// (The real modules of both kinds are decoded against their hashes in the
// real-dump tests.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lzss/lzss.h"
#include "support/image_builder.h"
#include "support/same_bytes.h"

namespace {

struct LzssCase {
    const char* name;
    Bytes stream;
    uint32_t unpacked;
    uint8_t fill;
    std::string output;   // what is written
};

std::string Decoded(const LzssCase& c)
{
    Bytes memory = c.stream;   // held in exactly its own bytes
    Bytes out(c.unpacked + 4, 0xEE);
    const uint32_t written = LzssDecode(memory.data(), uint32_t(memory.size()), out.data(), c.unpacked, c.fill);
    EXPECT_EQ(out[c.unpacked], 0xEE) << "written past the unpacked size";
    return std::string(out.begin(), out.begin() + written);
}

}  // namespace

TEST(Lzss, DecodesHandMadeStreams)
{
    // Flag bits, lowest first: 1 a literal, 0 a match of two bytes
    // (position b0 | (b1 & F0h) << 4, length (b1 & 0Fh) + 3).
    const LzssCase cases[] = {
        {"literals", {0xFF, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01, 'i'}, 9, 0x20, "abcdefghi"},
        {"a match of the ring's blanks", {0x00, 0x00, 0x00}, 3, 0x20, "   "},
        {"a match of the ring's zeros", {0x00, 0x10, 0x01}, 4, 0x00, std::string(4, '\0')},
        // "ab" lands at FEEh and FEFh; a match from FEEh of 5 repeats it.
        {"a match overlapping what it writes", {0x03, 'a', 'b', 0xEE, 0xF2}, 7, 0x20, "abababa"},
        // "xy" at FEEh and FEFh; a match from FEFh repeats "y" as it goes.
        {"a match of the byte it follows", {0x03, 'x', 'y', 0xEF, 0xF0}, 5, 0x20, "xyyyy"},
        {"a match reading across the ring's end", {0x00, 0xFE, 0xF1}, 4, 0x00, std::string(4, '\0')},
        {"the unpacked size cuts a match", {0x00, 0x00, 0x0F}, 5, 0x20, "     "},
        {"the stream ends at a flag byte", {0x01, 'a'}, 10, 0x20, "a"},
        {"the stream ends inside a match", {0x01, 'a', 0x00}, 10, 0x20, "a"},
        {"an empty stream", {}, 10, 0x20, ""},
        {"nothing to write", {0xFF, 'a'}, 0, 0x20, ""},
    };
    for (const LzssCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Decoded(c), c.output);
    }
}

// Whatever the bytes, the decoder ends, writes no more than asked, and reads
// nothing past the stream (the sanitizer build would see it).
TEST(Lzari, EndsWithinItsBoundsOnAnyInput)
{
    const Bytes inputs[] = {Bytes{}, Bytes(64, 0x00), Bytes(64, 0xFF), RandomData(4096, 1), CodeLikeData(4096, 2)};
    for (const Bytes& input : inputs) {
        for (uint32_t unpacked : {0u, 1u, 100u, 70000u}) {
            Bytes memory = input;
            Bytes out(unpacked + 4, 0xEE);
            const uint32_t written =
                LzariDecode(memory.empty() ? nullptr : memory.data(), uint32_t(memory.size()), out.data(), unpacked);
            EXPECT_LE(written, unpacked);
            EXPECT_EQ(out[unpacked], 0xEE);
        }
    }
    // Two calls on the same bytes give the same output: nothing of one
    // call's model survives into the next.
    const Bytes input = RandomData(2048, 3);
    Bytes first(5000), second(5000);
    const uint32_t a = LzariDecode(input.data(), uint32_t(input.size()), first.data(), 5000);
    const uint32_t b = LzariDecode(input.data(), uint32_t(input.size()), second.data(), 5000);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(SameBytes(first, second));
}
