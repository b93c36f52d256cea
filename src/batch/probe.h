// What the bytes of a dump that rompeel does not recognise say about it:
// cheap tests that never guess a layout. Each looks at the file as it is;
// addresses are those of the 1 MiB model, where the file's last byte lies
// at FFFFFh.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

struct Region {
    uint32_t start = 0;   // image address of the first byte
    uint32_t end = 0;     // image address behind the last byte
    double entropy = 0;   // the highest entropy of its windows, bits per byte
};

struct OptionRomBlock {
    uint32_t address = 0;
    uint32_t length = 0;
    bool video = false;   // its PCI data structure gives class 03h (display)
};

struct Probe {
    // One of: empty, text, too-small, too-large, interleaved-half, option-rom,
    // video-rom, packed-unknown, plain-code, no-structure.
    std::string kind;
    std::string text;                     // the reason as a line of the summary
    std::string sibling;                  // the other half of an interleaved pair
    bool evenBytes = false;               // this half holds the pair's even bytes
    std::vector<OptionRomBlock> optionRoms;
    std::vector<Region> packedRegions;
    double largestEntropy = 0;
    bool resetVector = false;             // a jump at 16 bytes before the end
    std::string copyright;                // the copyright or vendor text near the top, filtered
};

// The smallest dump the tests below look at: one option ROM block.
constexpr uint64_t SmallestDump = 512;
// The model holds 1 MiB; rompeel refuses anything larger.
constexpr uint64_t LargestDump = 0x100000;

// The reason of a dump's bytes, with `siblings` the other files of its
// folder of the same size (path and bytes) for the test of an interleaved pair.
struct Sibling {
    std::string name;
    std::string bytes;
};
Probe ProbeDump(std::string_view bytes, const std::vector<Sibling>& siblings);

// The copyright or vendor text nearest the top of an image: the first
// "Copyright", "COPR." or "(C)" (any letter case) in its last 64 KiB, with
// the printable text around it, at most 80 characters; empty without one.
std::string CopyrightText(std::string_view bytes);

// Shannon entropy of a byte range, in bits per byte.
double Entropy(std::string_view bytes);

}  // namespace batch
