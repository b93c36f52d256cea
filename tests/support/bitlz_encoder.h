// Streams of the bit-oriented LZ77 that the "04 00" records hold (the
// format: src/lzss/bitlz.h), for test fixtures: a writer of single items,
// for hand-made streams, and a plain greedy encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BitLzWriter {
public:
    // `value`'s low `count` bits (0 to 32), most significant first.
    BitLzWriter& Bits(uint32_t value, int count);
    BitLzWriter& Literal(uint8_t value);
    // A copy of `length` (2 or more) from `distance` back: the 7-bit form
    // for distances below 128, else the 11-bit form.
    BitLzWriter& Copy(uint32_t distance, uint32_t length);
    // The 11-bit form whatever the distance.
    BitLzWriter& LongCopy(uint32_t distance, uint32_t length);
    // The gamma code of `length` alone.
    BitLzWriter& Length(uint32_t length);
    BitLzWriter& End();
    size_t BitCount() const { return bitCount_; }
    // The bytes written so far, the last one filled up with zero bits.
    std::vector<uint8_t> Stream() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    size_t bitCount_ = 0;
};

// `data` as a whole stream, end marker included: greedy matches over the
// 2047-byte window, of any length.
std::vector<uint8_t> BitLzEncode(const std::vector<uint8_t>& data);

// A record of `stream`: 04h 00h, the 16-bit payload size, the stream.
std::vector<uint8_t> BitLzRecord(const std::vector<uint8_t>& stream);
