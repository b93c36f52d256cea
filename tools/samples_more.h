// Sample images of the other layouts (see samples.h for the convention:
// one function per image file).
#pragma once

#include "samples.h"

// 96 KiB image without tables: two option ROMs, then compressed records
// found by the signature scan (one behind an 8-byte trailer, one behind an
// "AMIB" block).
SampleBytes BuildScanSample();
// 128 KiB segment-table image: records in E000h and F000h, an "AMIBIOS"
// entry, runtime modules gathered into MIX.dec, a record at F000:1000.
SampleBytes BuildSegmentTableSample();
// 256 KiB IBM ROM image: entry tables in three 64 KiB blocks with
// compressed and stored modules, each table ending in one of its three ways.
SampleBytes BuildIbmRomSample();
// 128 KiB image stored with its two 64 KiB halves swapped; after the swap
// the flash module table lists stored and compressed modules.
SampleBytes BuildSwappedFlashSample();
// A flash image in three part files: flash.bin (the boot block part, with
// the table pointer), then flash.BIO and flash.BI1 (E0000h-FDFFFh).
SampleBytes BuildFlashBootPart();
SampleBytes BuildFlashBioPart();
SampleBytes BuildFlashBi1Part();
// 128 KiB image of LHA archive members (level-1 headers, compressed and
// stored, FFh fill to a 64 KiB boundary) and an uncompressed tail.
SampleBytes BuildMemberSample();
