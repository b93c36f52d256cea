// The MixBuffer: 64 KiB standing for segment F000h, into which the module
// chain and the segment table place the runtime modules they extract; it is
// written as the module file "MIX.dec".
#pragma once

#include <cstdint>

constexpr int32_t MixSize = 0x10000;

// Copies the first `count` bytes of the ExtractionBuffer (the module just
// extracted, or what was decoded of it, then CCh) into the MixBuffer at
// `offset` within segment F000h, cut at the end of the 64 KiB. A count that
// is negative or larger than the ExtractionBuffer was refused by the
// extraction, which left no byte of that module in the buffer (only what an
// earlier module, or an earlier run, left there): nothing is copied then,
// but the module counts as placed all the same. The record of the module
// line being written notes the placement.
void PlaceIntoMix(int64_t offset, int32_t count);
// True once a module has been placed (or the file written) in this run.
bool MixHoldsModule();
// Writes the MixBuffer as the module file "MIX.dec".
void WriteMixFile();
// Makes the MixBuffer read as CCh throughout again, with no module placed
// (at the start of a run).
void ResetMix();
