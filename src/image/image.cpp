// The address-space image: its bounded reads, spans and copies, the work
// buffers, and the reset of the image folder before a run.
#include "image/image.h"

#include "runtime/runtime.h"

#include <algorithm>
#include <cstring>

uint8_t RomImage[ImageSize];
uint8_t* StagingBuffer = nullptr;
uint8_t* ExtractionBuffer = nullptr;
int32_t LoadBase = ImageSize;
int32_t InputSize = 0;
bool LoadedFromParts = false;

namespace {

// Everything at or above ImageWrittenFrom may have been written since the
// image was last empty; everything below it is zero.
int64_t ImageWrittenFrom = ImageSize;

// How much of the ExtractionBuffer the system has been asked for already.
uint32_t ExtractionBufferReady = 0;

// Notes that the image may have been written from `from` on.
void NoteImageWritten(int64_t from)
{
    if (from < ImageWrittenFrom) ImageWrittenFrom = from < 0 ? 0 : from;
}

}  // namespace

void ResetImage()
{
    if (ImageWrittenFrom < ImageSize)
        memset(RomImage + ImageWrittenFrom, 0, size_t(ImageSize - ImageWrittenFrom));
    ImageWrittenFrom = ImageSize;
    StagingBuffer = nullptr;
    ExtractionBuffer = nullptr;
    ExtractionBufferReady = 0;
    LoadBase = ImageSize;
    InputSize = 0;
    LoadedFromParts = false;
}

void ReadyExtractionBuffer(uint32_t size)
{
    if (size > uint32_t(WorkBufferSize)) size = WorkBufferSize;
    if (size <= ExtractionBufferReady) return;
    PrepareMemory(ExtractionBuffer + ExtractionBufferReady, size - ExtractionBufferReady);
    ExtractionBufferReady = size;
}

uint8_t ReadU8(int64_t address)
{
    return (address >= 0 && address < ImageSize) ? RomImage[address] : 0;
}

uint16_t ReadU16(int64_t address)
{
    return uint16_t(ReadU8(address) | ReadU8(address + 1) << 8);
}

uint32_t ReadU32(int64_t address)
{
    return uint32_t(ReadU16(address)) | uint32_t(ReadU16(address + 2)) << 16;
}

int32_t ReadS32(int64_t address)
{
    return int32_t(ReadU32(address));
}

bool ImageHolds(int64_t address, std::string_view literal)
{
    if (address < 0 || address + int64_t(literal.size()) > ImageSize) return false;
    return memcmp(RomImage + address, literal.data(), literal.size()) == 0;
}

Text ImageText(int64_t address, int count)
{
    Text text{};
    for (int i = 0; i < count; ++i) AppendChar(text, char(ReadU8(address + i)));
    return text;
}

void CopyFromImage(uint8_t* destination, uint32_t capacity, int64_t address, int32_t count)
{
    int64_t length = count == ToImageEnd ? ImageSize - address : count;
    if (length <= 0) return;
    if (length > capacity) length = capacity;
    // The part of the range inside the image is copied; bytes from outside
    // it arrive as zero.
    int64_t insideStart = address < 0 ? 0 : address;
    int64_t insideEnd = address + length > ImageSize ? ImageSize : address + length;
    if (insideStart >= insideEnd) {
        memset(destination, 0, size_t(length));
        return;
    }
    size_t before = size_t(insideStart - address);
    size_t inside = size_t(insideEnd - insideStart);
    memmove(destination + before, RomImage + insideStart, inside);
    if (before) memset(destination, 0, before);
    size_t after = size_t(length) - before - inside;
    if (after) memset(destination + before + inside, 0, after);
}

bool ImageContains(int64_t address, int64_t count)
{
    return address >= 0 && count >= 0 && address + count <= ImageSize;
}

bool RunsPastImageEnd(int64_t address, int64_t count)
{
    return address + count > ImageSize;
}

ImageSpan SpanOfImage(int64_t address, int64_t count)
{
    if (address < 0 || address >= ImageSize || count <= 0) return ImageSpan{RomImage, 0};
    const int64_t rest = ImageSize - address;
    const int64_t length = count < rest ? count : rest;
    return ImageSpan{RomImage + address, uint32_t(length)};
}

uint8_t* StageFromImage(int64_t address, int32_t count, uint32_t at)
{
    memset(StagingBuffer, 0, WorkBufferSize);
    if (at < uint32_t(WorkBufferSize))
        CopyFromImage(StagingBuffer + at, WorkBufferSize - at, address, count);
    return StagingBuffer;
}

uint8_t* ImageForLoading(int64_t address)
{
    NoteImageWritten(address);
    return RomImage + address;
}

void SwapImageRanges(int64_t first, int64_t second, int64_t count)
{
    if (!ImageContains(first, count) || !ImageContains(second, count)) return;
    NoteImageWritten(first < second ? first : second);
    std::swap_ranges(RomImage + first, RomImage + first + count, RomImage + second);
}
