// The lh5 decoder: the tolerant decoder of streams whose sizes a table or a
// record gives, and the strict probes of streams found by searching. Both
// read only the memory they are handed and write only the destination; the
// record format and the writing of a module lie with the layouts
// (layouts/compressed_record.h).
#pragma once

#include <cstdint>

// Decodes `unpackedSize` bytes from the stream at `source` into
// `destination`. Bytes from `source` up to `source` + packedSize may be
// fetched (none when packedSize <= 0), but never at or beyond
// `source` + `available`, the end of the memory that holds the stream;
// missing bits read as zero. False only when a code table of the stream is
// inconsistent; the destination then keeps the complete 8192-byte chunks
// decoded before the failure.
bool LzhDecode(const uint8_t* source, int32_t packedSize, uint32_t available,
               uint8_t* destination, int32_t unpackedSize);
// LzhDecode with the number of bytes written to the destination in
// `delivered`: unpackedSize on success, the complete chunks on a failure.
// What a failure leaves behind the delivered bytes: the caller's bytes as
// they were (Restored), or, for a caller that replaces all of them itself,
// whatever the failed chunk had made of them (Left).
enum class FailedChunk { Restored, Left };
bool LzhDecodeCounted(const uint8_t* source, int32_t packedSize, uint32_t available,
                      uint8_t* destination, int32_t unpackedSize, uint32_t& delivered,
                      FailedChunk failedChunk = FailedChunk::Restored);

// A stream found by searching, with no size field: ProbeLh5Stream decodes
// it block by block into `destination` (up to `capacity` bytes) and takes
// it only when it is plainly an encoder's (complete code tables, no match
// before the output's start, LHA's block sizes, not literals alone, zero
// bits behind its last block); the stream then ends with its last block.
struct Lh5StreamShape {
    uint32_t consumedBytes;  // from the stream's first byte to its last
    uint32_t outputBytes;
    uint32_t decodedBytes;   // what the probe wrote, the stream taken or not
};
bool ProbeLh5Stream(const uint8_t* source, uint32_t available, uint8_t* destination, uint32_t capacity,
                    Lh5StreamShape& shape);
// The first test of ProbeLh5Stream, cheap enough for every place of an
// image: the first 21 bits of a block head, a code count an encoder writes
// and a pre-tree count within the alphabet.
bool MayStartLh5Block(const uint8_t* source, uint32_t available);
// A record found by searching: its `length` stream bytes decode strictly to
// exactly `unpackedSize` bytes, and the decoder's last bit lies in the
// stream's last byte or the byte before (the packed size may count the
// encoder's final flush byte). A stream that needs more than its `length` bytes is
// refused as soon as it does. `decodedBytes` receives what the probe wrote
// into `destination`, the record taken or not.
bool ProbeLh5Record(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t unpackedSize,
                    uint32_t& decodedBytes);
