// The test suite's writer and greedy encoder of bit-oriented LZ77 streams.
#include "support/bitlz_encoder.h"

#include <algorithm>

namespace {

constexpr uint32_t Window = 2047;       // the farthest an 11-bit distance reaches
constexpr uint32_t ShortReach = 127;    // the farthest a 7-bit distance reaches
constexpr uint32_t MinMatch = 2;
constexpr int MaxChain = 256;

}  // namespace

BitLzWriter& BitLzWriter::Bits(uint32_t value, int count)
{
    // The highest bit goes first, and a count of 0 writes nothing, which Length relies on for
    // lengths 2 and 3.
    for (int i = count - 1; i >= 0; --i) {
        // A fresh zero byte starts at each multiple of 8 bits, so only ones need setting and the
        // tail is zero-filled.
        if ((bitCount_ & 7) == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (bitCount_ & 7));
        ++bitCount_;
    }
    return *this;
}

BitLzWriter& BitLzWriter::Literal(uint8_t value) { return Bits(0, 1).Bits(value, 8); }

BitLzWriter& BitLzWriter::Copy(uint32_t distance, uint32_t length)
{
    if (distance > ShortReach) return LongCopy(distance, length);
    return Bits(0b11, 2).Bits(distance, 7).Length(length);
}

BitLzWriter& BitLzWriter::LongCopy(uint32_t distance, uint32_t length)
{
    return Bits(0b10, 2).Bits(distance, 11).Length(length);
}

BitLzWriter& BitLzWriter::Length(uint32_t length)
{
    // z zeros, a one, then the z + 1 bits below the length's top bit.
    int top = 31;
    while (top > 0 && !((length >> top) & 1)) --top;
    // Length 5 (101b) has top 2: one zero, a one, then 01.
    const int zeros = top - 1;
    Bits(0, zeros).Bits(1, 1);
    return Bits(length, top);
}

// The short copy form with distance 0, which no real match has; no length follows it.
BitLzWriter& BitLzWriter::End() { return Bits(0b11, 2).Bits(0, 7); }

std::vector<uint8_t> BitLzEncode(const std::vector<uint8_t>& data)
{
    BitLzWriter writer;
    const uint32_t size = uint32_t(data.size());
    // Hash chains over the 2-byte prefix at each position.
    std::vector<int32_t> head(0x10000, -1), previous(data.size(), -1);
    // Reads two bytes, so callers first check that at + 1 is inside the data.
    auto key = [&](uint32_t at) { return uint32_t(data[at]) << 8 | data[at + 1]; };
    auto insert = [&](uint32_t at) {
        if (at + 1 >= size) return;
        previous[at] = head[key(at)];
        head[key(at)] = int32_t(at);
    };
    for (uint32_t at = 0; at < size;) {
        uint32_t bestLength = 0, bestDistance = 0;
        if (at + 1 < size) {
            int chain = 0;
            // Chains run from newest to oldest, so distances only grow and the first one beyond
            // the window ends the walk.
            for (int32_t from = head[key(at)]; from >= 0 && at - uint32_t(from) <= Window && chain < MaxChain;
                 from = previous[from], ++chain) {
                // A match may run past `at` and overlap itself: "aaaa" gives a literal, then
                // distance 1, length 3.
                uint32_t length = 0;
                while (at + length < size && data[uint32_t(from) + length] == data[at + length]) ++length;
                // Strictly longer, so the nearest of equal matches wins.
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = at - uint32_t(from);
                }
            }
        }
        if (bestLength >= MinMatch) {
            writer.Copy(bestDistance, bestLength);
            // Positions inside the match are indexed too, so later matches can start there.
            for (uint32_t i = 0; i < bestLength; ++i) insert(at + i);
            at += bestLength;
        } else {
            writer.Literal(data[at]);
            insert(at);
            ++at;
        }
    }
    return writer.End().Stream();
}

std::vector<uint8_t> BitLzRecord(const std::vector<uint8_t>& stream)
{
    std::vector<uint8_t> record(4 + stream.size());
    record[0] = 0x04;
    record[1] = 0x00;
    // Low byte first: 300 bytes give 2C 01.
    record[2] = uint8_t(stream.size());
    record[3] = uint8_t(stream.size() >> 8);
    std::copy(stream.begin(), stream.end(), record.begin() + 4);
    return record;
}
