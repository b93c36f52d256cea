// The fixed sizes of the lh5 stream format: the dictionary, the match
// lengths, the three alphabets and the longest code. Everything the decoder
// sizes is derived from these.
#pragma once

#include <cstdint>

constexpr uint32_t WindowSize = 8192;   // the lh5 dictionary, also the output chunk
constexpr uint32_t MinMatch = 3;
constexpr uint32_t MaxMatch = 256;
constexpr int MaxCodeLength = 16;       // the longest code a complete 16-bit code space allows

// Literal/length symbols: 256 bytes, then one symbol per match length.
constexpr uint32_t ByteSymbols = 256;
constexpr int LiteralSymbols = int(ByteSymbols + MaxMatch - MinMatch + 1);   // 510
// Pre-tree symbols: three zero-run forms, then the lengths 1..16.
constexpr int PreTreeRunForms = 3;
constexpr int PreTreeSymbols = PreTreeRunForms + MaxCodeLength;      // 19
// Distance classes: class 0 is distance 0, class k (1..13) spans
// 2^(k-1) .. 2^k - 1 with k - 1 extra bits; class 13 reaches 8191.
constexpr int DistanceSymbols = 14;
constexpr int MaxDistanceExtraBits = DistanceSymbols - 2;           // 12
static_assert((1u << (DistanceSymbols - 1)) == WindowSize, "the last class ends at the window size");

