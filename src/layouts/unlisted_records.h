// Compressed records that an image holds outside its listing: after a
// table layout's walk, the record file names every record (packed size,
// unpacked size, lh5 stream) that the record test accepts and that no
// module line covers: records in a boot block beside the recovery code,
// below a chain, or in a segment that the table does not name. The listing
// and the module files are what the walk made of them; only the record
// file learns of these.
#pragma once

#include <cstdint>

// How much the search's probes decode at most, as much as each search of
// the walkers that search an image may (walk_bound.h); a search that
// reaches it ends there and names no record above the last one it probed.
constexpr uint64_t MostUnlistedProbeBytes = uint64_t(64) << 20;

// Writes a "hidden" record line for each such record, in address order,
// from FirstSearchAddress on: its image address, its packed and unpacked
// size as its header gives them, and the bytes from its address to the
// last one its packed size counts. Nothing when no record file is written, or when the run
// listed more module lines than output/records.h keeps.
void RecordUnlistedRecords();
