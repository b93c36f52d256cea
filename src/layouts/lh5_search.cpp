// lh5 modules of a flash image that no table lists: the last resort for an
// image loaded from flash part files, tried where nothing else was found.
//
// Two kinds are searched for, and listed in the order of their addresses:
// - compressed records (packed size, unpacked size, lh5 stream) at any byte
//   address from the load base on, the packed size being the bare stream
//   length or counting the 8 header bytes;
// - headerless lh5 streams in the data of each part, starting on the part
//   data's 4-byte boundaries, each ending with its last block.
// Neither has a mark of its own, so a record is taken only when its stream
// decodes strictly to exactly its unpacked size and ends in the last byte
// its packed size gives or the one before (a size that counts the
// encoder's final flush byte), and a stream only when it is plainly an encoder's
// (see ProbeLh5Stream). After a module the search goes on behind it.
#include <cstdint>

#include "image/image.h"
#include "image/load.h"
#include "layouts/compressed_record.h"
#include "layouts/layout_table.h"
#include "layouts/walk_bound.h"
#include "lzh/lzh.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "output/records.h"
#include "runtime/runtime.h"

namespace {

// Stream starts lie on 4-byte boundaries of a part's data.
constexpr int64_t StreamAlignment = 4;

struct FoundModule {
    int64_t address;     // the record's header, or the stream's first byte
    uint32_t shown;      // the listed length: a record's packed size, a stream's bytes
    uint32_t extent;     // bytes from the address to the module's end
    uint32_t unpacked;
    bool stream;         // a headerless stream, not a record
    bool found;
};

// The record at `address`, when its stream decodes into the
// ExtractionBuffer as a record found by search must.
bool RecordAt(int64_t address, FoundModule& module)
{
    const uint32_t packed = uint32_t(RecordPackedSize(address));
    const uint32_t unpacked = uint32_t(RecordUnpackedSize(address));
    if (unpacked == 0 || unpacked > LargestUnpacked) return false;
    uint32_t length = 0;
    uint32_t decoded = 0;
    const bool taken = ProbeRecordAt(address, unpacked, length, decoded);
    if (!TakeProbeBytes(decoded) || !taken) return false;
    module = FoundModule{address, packed, RecordHeaderSize + length, unpacked, false, true};
    return true;
}

// The first record at or after `from`. The sizes are looked at in place;
// only a plausible unpacked size leads to a decode.
FoundModule FindRecord(int64_t from)
{
    FoundModule module{};
    const ImageSpan rest = SpanOfImage(from, ToImageEnd);
    for (uint32_t i = 0; i + RecordHeaderSize < rest.length; ++i) {
        const uint32_t unpacked = LoadU32(rest.bytes + i + RecordUnpackedSizeOffset);
        if (unpacked == 0 || unpacked > LargestUnpacked) continue;
        if (RecordAt(from + i, module)) return module;
        if (ProbesExhausted()) break;
    }
    return FoundModule{};
}

// The stream at `address`, whose part's data end at `dataEnd`.
bool StreamAt(int64_t address, int64_t dataEnd, FoundModule& module)
{
    const ImageSpan bytes = SpanOfImage(address, dataEnd - address);
    Lh5StreamShape shape{};
    const bool taken = ProbeLh5Stream(bytes.bytes, bytes.length, ExtractionBuffer, WorkBufferSize, shape);
    if (!TakeProbeBytes(shape.decodedBytes) || !taken) return false;
    module = FoundModule{address, shape.consumedBytes, shape.consumedBytes, shape.outputBytes, true, true};
    return true;
}

// A part's first 4-byte boundary at or after `at` (its data's end when
// there is none).
int64_t FirstBoundary(const PlacedPart& part, int64_t at)
{
    if (at <= part.address) return part.address;
    return part.address + (at - part.address + StreamAlignment - 1) / StreamAlignment * StreamAlignment;
}

// The first stream at or after `from`, in address order over all parts.
// Each part keeps its own next boundary, so that every part's boundaries are
// probed whatever its neighbours (a part may begin a byte or two behind the
// last boundary of the part before it, or overlap it: a part placed at the
// prompt over another). The part whose next boundary is the lowest is
// scanned up to the lowest boundary of any other part, the cheap test of a
// block head first. Parts whose boundaries coincide are probed there once,
// with the data of the one that reaches furthest: the image holds one byte
// per address, whichever part it came from. Every address probed lies above
// the one before, so the search ends.
FoundModule FindStream(int64_t from)
{
    FoundModule module{};
    const int parts = PlacedPartCount();
    int64_t next[MostPlacedParts];
    for (int i = 0; i < parts; ++i) next[i] = FirstBoundary(PlacedPartAt(i), from);
    for (;;) {
        int chosen = -1;
        int64_t first = ImageSize;
        int64_t chosenEnd = 0;
        int64_t other = ImageSize;
        for (int i = 0; i < parts; ++i) {
            const PlacedPart part = PlacedPartAt(i);
            const int64_t end = part.address + part.length;
            if (next[i] >= end) continue;
            if (next[i] < first) {
                other = first;
                first = next[i];
                chosen = i;
                chosenEnd = end;
            } else if (next[i] == first) {
                if (end > chosenEnd) {
                    chosen = i;
                    chosenEnd = end;
                }
            } else if (next[i] < other) {
                other = next[i];
            }
        }
        if (chosen < 0) return FoundModule{};
        // other > first: at least the boundary `first` is probed.
        const int64_t scanEnd = other < chosenEnd ? other : chosenEnd;
        const ImageSpan data = SpanOfImage(first, chosenEnd - first);
        int64_t candidate = first;
        for (; candidate < scanEnd; candidate += StreamAlignment) {
            const uint32_t offset = uint32_t(candidate - first);
            if (!MayStartLh5Block(data.bytes + offset, data.length - offset)) continue;
            if (StreamAt(candidate, chosenEnd, module)) return module;
            if (ProbesExhausted()) return FoundModule{};
        }
        // Every part goes on above the last address probed; the parts that
        // shared the chosen part's boundaries share them up to there.
        const int64_t probed = candidate - StreamAlignment;
        for (int i = 0; i < parts; ++i)
            if (next[i] <= probed) next[i] = FirstBoundary(PlacedPartAt(i), probed + 1);
    }
}

// The first module of either kind at or after `from` (a record before a
// stream at the same address).
FoundModule FindModule(int64_t from, FoundModule& record, FoundModule& stream)
{
    if (record.found && record.address < from) record = FindRecord(from);
    if (stream.found && stream.address < from) stream = FindStream(from);
    if (record.found && (!stream.found || record.address <= stream.address)) return record;
    return stream;
}

// Decodes a module found before once more (the buffer may hold the other
// kind's by now), and lists and writes it.
void ListModule(const FoundModule& module)
{
    FoundModule again{};
    if (module.stream) {
        StreamAt(module.address, module.address + module.extent, again);
    } else {
        RecordAt(module.address, again);
    }
    WriteModuleColumns(uint32_t(module.address), module.shown, UnknownTarget, UnknownType, true);
    WriteStoredModule(AddressFileName(uint32_t(module.address), true, ".dec", module.address),
                      ByteSpan{ExtractionBuffer, module.unpacked}, "");
    EndModuleLine();
}

}  // namespace

// A search whose probes reach their bound says so: the image may hold more
// than it could look at. The walk searches again from the start with the
// probes' count at zero, and what it lists before the bound lies below
// every place it has not probed.
bool HoldsLh5Module(int64_t)
{
    if (!LoadedFromParts) return false;
    const int64_t from = FirstSearchAddress();
    return FindRecord(from).found || FindStream(from).found || ProbesExhausted();
}

int WalkLh5Modules(int64_t)
{
    const int64_t start = FirstSearchAddress();
    RestartProbeCount();
    FoundModule record = FindRecord(start);
    FoundModule stream = FindStream(start);
    for (int64_t from = start;;) {
        const FoundModule module = FindModule(from, record, stream);
        if (ProbesExhausted()) return EndAtBound();
        if (!module.found) return 0;
        if (!TakeFoundModule(module.unpacked)) return EndAtBound();
        ListModule(module);
        from = module.address + module.extent;
    }
}
