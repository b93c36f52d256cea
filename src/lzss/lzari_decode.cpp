// The LZARI decoder: LZSS over a 4096-byte ring whose literals and match
// lengths are coded arithmetically under an adaptive model, and whose match
// positions under a fixed one.
#include "lzss/lzss.h"
#include "lzss/ring.h"

namespace {

constexpr uint32_t MaxMatch = 60;
constexpr uint32_t Threshold = 2;   // a match is longer than this
// 256 literals, then one symbol per match length (3..60).
constexpr uint32_t CharCount = 256 - Threshold + MaxMatch;   // 314
// 15-bit code values: the quarters of the 17-bit interval.
constexpr int CodeBits = 15;
constexpr uint32_t Q1 = 1u << CodeBits;
constexpr uint32_t Q2 = 2 * Q1;
constexpr uint32_t Q3 = 3 * Q1;
constexpr uint32_t Q4 = 4 * Q1;
// The adaptive model is halved once its total reaches this.
constexpr uint32_t MaxCumulative = Q1 - 1;
// A renormalisation doubles the interval's width each step; a valid state
// needs at most 17 of them, so more means the stream is none.
constexpr int MostRenormalisations = 2 * (CodeBits + 2);

// The state of one call. Its models take 17 KiB, more than a decoder should
// put on the stack: LzariDecode keeps one static instance, LzariModels, and
// sets every field of it anew at each call.
struct LzariState {
    const uint8_t* source;
    uint32_t packedSize;
    uint32_t bitPosition;
    uint32_t low, high, value;
    bool broken;
    uint16_t charToSymbol[CharCount];
    uint16_t symbolToChar[CharCount + 1];
    uint32_t symbolFrequency[CharCount + 1];
    uint32_t symbolCumulative[CharCount + 1];
    uint32_t positionCumulative[RingSize + 1];
};

// The decoder's interval looks up to 17 bits ahead of the code it has
// read, so a stream's last code takes bits of up to two bytes past its
// packed size, read as zeros. A stream that needs more leads outside.
constexpr uint32_t LookAheadBytes = 2;

// The next bit, highest first; past the packed bytes, zeros.
uint32_t NextBit(LzariState& s)
{
    const uint32_t byte = s.bitPosition >> 3;
    if (byte >= s.packedSize + LookAheadBytes) s.broken = true;
    const uint32_t bit = byte < s.packedSize ? (s.source[byte] >> (7 - (s.bitPosition & 7))) & 1u : 0u;
    ++s.bitPosition;
    return bit;
}

void StartModel(LzariState& s)
{
    s.symbolCumulative[CharCount] = 0;
    for (uint32_t symbol = CharCount; symbol >= 1; --symbol) {
        const uint32_t c = symbol - 1;
        s.charToSymbol[c] = uint16_t(symbol);
        s.symbolToChar[symbol] = uint16_t(c);
        s.symbolFrequency[symbol] = 1;
        s.symbolCumulative[symbol - 1] = s.symbolCumulative[symbol] + 1;
    }
    s.symbolFrequency[0] = 0;
    // Nearer positions are likelier: frequency 10000 / (i + 200).
    s.positionCumulative[RingSize] = 0;
    for (uint32_t i = RingSize; i >= 1; --i)
        s.positionCumulative[i - 1] = s.positionCumulative[i] + 10000 / (i + 200);
}

// Counts a symbol: halves the model when it is full, moves the symbol ahead
// of those of its frequency, and adds one.
void UpdateModel(LzariState& s, uint32_t symbol)
{
    if (s.symbolCumulative[0] >= MaxCumulative) {
        uint32_t c = 0;
        for (uint32_t i = CharCount; i > 0; --i) {
            s.symbolCumulative[i] = c;
            s.symbolFrequency[i] = (s.symbolFrequency[i] + 1) >> 1;
            c += s.symbolFrequency[i];
        }
        s.symbolCumulative[0] = c;
    }
    // Symbol 0 has frequency 0 and every other at least 1: the walk ends.
    uint32_t i = symbol;
    while (s.symbolFrequency[i] == s.symbolFrequency[i - 1]) --i;
    if (i < symbol) {
        const uint16_t ci = s.symbolToChar[i];
        const uint16_t cs = s.symbolToChar[symbol];
        s.symbolToChar[i] = cs;
        s.symbolToChar[symbol] = ci;
        s.charToSymbol[ci] = uint16_t(symbol);
        s.charToSymbol[cs] = uint16_t(i);
    }
    ++s.symbolFrequency[i];
    while (i > 0) ++s.symbolCumulative[--i];
}

// The symbol i with cumulative[i - 1] > x >= cumulative[i] (1 to count).
uint32_t SearchCumulative(const uint32_t* cumulative, uint32_t count, uint32_t x)
{
    uint32_t i = 1, j = count;
    while (i < j) {
        const uint32_t k = (i + j) / 2;
        if (cumulative[k] > x) i = k + 1;
        else j = k;
    }
    return i;
}

// Narrows the interval to [cumulative[index], cumulative[index - 1]) of
// `total` and renormalises it, taking in new bits.
void Narrow(LzariState& s, uint32_t upper, uint32_t lower, uint32_t total)
{
    const uint64_t range = uint64_t(s.high) - s.low;
    s.high = s.low + uint32_t(range * upper / total);
    s.low = s.low + uint32_t(range * lower / total);
    for (int step = 0;; ++step) {
        if (step == MostRenormalisations || s.high <= s.low) {
            s.broken = true;
            return;
        }
        if (s.low >= Q2) {
            s.value -= Q2;
            s.low -= Q2;
            s.high -= Q2;
        } else if (s.low >= Q1 && s.high <= Q3) {
            s.value -= Q1;
            s.low -= Q1;
            s.high -= Q1;
        } else if (s.high > Q2) {
            return;
        }
        s.low += s.low;
        s.high += s.high;
        s.value = 2 * s.value + NextBit(s);
    }
}

// The point of the interval that `value` marks, scaled to `total`.
uint32_t Scaled(const LzariState& s, uint32_t total)
{
    const uint64_t range = uint64_t(s.high) - s.low;
    return uint32_t(((uint64_t(s.value) - s.low + 1) * total - 1) / range);
}

uint32_t DecodeChar(LzariState& s)
{
    const uint32_t total = s.symbolCumulative[0];
    const uint32_t symbol = SearchCumulative(s.symbolCumulative, CharCount, Scaled(s, total));
    Narrow(s, s.symbolCumulative[symbol - 1], s.symbolCumulative[symbol], total);
    const uint32_t c = s.symbolToChar[symbol];
    UpdateModel(s, symbol);
    return c;
}

uint32_t DecodePosition(LzariState& s)
{
    const uint32_t total = s.positionCumulative[0];
    const uint32_t position = SearchCumulative(s.positionCumulative, RingSize, Scaled(s, total)) - 1;
    Narrow(s, s.positionCumulative[position], s.positionCumulative[position + 1], total);
    return position;
}

}  // namespace

uint32_t LzariDecode(const uint8_t* source, uint32_t packedSize, uint8_t* destination, uint32_t unpackedSize)
{
    static LzariState LzariModels;
    LzariState& s = LzariModels;
    s.source = source;
    s.packedSize = packedSize;
    s.bitPosition = 0;
    s.low = 0;
    s.high = Q4;
    s.value = 0;
    s.broken = false;
    for (int i = 0; i < CodeBits + 2; ++i) s.value = 2 * s.value + NextBit(s);
    StartModel(s);
    Ring ring;
    StartRing(ring, ' ', RingSize - MaxMatch);
    uint32_t out = 0;
    while (out < unpackedSize && !s.broken) {
        const uint32_t c = DecodeChar(s);
        if (s.broken) break;
        if (c < 256) {
            PutRingByte(ring, destination, out, uint8_t(c));
            continue;
        }
        const uint32_t from = (ring.next - DecodePosition(s) - 1) % RingSize;
        if (s.broken) break;
        const uint32_t length = c - 255 + Threshold;
        CopyFromRing(ring, from, length, destination, out, unpackedSize);
    }
    return out;
}
