// The 1 MiB model of the real-mode address space. Byte n of RomImage holds
// image address n. Every read of ROM contents goes through the helpers
// below: an address outside 00000h-FFFFFh reads as zero, so no value taken
// from an image can lead a read outside the array.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

constexpr int32_t ImageSize = 0x100000;
// The staging buffer and the extraction buffer each hold one module of the
// address space: WorkBufferSize bytes, as much as the image.
constexpr int32_t WorkBufferSize = ImageSize;
// So a module unpacks to at most this many bytes; a header that claims more
// is none of a module the program can write.
constexpr uint32_t LargestUnpacked = uint32_t(WorkBufferSize);
// Physical address = image address + PhysicalBase: the 1 MiB model ends
// where the 4 GiB space does (FFF00000h).
constexpr int64_t PhysicalBase = (int64_t(1) << 32) - ImageSize;
// CopyFromImage's count for "everything from the address to the image end".
constexpr int32_t ToImageEnd = 0x7FFFFFFF;

extern uint8_t RomImage[ImageSize];
extern uint8_t* StagingBuffer;          // WorkBufferSize bytes
// Where a module is unpacked before its file is written: WorkBufferSize
// bytes. Like the StagingBuffer it is taken by the program for the run and
// belongs to the image folder, whose ResetImage forgets it; the walkers and
// the fuzz targets fill it through the decoders, which only ever write into
// the memory they are handed.
extern uint8_t* ExtractionBuffer;
extern int32_t LoadBase;         // the lowest image address loaded
extern int32_t InputSize;        // bytes of a plain input file; 0 for part files
extern bool LoadedFromParts;     // the image came from flash part files

// The image folder's reset before a run: empties the image (every byte
// zero), forgets the two work buffers and the last load (its input files are
// the loader's, ResetLoader).
void ResetImage();

// Has the system supply the ExtractionBuffer's first `size` bytes (at most
// all of it) before a decoder fills them.
void ReadyExtractionBuffer(uint32_t size);

// The image from `address` (inside the image) on, for the loader to read
// file bytes into. What is written this way, and by SwapImageRanges, is all
// that ResetImage clears: the rest of the image has stayed zero.
uint8_t* ImageForLoading(int64_t address);

uint8_t ReadU8(int64_t address);
uint16_t ReadU16(int64_t address);
uint32_t ReadU32(int64_t address);
int32_t ReadS32(int64_t address);
// Image address of segment:offset; the sum is not reduced to 20 bits.
inline int64_t SegAddress(uint16_t segment, uint16_t offset)
{
    return int64_t(segment) * 16 + offset;
}
// True when the bytes at `address` are exactly `literal`; false when any of
// them lies outside the image.
bool ImageHolds(int64_t address, std::string_view literal);
// Texts cut from the image (bytes outside read as zero).
Text ImageText(int64_t address, int count);

// Copies `count` bytes from the image to `destination`, which holds
// `capacity` bytes; bytes from outside the image arrive as zero and nothing
// is written past `capacity`. ToImageEnd copies up to the end of the image.
void CopyFromImage(uint8_t* destination, uint32_t capacity, int64_t address, int32_t count);

// True when the `count` bytes from `address` on lie wholly inside the image.
bool ImageContains(int64_t address, int64_t count);
// True when the `count` bytes from `address` on reach past FFFFFh.
bool RunsPastImageEnd(int64_t address, int64_t count);

// Image bytes handed out to be read in place: `bytes` holds `length` bytes
// of the image, and whatever a reader would fetch beyond them counts as
// zero. A span never reaches outside RomImage.
using ImageSpan = ByteSpan;
// The bytes from `address` on, at most `count` of them (ToImageEnd: up to
// the image end), cut at FFFFFh. A span that would begin outside the image
// is empty.
ImageSpan SpanOfImage(int64_t address, int64_t count);

// Fills the StagingBuffer: zero bytes, except that from offset `at` on it
// receives `count` bytes copied from `address` (ToImageEnd: up to the image
// end, cut at the buffer's end; bytes from outside the image are zero).
// Gives the start of the buffer. The buffer is the memory a module record is
// decoded from, so that a stream is never read past what it was given.
uint8_t* StageFromImage(int64_t address, int32_t count = ToImageEnd, uint32_t at = 0);

// Exchanges the `count` bytes at `first` with those at `second`; both ranges
// lie inside the image and do not overlap.
void SwapImageRanges(int64_t first, int64_t second, int64_t count);
