// libFuzzer target for the LZSS decoder: the first 4 bytes give the
// unpacked size (below 1 MiB; the destination exactly that large), the
// fifth the ring fill (odd: 00h, even: 20h), the rest is the packed stream,
// held in exactly its own bytes so that the address sanitizer sees any read
// past them. The decoder must end and write no more than the unpacked size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lzss/lzss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t Head = 5;
    if (size < Head) return 0;
    uint32_t unpacked = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    unpacked &= 0xFFFFF;   // at most 1 MiB - 1
    std::vector<uint8_t> stream(data + Head, data + size);
    std::vector<uint8_t> out(unpacked);
    const uint32_t written = LzssDecode(stream.data(), uint32_t(stream.size()), out.data(), unpacked,
                                        (data[4] & 1) ? 0x00 : 0x20);
    if (written > unpacked) abort();
    return 0;
}
