// libFuzzer target for the decoder of the bit-oriented LZ77 of the "04 00"
// records: the first 4 bytes give the capacity (below 1 MiB; the
// destination exactly that large), the rest is the stream, held in exactly
// its own bytes so that the address sanitizer sees any read past them. The
// decoder must end, write no more than the capacity and say it stopped
// within the stream; a stream that reaches its end marker must decode the
// same into exactly the bytes it gave, and fail one byte short of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lzss/bitlz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t Head = 4;
    if (size < Head) return 0;
    uint32_t capacity = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    capacity &= 0xFFFFF;   // at most 1 MiB - 1
    std::vector<uint8_t> stream(data + Head, data + size);
    std::vector<uint8_t> out(capacity);
    const uint32_t packed = uint32_t(stream.size());
    const BitLzResult result = BitLzDecode(stream.data(), packed, out.data(), capacity);
    if (result.written > capacity || result.consumed > packed) abort();
    if (result.end != BitLzEnd::Marker) return 0;
    std::vector<uint8_t> exact(result.written);
    const BitLzResult again = BitLzDecode(stream.data(), packed, exact.data(), result.written);
    if (again.end != BitLzEnd::Marker || again.written != result.written || again.consumed != result.consumed ||
        (result.written != 0 && std::memcmp(exact.data(), out.data(), result.written) != 0))
        abort();
    if (result.written != 0 &&
        BitLzDecode(stream.data(), packed, exact.data(), result.written - 1).end != BitLzEnd::PastCapacity)
        abort();
    return 0;
}
