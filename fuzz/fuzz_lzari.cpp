// libFuzzer target for the LZARI decoder: the first 4 bytes give the
// unpacked size (below 128 KiB: above the largest real module, and small
// enough for many runs a second; the destination exactly that large), the
// rest is the packed stream, held in exactly its own bytes so that the
// address sanitizer sees any read past them. The decoder must end and write
// no more than the unpacked size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lzss/lzss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t Head = 4;
    if (size < Head) return 0;
    uint32_t unpacked = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    unpacked &= 0x1FFFF;
    std::vector<uint8_t> stream(data + Head, data + size);
    std::vector<uint8_t> out(unpacked);
    const uint32_t written = LzariDecode(stream.data(), uint32_t(stream.size()), out.data(), unpacked);
    if (written > unpacked) abort();
    return 0;
}
