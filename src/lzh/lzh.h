// The lh5 decoder and the extraction of compressed module records.
//
// A CompressedModule record: packed size (32-bit LE, signed), unpacked size
// (32-bit LE, signed), then the lh5 bit stream.
#pragma once

#include <cstdint>

// Where ExtractModule puts the module it decodes: WorkBufferSize bytes.
extern uint8_t* ExtractionBuffer;

// Decodes `unpackedSize` bytes from the stream at `source` into
// `destination`. Bytes from `source` up to `source` + packedSize may be
// fetched (none when packedSize <= 0), but never at or beyond
// `source` + `available`, the end of the memory that holds the stream;
// missing bits read as zero. False only when a code table of the stream is
// inconsistent; the destination then keeps the complete 8192-byte chunks
// decoded before the failure.
bool LzhDecode(const uint8_t* source, int32_t packedSize, uint32_t available,
               uint8_t* destination, int32_t unpackedSize);
// LzhDecode with the number of bytes written to the destination in
// `delivered`: unpackedSize on success, the complete chunks on a failure.
bool LzhDecodeCounted(const uint8_t* source, int32_t packedSize, uint32_t available,
                      uint8_t* destination, int32_t unpackedSize, uint32_t& delivered);

// Decodes the record at `record` (held in `available` bytes of memory) into
// the ExtractionBuffer, writes it as TargetDirectory + CurrentFileName and
// prints the unpacked size (8 hex digits), two blanks and the file name, or
// MsgDecompressError. Never prints a line end.
void ExtractModule(const uint8_t* record, uint32_t available);
// The same for a record read in place in the image at an image address;
// bytes past FFFFFh read as zero.
void ExtractModuleFromImage(int64_t address);

// The decoding half of ExtractModule, without file or console work (used by
// ExtractModule and the fuzz targets): reads the record's header within
// `available`, fills and decodes into the ExtractionBuffer. False when the
// unpacked size is refused or the stream fails; `unpackedSize` receives the
// record's unpacked size.
bool UnpackRecord(const uint8_t* record, uint32_t available, int32_t& unpackedSize);
