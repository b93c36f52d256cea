// The pure pieces of the image: the address prompt's number rules and the
// bounded image reads and copies.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/address_prompt.h"
#include "image/image.h"
#include "support/same_bytes.h"

// Exercises the address parser and the bounded accesses to a global image of 1 MiB, mostly at and
// just beyond its edges. The tests that look at byte values fill the image with a nonzero byte
// first, so a byte taken from it differs from a zero supplied for an outside address. They share
// that image and the staging pointer, and put both back at the end so that no test depends on
// another's order.
TEST(LoadAddressAnswer, AcceptsHexadecimalAndDecimalWithinThirtyTwoBits)
{
    struct Case { const char* answer; bool accepted; int32_t value; };
    const Case cases[] = {
        {"$D0000", true, 0xD0000},
        {"851968", true, 851968},
        {"$d0000", true, 0xD0000},
        {"  $E0000", true, 0xE0000},
        {"+$10", true, 0x10},
        {"-$10", true, -0x10},
        {"-16", true, -16},
        {"$FFFFFFF0", true, -0x10},
        {"$100000000", false, 0},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483648", true, INT32_MIN},
        {"-2147483649", false, 0},
        {"D0000", false, 0},
        {"$", false, 0},
        {"-", false, 0},
        {"12 ", false, 0},
        {"$E0000x", false, 0},
        {" ", false, 0},
        {"\t$E0000", false, 0},  // only blanks lead the number
    };
    for (auto& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(ParseLoadAddress(c.answer, value), c.accepted) << c.answer;
        // For a refused answer only the refusal is checked, so the 0 in those rows says nothing
        // about the output.
        if (c.accepted) {
            EXPECT_EQ(value, c.value) << c.answer;
        }
    }
}

TEST(ImageReads, OutsideTheImageReadAsZero)
{
    memset(RomImage, 0xAB, sizeof RomImage);
    EXPECT_EQ(ReadU8(-1), 0);
    EXPECT_EQ(ReadU8(0x100000), 0);
    EXPECT_EQ(ReadU16(0xFFFFF), 0x00AB);
    EXPECT_EQ(ReadU32(0xFFFFE), 0x0000ABABu);
    // Low bytes come first: addresses -2 and -1 give the two low zeros, 0 and 1 the high ABh
    // bytes. A negative address does not wrap to the image's end.
    EXPECT_EQ(ReadU32(-2), 0xABAB0000u);
    EXPECT_FALSE(ImageHolds(0xFFFFF, "\xAB\xAB"));
    EXPECT_TRUE(ImageHolds(0xFFFFE, "\xAB\xAB"));

    std::vector<uint8_t> destination(16, 0x11);
    CopyFromImage(destination.data(), 8, 0xFFFFC, 12);  // capacity wins, tail beyond image is zero
    EXPECT_EQ(destination, (std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 0xAB, 0, 0, 0, 0,
                                                 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}));
    std::fill(destination.begin(), destination.end(), 0x11);
    // Unlike an explicit count, this one adds no zeros for addresses past the end, so byte 2 keeps
    // its 11h.
    CopyFromImage(destination.data(), 16, 0xFFFFE, ToImageEnd);  // to the end: two bytes
    EXPECT_EQ(destination[0], 0xAB);
    EXPECT_EQ(destination[1], 0xAB);
    EXPECT_EQ(destination[2], 0x11);
    std::fill(destination.begin(), destination.end(), 0x11);
    CopyFromImage(destination.data(), 16, -2, 4);  // starts before the image
    EXPECT_EQ(destination[0], 0);
    EXPECT_EQ(destination[1], 0);
    EXPECT_EQ(destination[2], 0xAB);
    EXPECT_EQ(destination[4], 0x11);
    CopyFromImage(destination.data(), 16, 0x200000, ToImageEnd);  // nothing left to copy
    EXPECT_EQ(destination[4], 0x11);
    // FFFFh * 16 + FFFFh = 10FFEFh: the sum is not wrapped at 1 MiB.
    EXPECT_EQ(SegAddress(0xFFFF, 0xFFFF), 0x10FFEF);
    memset(RomImage, 0, sizeof RomImage);
}

TEST(ImageSpans, AreCutAtTheImageEndAndEmptyOutsideIt)
{
    struct Case { int64_t address; int64_t count; uint32_t length; };
    // A span starting at -1 is empty although three of its four bytes lie inside, whereas a copy
    // from there would supply zeros and go on.
    const Case cases[] = {
        {0xF0000, 0x100, 0x100},
        {0xFFF00, 0x200, 0x100},         // cut at FFFFFh
        {0xFFF00, ToImageEnd, 0x100},
        {0, ToImageEnd, 0x100000},
        {0x100000, 4, 0},                // starts past the image
        {-1, 4, 0},                      // starts before it
        {0xF0000, 0, 0},
        {0xF0000, -5, 0},
    };
    for (const Case& c : cases) {
        const ImageSpan span = SpanOfImage(c.address, c.count);
        EXPECT_EQ(span.length, c.length) << c.address;
        if (span.length) {
            EXPECT_EQ(span.bytes, RomImage + c.address) << c.address;
        }
    }
    // FFFF0h + 10h is exactly the end, 100000h, and still fits; one byte more does not.
    EXPECT_TRUE(ImageContains(0xFFFF0, 0x10));
    EXPECT_FALSE(ImageContains(0xFFFF0, 0x11));
    EXPECT_FALSE(ImageContains(-1, 2));
    EXPECT_FALSE(RunsPastImageEnd(-0x20, 0x10));
    EXPECT_TRUE(RunsPastImageEnd(0xFFFF8, 9));
}

TEST(ImageSpans, StagingClearsAllButTheCopiedBytes)
{
    std::vector<uint8_t> buffer(WorkBufferSize, 0x77);
    uint8_t* saved = StagingBuffer;
    // The pointer must be restored before the vector dies, or it would dangle.
    StagingBuffer = buffer.data();
    memset(RomImage, 0xAB, sizeof RomImage);

    // The last argument is the offset in the buffer: image bytes land at 8 to 11, yet the buffer's
    // start is returned.
    uint8_t* staged = StageFromImage(0xFFFFC, 16, 8);  // 4 bytes inside, the rest past FFFFFh
    EXPECT_EQ(staged, buffer.data());
    std::vector<uint8_t> expected(WorkBufferSize, 0x00);
    std::fill(expected.begin() + 8, expected.begin() + 12, 0xAB);
    EXPECT_TRUE(SameBytes(buffer, expected));

    // Refilled so that zeros left by the first staging cannot pass for fresh clearing.
    std::fill(buffer.begin(), buffer.end(), 0x77);
    StageFromImage(0xFFF00);  // to the image end
    std::fill(expected.begin(), expected.end(), 0x00);
    std::fill(expected.begin(), expected.begin() + 0x100, 0xAB);
    EXPECT_TRUE(SameBytes(buffer, expected));

    StagingBuffer = saved;
    memset(RomImage, 0, sizeof RomImage);
}
