// libFuzzer target for the lh5 search of flash sets over placements of
// parts: a set of one to four part files, each placed at the address the
// input gives (answered at its prompt) with the data length it gives, so
// that parts overlap, touch, follow one another by a byte or lie apart.
//
// The input: one byte of shape (bits 0-1: parts - 1; bit 2: parts of raw
// bytes instead of FFh), then six bytes per part (an 18-bit address above
// C0000h, a 15-bit length, a byte whose bit 0 plants a stream at the part's start and
// whose upper bits choose it), then the raw bytes the parts are filled from.
//
// Every run must end (libFuzzer's -timeout catches one that does not), with
// exit code 0, 1 or the bound's 7 and nothing on standard error. Parts of
// FFh hold nothing but the planted streams, so there every planted stream
// whose bytes the load leaves whole, with nothing but blank bytes behind
// it, must be listed, or lie inside a module listed before it.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/posix/entry.h"
#include "work_directory.h"
#include "support/image_builder.h"
#include "support/lh5_encoder.h"

namespace {

// Four streams as LHA's encoder sends them, to plant at part starts.
const std::array<Bytes, 4>& Streams()
{
    static const std::array<Bytes, 4> streams = {
        Lh5EncodeLikeLha(CodeLikeData(0x400, 1)), Lh5EncodeLikeLha(TextLikeData(0x300, 2)),
        Lh5EncodeLikeLha(CodeLikeData(0x900, 3)), Lh5EncodeLikeLha(TextLikeData(0x180, 4))};
    return streams;
}

struct Part {
    uint32_t address;
    Bytes data;
    int planted;  // the stream at its start, or -1
};

void WriteFile(const std::string& path, const Bytes& bytes)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) abort();
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) abort();
    fclose(file);
}

// The address and length of every module line (":XXXXXXXX  LLLLL ...").
std::vector<std::pair<uint32_t, uint32_t>> ListedModules(const std::string& out)
{
    std::vector<std::pair<uint32_t, uint32_t>> modules;
    for (size_t at = out.find("\n:"); at != std::string::npos; at = out.find("\n:", at + 1)) {
        if (at + 18 > out.size()) break;
        const uint32_t address = uint32_t(strtoul(out.substr(at + 2, 8).c_str(), nullptr, 16));
        const uint32_t length = uint32_t(strtoul(out.substr(at + 12, 5).c_str(), nullptr, 16));
        modules.emplace_back(address, length);
    }
    return modules;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 7) return 0;
    const int count = (data[0] & 3) + 1;
    const bool raw = (data[0] & 4) != 0;
    if (size < 1 + 6 * size_t(count)) return 0;
    const uint8_t* fill = data + 1 + 6 * count;
    const size_t fillSize = size - 1 - 6 * size_t(count);
    size_t fillAt = 0;

    std::vector<Part> parts;
    for (int i = 0; i < count; ++i) {
        const uint8_t* field = data + 1 + 6 * i;
        Part part;
        // Within the top 256 KiB, where real sets lie: the parts meet more
        // often, and a run searches less.
        part.address = 0xC0000 + ((uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16) & 0x3FFFF);
        const uint32_t length = 1 + ((uint32_t(field[3]) | uint32_t(field[4]) << 8) & 0x7FFF);
        part.data.assign(length, 0xFF);
        if (raw) {
            for (uint32_t j = 0; j < length && fillSize > 0; ++j) part.data[j] = fill[fillAt++ % fillSize];
        }
        part.planted = -1;
        const Bytes& stream = Streams()[(field[5] >> 1) & 3];
        if ((field[5] & 1) && stream.size() <= length) {
            std::copy(stream.begin(), stream.end(), part.data.begin());
            part.planted = (field[5] >> 1) & 3;
        }
        parts.push_back(part);
    }

    // The part files, and the answers to their prompts.
    const std::string directory = FuzzWorkDirectory();
    std::string answers;
    for (int i = 0; i < count; ++i) {
        FlashPart file;
        file.chainSize = 0x10000;
        file.lastPartFlag = i + 1 == count ? 0xFF : 0x00;
        if (i + 1 < count) file.nextName = "p" + std::to_string(i + 2) + ".bin";
        file.data = parts[size_t(i)].data;
        WriteFile(directory + "/p" + std::to_string(i + 1) + ".bin", FlashPartFile(file));
        char answer[16];
        std::snprintf(answer, sizeof answer, "$%05X\n", parts[size_t(i)].address);
        answers += answer;
    }
    const std::string outPath = directory + "/out";
    std::error_code ignored;
    std::filesystem::remove_all(outPath, ignored);
    const InProcessResult result = RunInProcess({directory + "/p1.bin", outPath}, answers);
    const int code = result.exitCode;
    if ((code != 0 && code != 1 && code != 7) || !result.standardError.empty()) {
        fprintf(stderr, "exit %d: %s\n", code, result.standardError.c_str());
        abort();
    }
    if (raw || code == 7) return 0;

    // The image as the load leaves it: the parts in the order read, each
    // cut at the end of the address space.
    std::vector<uint8_t> image(0x100000 + 0x10000, 0x00);
    for (const Part& part : parts)
        for (size_t j = 0; j < part.data.size() && part.address + j < 0x100000; ++j) image[part.address + j] = part.data[j];
    const auto listed = ListedModules(result.standardOutput);
    for (const Part& part : parts) {
        if (part.planted < 0) continue;
        const Bytes& stream = Streams()[size_t(part.planted)];
        const uint32_t end = part.address + uint32_t(stream.size());
        if (end + 64 > 0x100000) continue;
        if (std::memcmp(image.data() + part.address, stream.data(), stream.size()) != 0) continue;
        bool blankBehind = true;
        for (uint32_t j = end; j < end + 64; ++j) blankBehind = blankBehind && (image[j] == 0xFF || image[j] == 0x00);
        if (!blankBehind) continue;
        bool found = false;
        for (const auto& [address, length] : listed)
            found = found || (address == part.address && length == stream.size()) ||
                    (address < part.address && part.address < address + length);
        if (!found) {
            fprintf(stderr, "the stream at %05X is not listed:\n%s\n", part.address, result.standardOutput.c_str());
            abort();
        }
    }
    return 0;
}
