// The nibble-command LZ77 of another family of BIOS images: a byte-oriented
// scheme without a ring, whose copies reach back into the output itself.
//
// A stream is a row of commands, each led by a command byte c:
//   c & 0Fh == 0   a run of literals: the (c >> 4) + 1 bytes that follow
//                  (1 to 16) are put out as they are;
//   c & 0Fh != 0   a copy of (c & 0Fh) + 1 bytes (2 to 16) from
//                  ((c >> 4) << 8 | the byte that follows) + 1 bytes back in
//                  the output (1 to 4096), one byte after the other, so
//                  that a copy from nearer than its length repeats what it
//                  has just written.
// Nothing marks the end and nothing states the unpacked size: a whole
// stream ends exactly with the last byte of its last command.
//
// Bounded as the other decoders are: no byte is read outside the
// `packedSize` bytes at `source`, nothing is written beyond `capacity`
// bytes of `destination`, and every command moves on by one or more stream
// bytes, so every call ends.
#pragma once

#include <cstdint>

// How a call ended. Whatever the end, the output holds the bytes of the
// whole commands before it; nothing of a command that fails is written.
enum class NibbleLzEnd : uint8_t {
    Complete,     // the last command ended exactly at packedSize
    CutShort,     // a command needs bytes past packedSize
    BeforeStart,  // a copy reaches before the output's first byte
    Full,         // a command would write past capacity
};

struct NibbleLzResult {
    uint32_t written;  // bytes put out by the whole commands
    NibbleLzEnd end;
};

// The most a stream of `packedSize` bytes can unpack to: 8 bytes for each
// stream byte, as a copy's two bytes write at most 16 (a run of literals
// writes at most 16 from its 17 bytes).
constexpr uint64_t NibbleLzMostUnpacked(uint32_t packedSize)
{
    return uint64_t(packedSize) * 8;
}

// Decodes the `packedSize` bytes at `source` into `destination`, which
// holds `capacity` bytes.
NibbleLzResult NibbleLzDecode(const uint8_t* source, uint32_t packedSize, uint8_t* destination, uint32_t capacity);
