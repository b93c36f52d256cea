// Telling a compressed record by its two sizes, and listing one that no
// table describes.
#include "layouts/compressed_record.h"

#include "lzh/lzh.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "runtime/runtime.h"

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

void ListCompressedRecord(int64_t address)
{
    WriteFilePos(uint32_t(address), uint32_t(RecordPackedSize(address)));
    WriteUnknownColumns();
    WriteText("-> ");
    FlushOutput();

    ExtractModule(AddressFileName(uint32_t(address), true, ".dec", address), SpanOfImage(address, ToImageEnd));
    WriteLineEnd();
}
