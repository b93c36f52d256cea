// The search for compressed records that no module line covers
// (unlisted_records.h).
//
// Every byte address is a candidate. A record is taken as the lh5 search
// of flash sets takes one: its two sizes plausible for a record
// (IsPlausibleRecord, the test the walkers use), its stream decoding
// strictly to exactly its unpacked size and ending where the packed size
// says, read as the bare stream length or as counting the 8 header bytes
// (ProbeLh5Record, which also takes the encoder's flush byte behind the
// stream's last bit). A record that overlaps a module line is listed,
// in part at least, and is not named; the search goes on behind any record
// it takes.
#include "layouts/unlisted_records.h"

#include "image/image.h"
#include "layouts/compressed_record.h"
#include "layouts/layout_table.h"
#include "output/records.h"
#include "runtime/records.h"
#include "runtime/runtime.h"

namespace {

struct FoundRecord {
    int64_t address;
    uint32_t packed;
    uint32_t unpacked;
    uint32_t extent;   // from the header's first byte to the last the packed size counts
};

// The record at `address`, its sizes plausible; counts what its probes
// decode into `decoded`.
bool RecordAt(int64_t address, FoundRecord& record, uint64_t& decoded)
{
    const int32_t packed = RecordPackedSize(address);
    const int32_t unpacked = RecordUnpackedSize(address);
    uint32_t length = 0;
    uint32_t written = 0;
    const bool taken = ProbeRecordAt(address, uint32_t(unpacked), length, written);
    decoded += written;
    if (!taken) return false;
    record = FoundRecord{address, uint32_t(packed), uint32_t(unpacked), uint32_t(RecordHeaderSize + length)};
    return true;
}

void WriteHiddenRecord(const FoundRecord& record)
{
    RecordLine line = StartRecord("hidden");
    AddRecordHex(line, uint32_t(record.address), 5);
    AddRecordHex(line, record.packed);
    AddRecordHex(line, record.unpacked);
    AddRecordHex(line, record.extent);
    WriteRecord(line);
}

}  // namespace

void RecordUnlistedRecords()
{
    if (!RecordsWanted() || !ListedModulesKept()) return;
    uint64_t decoded = 0;
    for (int64_t x = FirstSearchAddress(); x + RecordHeaderSize < ImageSize && decoded < MostUnlistedProbeBytes;) {
        // A header inside the bytes of a module line: the search goes on
        // behind them.
        const int64_t listedEnd = ListedModuleEnd(x, x + 1);
        if (listedEnd > x) {
            x = listedEnd;
            continue;
        }
        const int32_t packed = RecordPackedSize(x);
        // "AMIB" is plausible for the walkers, which step over its block;
        // it is no record.
        if (packed == AmibSignature || !IsPlausibleRecord(packed, RecordUnpackedSize(x))) {
            ++x;
            continue;
        }
        FoundRecord record{};
        if (!RecordAt(x, record, decoded)) {
            ++x;
            continue;
        }
        if (ListedModuleEnd(record.address, record.address + record.extent) < 0) WriteHiddenRecord(record);
        x += record.extent;
    }
}
