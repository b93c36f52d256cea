// The decoder of a bit-oriented LZ77 stream, the payload of the "04 00"
// records of some BIOS images (the walker, src/layouts/bitlz_records.cpp,
// describes the records).
//
// The stream is read most significant bit first, from the first byte on.
// Each item begins with one or two flag bits:
//   0  <8 bits>            a literal byte
//   11 <7 bits: distance>  a copy from 1 to 127 bytes back; a distance of 0
//                          is the end marker, the stream's last item
//   10 <11 bits: distance> a copy from 1 to 2047 bytes back
// A copy's length follows its distance as a gamma code: z zero bits, a one
// bit, then z + 1 bits b; the length is (1 << (z + 1)) | b, so 2 and 3 take
// two bits ("10", "11"), 4 to 7 four bits, 8 to 15 six, and so on. A copy
// that reaches the bytes it writes repeats them. Nothing before the first
// byte written may be copied: there is no preset window.
//
// The decoder is bounded as the others are: no byte is read outside the
// `packedSize` bytes at `source`, nothing is written beyond `capacity`
// bytes of `destination`, and whatever the bytes, a call ends (every item
// takes at least one bit of the source, and a gamma code longer than a
// 32-bit length is refused).
#pragma once

#include <cstdint>

// How a stream ended.
enum class BitLzEnd : uint8_t {
    Marker,        // the end marker: the stream is complete
    SourceEnded,   // the packed bytes ran out inside an item, before the marker
    TooFarBack,    // a copy reached before the first byte written
    NoDistance,    // a copy of 11-bit distance 0, which no encoder writes
    PastCapacity,  // a literal or copy would pass `capacity`
};

struct BitLzResult {
    uint32_t written;   // bytes written to the destination: every item before the last one read
    uint32_t consumed;  // source bytes up to the one that holds the last bit read
    BitLzEnd end;
};

// Decodes the stream of `packedSize` bytes at `source` into `destination`,
// which holds `capacity` bytes, up to its end marker or its first fault.
// An item that fails writes nothing, so `written` counts the bytes of the
// items before it; `consumed` says where the stream stopped, so that a
// caller can tell whether the end marker lies where its record ends.
BitLzResult BitLzDecode(const uint8_t* source, uint32_t packedSize, uint8_t* destination, uint32_t capacity);
