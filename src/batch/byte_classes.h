// What the bytes of an image are, region by region, over the addresses of
// the 1 MiB model: fill (FFh or 00h), plain code and data, or data of so
// high an entropy that it looks packed. The image is rebuilt from the
// dump's file as rompeel placed it (its last byte at FFFFFh), or from the
// parts of a set where the records say their data landed, with the halves
// put back where the records say they were swapped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/collect.h"
#include "batch/outcome.h"

namespace batch {

enum class ByteClass { FillFF, Fill00, Plain, Packed };

// The name of a class in the page's styles ("fill-ff", "plain").
const char* ByteClassName(ByteClass byteClass);

struct ByteRegion {
    uint32_t start = 0;   // image address of the first byte
    uint32_t end = 0;     // image address behind the last byte
    ByteClass byteClass = ByteClass::Plain;
};

// A range of the model that the dump's bytes fill.
struct LoadedRange {
    uint32_t start = 0;
    uint32_t end = 0;
};

struct ImageMap {
    bool present = false;            // false: nothing to draw (a part of a set, a file too large or unread)
    uint32_t start = 0;              // the lowest address loaded; the band runs from here to FFFFFh
    std::vector<LoadedRange> loaded; // sorted, disjoint
    std::vector<ByteRegion> regions; // over the loaded ranges, in address order, neighbours of a class joined
};

// Blocks of this many bytes are classed each on its own: fill when every
// byte is FFh (or 00h), else by the entropy of the 4 KiB window that holds
// it (probe.h's measure), packed at 7.3 bits per byte or more.
constexpr uint32_t ClassBlock = 1024;

// The classes of the bytes of `image` (1 MiB, index = address) over the
// ranges `loaded`.
std::vector<ByteRegion> ClassifyBytes(std::string_view image, const std::vector<LoadedRange>& loaded);

// The map of a dump as rompeel saw it: from its file and records.
ImageMap MapOfDump(const Dump& dump, const DumpResult& result);

}  // namespace batch
