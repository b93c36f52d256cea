// The compressed module record that most layouts point to: its format, the
// extraction of one (decode, write, finish the line), and the line of one
// that stands on its own.
//
// A 16-byte block that begins with "AMIB" instead of a packed size stands
// between the records of some images.
#pragma once

#include <cstdint>

#include "image/image.h"
#include "output/module_file.h"
#include "runtime/text.h"

// The record, little-endian:
//   +0  packed size (32-bit, signed): the lh5 stream's bytes, in some
//       layouts counting these 8 header bytes as well
//   +4  unpacked size (32-bit, signed)
//   +8  the lh5 stream
constexpr uint32_t RecordPackedSizeOffset = 0;
constexpr uint32_t RecordUnpackedSizeOffset = 4;
constexpr uint32_t RecordHeaderSize = 8;

// "AMIB" read as a little-endian 32-bit value, where a packed size would stand.
constexpr int32_t AmibSignature = 0x42494D41;

// The two sizes of the record at an image address (zero past FFFFFh).
inline int32_t RecordPackedSize(int64_t record) { return ReadS32(record + RecordPackedSizeOffset); }
inline int32_t RecordUnpackedSize(int64_t record) { return ReadS32(record + RecordUnpackedSizeOffset); }

// 100h < P < E000h and 100h < U < 11000h, or P = "AMIB".
bool IsPlausibleRecord(int32_t packedSize, int32_t unpackedSize);
bool IsPlausibleRecordAt(int64_t address);

// Decodes the record at the start of `record` (its bytes and all that may
// follow it: a span of the image up to its end, or a staged copy) into the
// ExtractionBuffer, writes it as the file `name` leads to and prints the
// unpacked size (8 hex digits), two blanks and the file name written, or
// MsgDecompressError. Bytes past the span read as zero. Never prints a line
// end.
void ExtractModule(const ModuleFileName& name, ByteSpan record);
// The decoding half of ExtractModule, without file or console work (used by
// ExtractModule and the fuzz targets): reads the record's header within
// `available`, fills and decodes into the ExtractionBuffer. False when the
// unpacked size is refused or the stream fails; `unpackedSize` receives the
// record's unpacked size.
bool UnpackRecord(const uint8_t* record, uint32_t available, int32_t& unpackedSize);

// A record found by search, at an image address: its stream decodes
// strictly (ProbeLh5Record) into the ExtractionBuffer to exactly
// `unpackedSize` bytes, with the packed size read as the bare stream length
// or, failing that, as counting the 8 header bytes. `streamLength` receives
// the length taken; `decoded` the bytes the probes wrote, taken or not.
bool ProbeRecordAt(int64_t address, uint32_t unpackedSize, uint32_t& streamLength, uint32_t& decoded);

// Lists the compressed record at an image address on a line of its own
// (":" address, packed size, no target or type, "-> ") and writes it
// decompressed as the "r" file of that address, read in place.
void ListCompressedRecord(int64_t address);
