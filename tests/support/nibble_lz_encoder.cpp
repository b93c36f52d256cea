// The nibble-command LZ77 encoder of the test fixtures: a chain of earlier
// positions per two-byte key, searched for the longest copy.
#include "support/nibble_lz_encoder.h"

#include "support/image_builder.h"

#include <vector>

namespace {

// A command's low nibble tells the two kinds apart: zero is a literal run, and 1 to 15 is a copy
// of 2 to 16 bytes. That is why a copy of one byte cannot be expressed and the shortest is 2.
constexpr size_t MostLiterals = 16;
constexpr size_t MostCopy = 16;
constexpr size_t LeastCopy = 2;
constexpr size_t Window = 4096;
// How many earlier positions of a key are tried: enough for the fixtures.
constexpr int ChainSteps = 256;

// Puts out the pending literals data[from, to) in runs of up to 16.
void FlushLiterals(Bytes& out, const Bytes& data, size_t from, size_t to)
{
    // Forty pending literals become runs of 16, 16 and 8; an empty range puts out nothing.
    while (from < to) {
        const size_t count = to - from < MostLiterals ? to - from : MostLiterals;
        out.push_back(NibbleLzRun(uint32_t(count)));
        out.insert(out.end(), data.begin() + long(from), data.begin() + long(from + count));
        from += count;
    }
}

}  // namespace

uint8_t NibbleLzRun(uint32_t count) { return uint8_t((count - 1) << 4); }

Bytes NibbleLzCopy(uint32_t length, uint32_t distance)
{
    // The distance less one fits 12 bits, so 4096 is stored as FFFh. Length 5 from distance 300
    // gives d = 12Bh and the bytes 14h 2Bh.
    const uint32_t d = distance - 1;
    return {uint8_t((d >> 8) << 4 | (length - 1)), uint8_t(d & 0xFF)};
}

Bytes NibbleLzLiterals(const Bytes& data)
{
    Bytes out;
    FlushLiterals(out, data, 0, data.size());
    return out;
}

Bytes NibbleLzEncode(const Bytes& data)
{
    Bytes out;
    // `head` holds the latest position of each key and `previous` links it to the one before; -1
    // ends a chain.
    std::vector<long> head(0x10000, -1), previous(data.size(), -1);
    auto key = [&](size_t i) { return size_t(data[i]) << 8 | data[i + 1]; };
    auto remember = [&](size_t i) {
        if (i + 1 >= data.size()) return;
        previous[i] = head[key(i)];
        head[key(i)] = long(i);
    };
    size_t literalsFrom = 0;
    size_t i = 0;
    while (i < data.size()) {
        size_t bestLength = 0, bestDistance = 0;
        if (i + LeastCopy <= data.size()) {
            long candidate = head[key(i)];
            // Candidates only get older along the chain, so the first one beyond the window ends
            // the search.
            for (int step = 0; step < ChainSteps && candidate >= 0 && i - size_t(candidate) <= Window; ++step) {
                size_t length = 0;
                // The source may run into the bytes being coded: five equal bytes become one
                // literal and a copy of 4 from distance 1.
                while (length < MostCopy && i + length < data.size() &&
                       data[size_t(candidate) + length] == data[i + length])
                    ++length;
                // Strictly longer, so the nearest of equally long copies wins.
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = i - size_t(candidate);
                }
                candidate = previous[size_t(candidate)];
            }
        }
        if (bestLength < LeastCopy) {
            remember(i);
            ++i;
            continue;
        }
        FlushLiterals(out, data, literalsFrom, i);
        const Bytes copy = NibbleLzCopy(uint32_t(bestLength), uint32_t(bestDistance));
        out.insert(out.end(), copy.begin(), copy.end());
        // Positions inside the copy are entered too, so later copies can start there.
        for (size_t k = 0; k < bestLength; ++k) remember(i + k);
        i += bestLength;
        literalsFrom = i;
    }
    FlushLiterals(out, data, literalsFrom, data.size());
    return out;
}

Bytes NibbleLzRecord(const Bytes& stream)
{
    Bytes record;
    AppendU16(record, uint16_t(stream.size()));
    record.insert(record.end(), stream.begin(), stream.end());
    return record;
}
