// libFuzzer target that holds the program's lh5 decoder to the reference
// decoder of tests/support: both decode the same stream with the same sizes,
// and any difference in the destination bytes (a guard past the unpacked
// size included), the verdict or the number of bytes delivered aborts.
//
// Input: a mode byte, the packed size and the unpacked size (32-bit LE
// each), then the stream.
// - Mode bits 1-2: the packed size as given (0), as the stream length (1),
//   the stream length + 8 (2), or the stream length less the given value
//   taken modulo 16 (3).
// - The unpacked size is capped at MaxOutput, so that runs stay quick while
//   still spanning several 8192-byte chunks.
// The stream is held in exactly the input's bytes; the bytes from the
// packed size on are poisoned for the address sanitizer, so a fetch past
// the packed size or past the memory is reported as well.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lzh/lzh.h"
#include "support/lzh_reference.h"

namespace {

constexpr int32_t MaxOutput = 96 * 1024;
constexpr size_t Guard = 64;
// The destination's bytes before decoding: a pattern that differs from byte
// to byte, so that bytes a failed chunk must leave as they were are told
// from bytes put back at the wrong place.
uint8_t CallerByte(size_t i)
{
    return uint8_t(i * 131 + 7);
}

int32_t LittleS32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

[[noreturn]] void Differs(const char* what, int32_t packedSize, int32_t unpackedSize)
{
    fprintf(stderr, "decoders differ in %s (packed size %d, unpacked size %d)\n", what, packedSize,
            unpackedSize);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9) return 0;
    const uint8_t mode = data[0];
    const uint32_t available = uint32_t(size - 9);
    int32_t packedSize = LittleS32(data + 1);
    switch ((mode >> 1) & 3) {
    case 1: packedSize = int32_t(available); break;
    case 2: packedSize = int32_t(available) + 8; break;
    case 3: packedSize = int32_t(available) - (packedSize & 15); break;
    default: break;
    }
    int32_t unpackedSize = LittleS32(data + 5);
    if (unpackedSize > 0) unpackedSize = (unpackedSize - 1) % MaxOutput + 1;

    std::vector<uint8_t> memory(data + 9, data + size);
    const uint32_t limit = packedSize <= 0 ? 0 : uint32_t(packedSize) < available ? uint32_t(packedSize)
                                                                                   : available;
    if (limit < available) ASAN_POISON_MEMORY_REGION(memory.data() + limit, available - limit);

    const size_t outSize = size_t(unpackedSize > 0 ? unpackedSize : 0) + Guard;
    std::vector<uint8_t> fast(outSize), reference(outSize);
    for (size_t i = 0; i < outSize; ++i) fast[i] = reference[i] = CallerByte(i);
    uint32_t fastCount = 0, referenceCount = 0;
    const bool fastOk = LzhDecodeCounted(memory.data(), packedSize, available, fast.data(),
                                         unpackedSize, fastCount);
    const bool referenceOk = ReferenceLzhDecode(memory.data(), packedSize, available,
                                                reference.data(), unpackedSize, referenceCount);
    // A caller that replaces the bytes behind the delivered ones itself gets
    // the same verdict, count and delivered bytes, and nothing written past
    // the unpacked size.
    std::vector<uint8_t> left(outSize);
    for (size_t i = 0; i < outSize; ++i) left[i] = CallerByte(i);
    uint32_t leftCount = 0;
    const bool leftOk = LzhDecodeCounted(memory.data(), packedSize, available, left.data(), unpackedSize,
                                         leftCount, FailedChunk::Left);
    if (limit < available) ASAN_UNPOISON_MEMORY_REGION(memory.data() + limit, available - limit);

    if (fastOk != referenceOk) Differs("verdict", packedSize, unpackedSize);
    if (fastCount != referenceCount) Differs("count", packedSize, unpackedSize);
    if (fast != reference) Differs("output", packedSize, unpackedSize);
    const size_t unpacked = outSize - Guard;
    if (leftOk != referenceOk || leftCount != referenceCount ||
        !std::equal(left.begin(), left.begin() + leftCount, reference.begin()) ||
        !std::equal(left.begin() + long(unpacked), left.end(), reference.begin() + long(unpacked)))
        Differs("output when the failed chunk is left", packedSize, unpackedSize);
    return 0;
}
