// Generated dumps for the tests of the map page and of the records of
// compressed records that no module line covers: images that hide records
// outside their walk, and a small collection of every kind of map.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace batchtest {

struct HidingImage {
    Bytes image;
    std::vector<std::string> hidden;   // the record lines of kinds "hidden" and "swapped"
};

// A record as the encoder packs it (its packed size counting its header),
// or with one byte behind the stream that the packed size counts as well,
// as the records of real module chains have it.
Bytes RecordOf(const Bytes& data, bool padded = false);

// The "hidden" line of `record` at `address`: its sizes and its length.
std::string HiddenLine(uint32_t address, const Bytes& record);

// A module chain in F000h; records below it, inside a stored module of it
// and behind it (the first and the last not listed).
HidingImage BelowTheChain();
// A segment table that names one record; two more that it does not name.
HidingImage BesideTheTable();

// Path below the folder -> bytes: the two images above, the chain, swapped
// and member samples, a three-part flash set, a record that fails, noise,
// an LHA member whose name is markup, a file whose name is markup.
std::map<std::string, Bytes> MapCollection();
// The name of the LHA member of MapCollection's "members/markup.rom".
extern const char* const MarkupName;

}  // namespace batchtest
