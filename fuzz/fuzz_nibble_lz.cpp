// libFuzzer target for the nibble-command LZ77 decoder: the first 3 bytes
// give the destination's capacity (below 128 KiB), the rest is the stream,
// held in exactly its own bytes so that the address sanitizer sees any read
// past them. The decoder must end, write within what it reports (the bytes
// behind stay as they were) and within its capacity and the bound of its
// packed size, and the capacity must change its end only where it is
// reached: with room for the bound the same bytes end the same way, never
// Full, and a complete stream with one byte less of room ends Full.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lzss/nibble_lz.h"

namespace {

constexpr uint8_t Untouched = 0xEE;

NibbleLzResult Decode(const std::vector<uint8_t>& stream, std::vector<uint8_t>& out, uint32_t capacity)
{
    out.assign(capacity + 1, Untouched);
    const NibbleLzResult result = NibbleLzDecode(stream.data(), uint32_t(stream.size()), out.data(), capacity);
    if (result.written > capacity || result.written > NibbleLzMostUnpacked(uint32_t(stream.size()))) abort();
    for (size_t i = result.written; i < out.size(); ++i)
        if (out[i] != Untouched) abort();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t Head = 3;
    if (size < Head) return 0;
    const uint32_t capacity = (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16) & 0x1FFFF;
    const std::vector<uint8_t> stream(data + Head, data + size);
    std::vector<uint8_t> out, roomyOut;
    const NibbleLzResult result = Decode(stream, out, capacity);
    const NibbleLzResult roomy = Decode(stream, roomyOut, uint32_t(NibbleLzMostUnpacked(uint32_t(stream.size()))));
    if (roomy.end == NibbleLzEnd::Full) abort();
    if (result.end != NibbleLzEnd::Full) {
        if (roomy.end != result.end || roomy.written != result.written) abort();
    } else if (roomy.written <= capacity) {
        abort();
    }
    if (memcmp(out.data(), roomyOut.data(), result.written) != 0) abort();
    if (roomy.end == NibbleLzEnd::Complete && roomy.written > 0 &&
        Decode(stream, out, roomy.written - 1).end != NibbleLzEnd::Full)
        abort();
    return 0;
}
