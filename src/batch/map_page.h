// The map page of a batch (report.html): one self-contained HTML file, its
// styles inline and every map an inline SVG, readable without a script and
// fetching nothing. It holds the summary table, an index of the dumps and,
// per dump, a map: the image as a band over its addresses, each module a
// box at its file position and length coloured by how it was found and
// packed, the compressed records no module line covers marked as not
// listed, the rest of the band shaded by what its bytes are; each box's
// title its listing line, each written module a link to its file, and how
// much of the image the modules account for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/byte_classes.h"
#include "batch/collect.h"
#include "batch/outcome.h"
#include "batch/report.h"

namespace batch {

// How a module was found: by the walk of a table layout (the IBM ROM
// tables, the flash module table, the module chain, the segment table) or
// by the signature scan and the walkers it hands the image to.
enum class FoundBy { Table, Scan };
FoundBy FoundByOf(const RunRecords& records);

// The image address of a module line's file position: the flash module
// table lists flat addresses of the top 1 MiB of the 4 GiB space.
uint32_t ImageAddressOf(uint32_t filePosition);

// The bytes of the loaded ranges that the module lines cover, and all of
// their bytes.
struct Coverage {
    uint64_t covered = 0;
    uint64_t loaded = 0;
};
Coverage CoverageOf(const ImageMap& map, const std::vector<ModuleResult>& modules);

// A text as HTML: markup characters as entities, bytes that are not UTF-8
// as the Latin-1 characters they would be, control bytes as U+FFFD.
std::string HtmlText(const std::string& text);
// A path as the path of a link: every byte but letters, digits, "-._~/"
// percent-encoded.
std::string LinkPath(const std::string& path);

// The page. `maps` holds one map per dump; `linkBase` is the way from the
// page's folder to DIR as a link path ("" when the page lies in DIR, "-"
// for no links, as with --list).
std::string MapPage(const std::vector<Dump>& dumps, const std::vector<DumpResult>& results,
                    const std::vector<ImageMap>& maps, const std::string& linkBase);

// Makes the map of every dump (side by side, `settings.jobs` at a time) and
// writes the page to `path` (a temporary file beside it, then renamed), its
// links leading to the module files in DIR; false with `problem` when it
// cannot be written.
bool WriteMapPage(const std::string& path, const std::vector<Dump>& dumps, const std::vector<DumpResult>& results,
                  const BatchSettings& settings, std::string& problem);

}  // namespace batch
