// The pure pieces of the image: the address prompt's number rules and the
// bounded image reads and copies.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/address_prompt.h"
#include "image/image.h"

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
    EXPECT_EQ(ReadU32(-2), 0xABAB0000u);
    EXPECT_FALSE(ImageHolds(0xFFFFF, "\xAB\xAB"));
    EXPECT_TRUE(ImageHolds(0xFFFFE, "\xAB\xAB"));

    std::vector<uint8_t> destination(16, 0x11);
    CopyFromImage(destination.data(), 8, 0xFFFFC, 12);  // capacity wins, tail beyond image is zero
    EXPECT_EQ(destination, (std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 0xAB, 0, 0, 0, 0,
                                                 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}));
    std::fill(destination.begin(), destination.end(), 0x11);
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
    EXPECT_EQ(SegAddress(0xFFFF, 0xFFFF), 0x10FFEF);
    memset(RomImage, 0, sizeof RomImage);
}
