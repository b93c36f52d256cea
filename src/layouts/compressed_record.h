// The compressed module record that most layouts point to, and the listing
// line of one that stands on its own.
//
// The record's format is the decoder's (lzh.h). A 16-byte block that begins with "AMIB" instead of a packed size stands
// between the records of some images.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "lzh/lzh.h"

// "AMIB" read as a little-endian 32-bit value, where a packed size would stand.
constexpr int32_t AmibSignature = 0x42494D41;

// The two sizes of the record at an image address (zero past FFFFFh).
inline int32_t RecordPackedSize(int64_t record) { return ReadS32(record + RecordPackedSizeOffset); }
inline int32_t RecordUnpackedSize(int64_t record) { return ReadS32(record + RecordUnpackedSizeOffset); }

// 100h < P < E000h and 100h < U < 11000h, or P = "AMIB".
bool IsPlausibleRecord(int32_t packedSize, int32_t unpackedSize);
bool IsPlausibleRecordAt(int64_t address);
// Lists the compressed record at an image address on a line of its own
// (":" address, packed size, no target or type, "-> ") and writes it
// decompressed as the "r" file of that address, read in place.
void ListCompressedRecord(int64_t address);
