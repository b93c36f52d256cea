// The lh5 encoder: makes a stream that the decoder of lzh.h (and any LHA
// decoder) restores. Like the decoder it does no I/O and takes no memory of
// its own: it works in the memory its caller hands it and writes only the
// destination.
#pragma once

#include <cstdint>

// The work memory one call needs, at least: the match finder's hash heads
// and chains, one block's items, and the code tables of a block.
constexpr uint32_t Lh5EncodeWorkSize = 384 * 1024;

// How a call ended.
enum class Lh5EncodeStatus {
    Done,           // the stream is complete, `streamLength` bytes
    NoRoom,         // the stream needs more than `capacity` bytes
    WorkTooSmall,   // fewer than Lh5EncodeWorkSize bytes of work memory
};

// Encodes the `sourceLength` bytes at `source` into `destination` (at most
// `capacity` bytes), with `work` (`workSize` bytes, any alignment) as its
// scratch memory. The stream is a series of blocks, each with its own
// codes: matches found over the whole 8 KiB dictionary with a lazy choice
// between a match here and a longer one a byte on. An empty source gives an
// empty stream. Nothing is read beyond the source and nothing written past
// `capacity`; on NoRoom the destination holds an incomplete stream.
Lh5EncodeStatus Lh5Encode(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t capacity,
                          void* work, uint32_t workSize, uint32_t& streamLength);
