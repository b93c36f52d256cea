// libFuzzer target for the lh5 decoder and the record bounds of module
// extraction. The first input byte chooses the entry:
// - odd: LzhDecode on the bytes after a 9-byte head (mode, packed size,
//   unpacked size); the packed size is taken as given, or as the stream
//   length (+ 8); the unpacked size is capped at 1 MiB and the destination
//   is exactly that large;
// - even: the rest is a CompressedModule record, decoded by UnpackRecord
//   into a 1 MiB ExtractionBuffer (the part of ExtractModule before the
//   module file is written; files and console are left out).
// The stream is held in exactly the input's bytes, so any read past the
// memory that holds it is reported by the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/image.h"
#include "layouts/compressed_record.h"
#include "lzh/lzh.h"

namespace {

constexpr int32_t MaxOutput = 1 << 20;

int32_t LittleS32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    if (mode & 1) {
        if (size < 9) return 0;
        const uint8_t* stream = data + 9;
        const uint32_t available = uint32_t(size - 9);
        int32_t packedSize = LittleS32(data + 1);
        switch ((mode >> 1) & 3) {
        case 1: packedSize = int32_t(available); break;
        case 2: packedSize = int32_t(available) + 8; break;
        default: break;
        }
        int32_t unpackedSize = LittleS32(data + 5);
        if (unpackedSize > 0) unpackedSize = (unpackedSize - 1) % MaxOutput + 1;
        std::vector<uint8_t> destination(size_t(unpackedSize > 0 ? unpackedSize : 0));
        // Copy the stream into a block of its own exact size.
        std::vector<uint8_t> memory(stream, stream + available);
        LzhDecode(memory.data(), packedSize, available, destination.data(), unpackedSize);
        return 0;
    }
    static uint8_t* buffer = static_cast<uint8_t*>(malloc(WorkBufferSize));
    ExtractionBuffer = buffer;
    std::vector<uint8_t> record(data + 1, data + size);
    int32_t unpackedSize = 0;
    UnpackRecord(record.data(), uint32_t(record.size()), unpackedSize);
    return 0;
}
