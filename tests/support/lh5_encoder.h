// The project's own lh5 encoder, used to make test fixtures and sample
// images: LZSS over an 8 KiB dictionary, matches of 3 to 256 bytes, static
// Huffman codes sent at the head of every block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Lh5Options {
    size_t blockCodes = 16384;       // literal/length codes per block (1..65536)
    bool useMatches = true;          // false: literals only
    bool singleSymbolForms = true;   // use the count-0 forms where a code has one symbol
};

std::vector<uint8_t> Lh5Encode(const std::vector<uint8_t>& data, const Lh5Options& options = {});

// A CompressedModule record: packed size, unpacked size, stream. The packed
// size is stream length + 8 when `sizeCountsHeader` (chain and segment-table
// modules), else the bare stream length (flash-table modules).
std::vector<uint8_t> MakeCompressedRecord(const std::vector<uint8_t>& data, bool sizeCountsHeader,
                                          const Lh5Options& options = {});

// ---- lower level: for streams with a chosen shape --------------------------

// One item of an lh5 stream: a literal byte, or a match of `length` (3..256)
// bytes copied from `distance` + 1 bytes back (distance 0..8191).
struct Lh5Token {
    uint16_t length;     // 0 for a literal
    uint16_t distance;   // for a match
    uint8_t literal;     // for a literal
};
inline Lh5Token Lh5Literal(uint8_t value) { return Lh5Token{0, 0, value}; }
inline Lh5Token Lh5Match(uint16_t length, uint16_t distance) { return Lh5Token{length, distance, 0}; }

// Bits are written most significant first into bytes of increasing address.
class Lh5BitWriter {
public:
    void Put(uint32_t value, int bits);   // the low `bits` bits of value (0..32)
    size_t BitCount() const { return bitCount_; }
    // The bytes written so far, the last one filled with zero bits.
    std::vector<uint8_t> Bytes() const;
private:
    std::vector<uint8_t> bytes_;
    size_t bitCount_ = 0;
};

// The items of `data` as the encoder finds them (greedy LZSS, hash chains).
std::vector<Lh5Token> Lh5Tokenize(const std::vector<uint8_t>& data, const Lh5Options& options = {});
// Appends one block (1..65536 items) with its head to `writer`.
void Lh5WriteBlock(Lh5BitWriter& writer, const std::vector<Lh5Token>& items,
                   const Lh5Options& options = {});
// A whole stream of the given blocks.
std::vector<uint8_t> Lh5EncodeBlocks(const std::vector<std::vector<Lh5Token>>& blocks,
                                     const Lh5Options& options = {});
// The blocks LHA's encoder makes of `items`: a 16 KiB item buffer (a literal
// a byte, a match three, a flag byte per group of eight) sent at the start
// of a group once fewer than 24 bytes are free.
std::vector<std::vector<Lh5Token>> Lh5LhaBlocks(const std::vector<Lh5Token>& items);
// `data` as a stream of those blocks, as a flash image holds it.
std::vector<uint8_t> Lh5EncodeLikeLha(const std::vector<uint8_t>& data);
// What a decoder produces from the items (bytes before the start read as 0).
std::vector<uint8_t> Lh5Expand(const std::vector<Lh5Token>& items);
