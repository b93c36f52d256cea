// The flash module table, and the half swap of 128 KiB images that are
// stored with their two 64 KiB halves in the wrong order.
//
// A 32-bit flat pointer at FE000h leads to the table. Flat addresses
// FFF00000h-FFFFFFFFh are the top 1 MiB of the 4 GiB space, image address =
// flat address - FFF00000h. Entries of 24 bytes follow one another:
//   +2   type           shown as "T=" and 4 hex digits
//   +4   address        flat address of the module data; FFFFFFFFh: empty
//   +8   size           bytes stored; 0 or FFFFFFFFh ends the table
//   +12  unpacked size  0: the data begin with an 8-byte record header
//                       (packed size, unpacked size); equal to size: stored;
//                       else compressed
//   +16  target         shown in the Target column
#include <cstdint>

#include "image/image.h"
#include "layouts/compressed_record.h"
#include "layouts/layout_table.h"
#include "messages/messages.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "output/records.h"
#include "runtime/records.h"
#include "runtime/runtime.h"

namespace {

constexpr int64_t TablePointer = 0xFE000;
// The two 64 KiB halves of a 128 KiB image, and where its start-up jump
// belongs.
constexpr int64_t HalfSize = 0x10000;
constexpr int64_t LowerHalf = 0xE0000;
constexpr int64_t UpperHalf = 0xF0000;
constexpr int64_t ResetVector = 0xFFFF0;
constexpr int32_t EntrySize = 24;

// The table lies in the image's top 128 KiB, below the boot block's 8 KiB:
// flat FFFE0000h up to, not including, FFFFE000h.
bool IsTablePointer(int32_t pointer) { return pointer >= -0x20000 && pointer < -0x2000; }

// True for a single 128 KiB file stored with its halves swapped: its
// start-up jump (JMP F000:E05B, which belongs at FFFF0h) and its table
// pointer stand 64 KiB too low.
bool HalvesAreSwapped()
{
    static constexpr uint8_t ResetJump[] = {0xEA, 0x5B, 0xE0, 0x00, 0xF0};
    if (LoadedFromParts || InputSize != 2 * HalfSize) return false;
    for (int k = 0; k < 5; ++k)
        if (ReadU8(ResetVector - HalfSize + k) != ResetJump[k]) return false;
    return IsTablePointer(ReadS32(TablePointer - HalfSize));
}

// The "swapped" record: the two ranges of the image that were exchanged
// after loading, so that a reader of the records knows which bytes of the
// file stand at an image address.
void RecordSwap(int64_t first, int64_t second, int64_t count)
{
    if (!RecordsWanted()) return;
    RecordLine line = StartRecord("swapped");
    AddRecordHex(line, uint32_t(first), 5);
    AddRecordHex(line, uint32_t(second), 5);
    AddRecordHex(line, uint32_t(count));
    WriteRecord(line);
}

// Puts the two halves of the image back in their order; the table pointer
// then stands at FE000h. The image stays so for the rest of the run.
void SwapHalvesBack()
{
    SwapImageRanges(LowerHalf, UpperHalf, HalfSize);
    RecordSwap(LowerHalf, UpperHalf, HalfSize);
}

struct FlashTableEntry {
    uint16_t type;
    uint32_t address;
    uint32_t size;
    uint32_t unpackedSize;
    uint32_t target;
};

FlashTableEntry ReadEntry(int64_t address)
{
    return FlashTableEntry{ReadU16(address + 2), ReadU32(address + 4), ReadU32(address + 8),
                           ReadU32(address + 12), ReadU32(address + 16)};
}

// The table is trusted no further than the image and the StagingBuffer: the
// data of an entry must lie in the top 1 MiB of the flat space and inside
// the image, and a compressed module's record must fit the StagingBuffer.
bool DataFitImage(const FlashTableEntry& entry, bool stored)
{
    const int64_t address = entry.address;
    if (address < PhysicalBase) return false;
    const int64_t count = stored ? entry.unpackedSize : entry.size;
    if (!ImageContains(address - PhysicalBase, count)) return false;
    return stored || count + RecordHeaderSize <= WorkBufferSize;
}

void StoreU32(uint8_t* destination, uint32_t value)
{
    for (int k = 0; k < 4; ++k) destination[k] = uint8_t(value >> (8 * k));
}

}  // namespace

bool RecogniseFlashTable(VersionRecord&)
{
    // Only a flash image has the table: one loaded from part files, or a
    // single file whose halves are swapped, which is put right here, before
    // its table is read.
    const bool swapped = HalvesAreSwapped();
    if (swapped) SwapHalvesBack();
    if (!LoadedFromParts && !swapped) return false;
    return IsTablePointer(ReadS32(TablePointer));
}

int WalkFlashTable(const VersionRecord&)
{
    const int32_t pointer = ReadS32(TablePointer);
    WriteMessage(MsgTableHeader);
    WriteLineEnd();

    // Entries past the image end read as zero, which ends the table.
    for (int64_t t = uint32_t(pointer);; t += EntrySize) {
        FlashTableEntry entry = ReadEntry(t - PhysicalBase);
        if (entry.size == 0 || entry.size == 0xFFFFFFFF) return 0;
        if (entry.address == 0xFFFFFFFF) continue;
        if (entry.unpackedSize == 0) {
            const int64_t header = entry.address & 0xFFFFF;
            entry.size = uint32_t(RecordPackedSize(header));
            entry.unpackedSize = uint32_t(RecordUnpackedSize(header));
            entry.address += RecordHeaderSize;
        }
        const bool stored = entry.size == entry.unpackedSize;
        // An entry whose data do not fit ends the walk, as the end of the
        // table does; what follows it cannot be trusted either.
        if (!DataFitImage(entry, stored)) return 0;

        Text target = TextOf(":");
        AppendText(target, TextView(HexStr(entry.target, 8)));
        Text type = TextOf("T=");
        AppendText(type, TextView(HexStr(entry.type, 4)));
        WriteFilePos(entry.address, entry.size);
        WriteText("  ");
        WriteText(TextView(target));
        WriteText("  ");
        WriteText(TextView(type));
        WriteBlanks(17);
        FlushOutput();
        BeginModuleRecord(entry.address, entry.size, TextView(target), TextView(type), !stored);

        const int64_t data = int64_t(entry.address) - PhysicalBase;
        const ModuleFileName fileName = AddressFileName(entry.address, false, ".dec", data);
        if (stored) {
            WriteStoredModule(fileName, SpanOfImage(data, entry.unpackedSize), "");
        } else {
            // The record is assembled: both sizes, then the stored bytes.
            uint8_t* record = StageFromImage(data, int32_t(entry.size), RecordHeaderSize);
            StoreU32(record + RecordPackedSizeOffset, entry.size);
            StoreU32(record + RecordUnpackedSizeOffset, entry.unpackedSize);
            ExtractModule(fileName, ByteSpan{record, uint32_t(WorkBufferSize)});
        }
        EndModuleLine();
    }
}
