// A nibble-command LZ77 encoder for test fixtures (the format is described
// in src/lzss/nibble_lz.h): greedy, the longest copy of 2 to 16 bytes from
// up to 4096 bytes back where there is one, literals in runs of up to 16.
// Its streams end exactly with their last command.
#pragma once

#include <cstdint>

#include "support/run_program.h"

Bytes NibbleLzEncode(const Bytes& data);
// Literal runs alone.
Bytes NibbleLzLiterals(const Bytes& data);
// The command of a copy of `length` (2..16) bytes from `distance` (1..4096)
// bytes back, and that of a run of `count` (1..16) literals.
Bytes NibbleLzCopy(uint32_t length, uint32_t distance);
uint8_t NibbleLzRun(uint32_t count);
// A record of the chain: the stream's 16-bit length, then the stream.
Bytes NibbleLzRecord(const Bytes& stream);
