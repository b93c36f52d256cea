// Sample images built by make_samples. Each sample is one function that
// returns the bytes of an image file; the table in make_samples.cpp names
// the file each one is written to. A new sample is a new function (in a
// file of its own if it is large) and one more row in that table.
#pragma once

#include <cstdint>
#include <vector>

using SampleBytes = std::vector<uint8_t>;

// 128 KiB linked-chain image: version record, compressed and raw modules,
// runtime modules for MIX.dec, a boot-block module and a recovery module.
SampleBytes BuildChainSample();
