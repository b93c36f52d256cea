// Telling a compressed record by its two sizes, extracting one (the lh5
// stream decoded into the ExtractionBuffer, written as its file, and the
// listing line finished with the unpacked size and the file name, or with
// the decompression error), and listing one that no table describes.
#include "layouts/compressed_record.h"

#include <cstring>

#include "lzh/lzh.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "output/records.h"
#include "runtime/runtime.h"

namespace {

// What the bytes the decoder did not deliver read as.
constexpr uint8_t UndecodedFill = 0xCC;

// Decodes a record whose header has been read.
bool UnpackStream(int32_t packedSize, int32_t unpackedSize, const uint8_t* stream, uint32_t available)
{
    // The ExtractionBuffer holds WorkBufferSize bytes: a record that claims
    // more (or a negative size) is refused before anything is written.
    if (unpackedSize < 0 || uint32_t(unpackedSize) > LargestUnpacked) return false;
    // The bytes the decoder did not deliver (all of them after a failure in
    // the first chunk) read as CCh; the delivered ones are written once.
    ReadyExtractionBuffer(uint32_t(unpackedSize));
    uint32_t delivered = 0;
    const bool ok = LzhDecodeCounted(stream, packedSize, available, ExtractionBuffer, unpackedSize, delivered,
                                     FailedChunk::Left);
    memset(ExtractionBuffer + delivered, UndecodedFill, uint32_t(unpackedSize) - delivered);
    return ok;
}

// Writes the module file and the end of the listing line, or the error.
void FinishExtraction(const ModuleFileName& name, bool ok, int32_t unpackedSize)
{
    if (!ok) {
        WriteDecompressError();
        FlushOutput();
        return;
    }
    WriteStoredModule(name, ByteSpan{ExtractionBuffer, uint32_t(unpackedSize)}, "");
    FlushOutput();
}

}  // namespace

bool IsPlausibleRecord(int32_t packedSize, int32_t unpackedSize)
{
    if (packedSize == AmibSignature) return true;
    return packedSize > 0x100 && packedSize < 0xE000 && unpackedSize > 0x100 &&
           unpackedSize < 0x11000;
}

bool IsPlausibleRecordAt(int64_t address)
{
    return IsPlausibleRecord(RecordPackedSize(address), RecordUnpackedSize(address));
}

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

void ListCompressedRecord(int64_t address)
{
    WriteModuleColumns(uint32_t(address), uint32_t(RecordPackedSize(address)), UnknownTarget, UnknownType, true);
    ExtractModule(AddressFileName(uint32_t(address), true, ".dec", address), SpanOfImage(address, ToImageEnd));
    EndModuleLine();
}

bool ProbeRecordAt(int64_t address, uint32_t unpackedSize, uint32_t& streamLength, uint32_t& decoded)
{
    decoded = 0;
    const uint32_t packed = uint32_t(RecordPackedSize(address));
    const int64_t stream = address + RecordHeaderSize;
    for (const uint32_t length : {packed, packed - RecordHeaderSize}) {
        // The second reading of a size below 8 wraps round: no length.
        if (length == 0 || length > packed || !ImageContains(stream, length)) continue;
        const ImageSpan bytes = SpanOfImage(stream, length);
        uint32_t written = 0;
        const bool taken = ProbeLh5Record(bytes.bytes, bytes.length, ExtractionBuffer, unpackedSize, written);
        decoded += written;
        if (!taken) continue;
        streamLength = length;
        return true;
    }
    return false;
}
