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
