// libFuzzer target for a whole run of the program on an arbitrary image.
// Inputs of 64 KiB or more are the image file as they are; shorter inputs
// are spread over a 128 KiB image of zeros, their first half from its start
// (E0000h, where the segment and IBM tables live) and their second half up
// to its end (FFFFFh, where the version locators and the flash table
// pointer live), so that short inputs reach every layout.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/posix/entry.h"
#include "work_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> image;
    if (size >= 0x10000) {
        if (size > 0x100000) return 0;
        image.assign(data, data + size);
    } else {
        image.assign(0x20000, 0);
        size_t half = size / 2;
        std::copy(data, data + half, image.begin());
        std::copy(data + half, data + size, image.end() - std::ptrdiff_t(size - half));
    }
    std::string imagePath = FuzzWorkDirectory() + "/image.rom";
    std::string outPath = FuzzWorkDirectory() + "/out";
    FILE* file = fopen(imagePath.c_str(), "wb");
    if (!file) abort();
    fwrite(image.data(), 1, image.size(), file);
    fclose(file);
    std::error_code ignored;
    std::filesystem::remove_all(outPath, ignored);

    InProcessResult result = RunInProcess({imagePath, outPath}, "");
    // A plain image never ends with a runtime error: every module file can
    // be written, and nothing else is opened. An image that starts with a
    // flash part header may name a next part that does not exist or is no
    // regular file (2), be too short for its part (131) or lead to a short
    // part file (100).
    bool flashPart = image.size() >= 0x60 && memcmp(image.data() + 0x5A, "FLASH", 6) == 0;
    int code = result.exitCode;
    bool expected = code == 0 || code == 1;
    if (flashPart) expected = expected || code == 2 || code == 100 || code == 131;
    bool reportMatches = (code == 0 || code == 1) ? result.standardError.empty()
                                                 : result.standardError.rfind("Runtime error ", 0) == 0;
    if (!expected || !reportMatches) {
        fprintf(stderr, "exit %d: %s\n", code, result.standardError.c_str());
        abort();
    }
    return 0;
}
