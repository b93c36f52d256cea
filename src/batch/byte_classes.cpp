// The byte classes of an image rebuilt as rompeel placed it (byte_classes.h).
#include "batch/byte_classes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "batch/probe.h"

namespace batch {

namespace {

// The model's size: every address lies below it.
constexpr uint32_t ModelSize = 0x100000;
// A block of packed data (lh5, LZSS, LZARI) shows 7.7 bits per byte or
// more over 1 KiB (the count of 1024 bytes in 256 values falls some 0.2
// short of the 8 bits of the data), code stays below 7 and text below 5.
constexpr double PackedBlockEntropy = 7.3;

// The last `count` bytes of a file (all of it when it is shorter), or
// empty when it cannot be read.
std::string ReadTail(const std::string& path, uint64_t count)
{
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    const off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0 || uint64_t(size) > (uint64_t(1) << 32)) {
        close(fd);
        return bytes;
    }
    const uint64_t wanted = std::min<uint64_t>(count, uint64_t(size));
    bytes.resize(size_t(wanted));
    size_t done = 0;
    while (done < wanted) {
        const ssize_t got = pread(fd, bytes.data() + done, wanted - done, off_t(uint64_t(size) - wanted + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += size_t(got);
    }
    close(fd);
    bytes.resize(done);
    return bytes;
}

// Sorts the ranges and joins those that overlap or touch.
std::vector<LoadedRange> Joined(std::vector<LoadedRange> ranges)
{
    std::sort(ranges.begin(), ranges.end(), [](const LoadedRange& a, const LoadedRange& b) { return a.start < b.start; });
    std::vector<LoadedRange> joined;
    for (const LoadedRange& range : ranges) {
        if (range.end <= range.start) continue;
        if (!joined.empty() && range.start <= joined.back().end) {
            joined.back().end = std::max(joined.back().end, range.end);
        } else {
            joined.push_back(range);
        }
    }
    return joined;
}

ByteClass ClassOf(std::string_view block)
{
    if (std::all_of(block.begin(), block.end(), [](char c) { return uint8_t(c) == 0xFF; })) return ByteClass::FillFF;
    if (std::all_of(block.begin(), block.end(), [](char c) { return c == 0; })) return ByteClass::Fill00;
    return Entropy(block) >= PackedBlockEntropy ? ByteClass::Packed : ByteClass::Plain;
}

}  // namespace

const char* ByteClassName(ByteClass byteClass)
{
    switch (byteClass) {
    case ByteClass::FillFF: return "fill-ff";
    case ByteClass::Fill00: return "fill-00";
    case ByteClass::Plain: return "plain";
    case ByteClass::Packed: return "packed";
    }
    return "plain";
}

std::vector<ByteRegion> ClassifyBytes(std::string_view image, const std::vector<LoadedRange>& loaded)
{
    std::vector<ByteRegion> regions;
    for (const LoadedRange& range : loaded) {
        const uint32_t end = std::min<uint32_t>(range.end, uint32_t(std::min<size_t>(image.size(), ModelSize)));
        for (uint32_t at = range.start; at < end;) {
            const uint32_t blockEnd = std::min(end, (at / ClassBlock + 1) * ClassBlock);
            const ByteClass byteClass = ClassOf(image.substr(at, blockEnd - at));
            if (!regions.empty() && regions.back().end == at && regions.back().byteClass == byteClass) {
                regions.back().end = blockEnd;
            } else {
                regions.push_back({at, blockEnd, byteClass});
            }
            at = blockEnd;
        }
    }
    return regions;
}

ImageMap MapOfDump(const Dump& dump, const DumpResult& result)
{
    ImageMap map;
    // A part of a set is drawn with its set; a text file is no image.
    if (dump.setFirst >= 0 || dump.size == 0 || (result.probe && result.probe->kind == "text")) return map;
    std::string image(ModelSize, '\0');
    std::vector<LoadedRange> loaded;
    if (!result.records.parts.empty()) {
        // Each part's data are the last bytes of its file; a later part
        // lies over an earlier one, as the loader reads them.
        for (const PartRecord& part : result.records.parts) {
            if (part.address >= ModelSize || part.length == 0) continue;
            const uint32_t length = std::min(part.length, ModelSize - part.address);
            const std::string data = ReadTail(part.file, length);
            std::copy(data.begin(), data.end(), image.begin() + part.address);
            loaded.push_back({part.address, part.address + uint32_t(data.size())});
        }
    } else {
        if (dump.size > ModelSize) return map;
        const std::string data = ReadTail(dump.path, dump.size);
        if (data.size() != dump.size) return map;
        const uint32_t start = ModelSize - uint32_t(data.size());
        std::copy(data.begin(), data.end(), image.begin() + start);
        loaded.push_back({start, ModelSize});
        if (const auto& swap = result.records.swap;
            swap && swap->length <= ModelSize && swap->first <= ModelSize - swap->length &&
            swap->second <= ModelSize - swap->length &&
            (swap->first + swap->length <= swap->second || swap->second + swap->length <= swap->first)) {
            std::swap_ranges(image.begin() + swap->first, image.begin() + swap->first + swap->length,
                             image.begin() + swap->second);
        }
    }
    map.loaded = Joined(std::move(loaded));
    if (map.loaded.empty()) return map;
    map.present = true;
    map.start = map.loaded.front().start;
    map.regions = ClassifyBytes(image, map.loaded);
    return map;
}

}  // namespace batch
