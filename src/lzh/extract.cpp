// Extraction of a CompressedModule record: packed size (32-bit LE, signed),
// unpacked size (32-bit LE, signed), lh5 stream. The module is decoded into
// the ExtractionBuffer, written as its file, and its listing line finished
// with the unpacked size and the file name, or with the decompression error.
#include <cstring>

#include "image/image.h"
#include "lzh/lzh.h"
#include "messages/messages.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "runtime/runtime.h"

uint8_t* ExtractionBuffer = nullptr;

namespace {

// How much of the ExtractionBuffer the system has been asked for already.
uint32_t ExtractionBufferReady = 0;

}  // namespace

void ResetLzh()
{
    ExtractionBuffer = nullptr;
    ExtractionBufferReady = 0;
}

void ReadyExtractionBuffer(uint32_t size)
{
    if (size > uint32_t(WorkBufferSize)) size = WorkBufferSize;
    if (size <= ExtractionBufferReady) return;
    PrepareMemory(ExtractionBuffer + ExtractionBufferReady, size - ExtractionBufferReady);
    ExtractionBufferReady = size;
}

namespace {

constexpr uint8_t UndecodedFill = 0xCC;

// Decodes a record whose header has been read.
bool UnpackStream(int32_t packedSize, int32_t unpackedSize, const uint8_t* stream,
                  uint32_t available)
{
    // The ExtractionBuffer holds WorkBufferSize bytes: a record that claims
    // more (or a negative size) is refused before anything is written.
    if (unpackedSize < 0 || unpackedSize > WorkBufferSize) return false;
    // The bytes the decoder did not deliver (all of them after a failure in
    // the first chunk) read as CCh; the delivered ones are written once.
    ReadyExtractionBuffer(uint32_t(unpackedSize));
    uint32_t delivered = 0;
    const bool ok = LzhDecodeCounted(stream, packedSize, available, ExtractionBuffer, unpackedSize,
                                     delivered, FailedChunk::Left);
    memset(ExtractionBuffer + delivered, UndecodedFill, uint32_t(unpackedSize) - delivered);
    return ok;
}

// Writes the module file and the end of the listing line, or the error.
void FinishExtraction(const ModuleFileName& name, bool ok, int32_t unpackedSize)
{
    if (!ok) {
        WriteMessage(MsgDecompressError);
        FlushOutput();
        return;
    }
    WriteStoredModule(name, ByteSpan{ExtractionBuffer, uint32_t(unpackedSize)}, "");
    FlushOutput();
}

}  // namespace

bool UnpackRecord(const uint8_t* record, uint32_t available, int32_t& unpackedSize)
{
    // Header bytes past the memory that holds the record read as zero.
    uint8_t header[RecordHeaderSize] = {};
    for (uint32_t i = 0; i < RecordHeaderSize && i < available; ++i) header[i] = record[i];
    const int32_t packedSize = int32_t(LoadU32(header + RecordPackedSizeOffset));
    unpackedSize = int32_t(LoadU32(header + RecordUnpackedSizeOffset));
    const uint8_t* stream = available > RecordHeaderSize ? record + RecordHeaderSize : record;
    const uint32_t streamBytes = available > RecordHeaderSize ? available - RecordHeaderSize : 0;
    return UnpackStream(packedSize, unpackedSize, stream, streamBytes);
}

void ExtractModule(const ModuleFileName& name, ByteSpan record)
{
    int32_t unpackedSize = 0;
    const bool ok = UnpackRecord(record.bytes, record.length, unpackedSize);
    FinishExtraction(name, ok, unpackedSize);
}
