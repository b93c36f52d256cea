// The layout, module and message records of a run (output/records.h),
// gathered from the walkers' own values while a line is written and sent
// to the record file when the line is complete.
#include "output/records.h"

#include <algorithm>

#include "messages/messages.h"
#include "runtime/records.h"
#include "runtime/runtime.h"

namespace {

// The module line being written, when a record file is.
struct ModuleRecord {
    bool open;        // a line has begun and not yet ended
    uint32_t filePos;
    uint32_t length;
    Text target;
    Text type;
    bool packed;
    bool written;     // its file was written: unpacked and file hold
    uint32_t unpacked;
    Text file;
    bool mixed;
    bool failed;      // the decompression error
    Text reason;      // why nothing was written, when known
};

ModuleRecord PendingModule{};

// The image range of each module line listed in the run: far more lines
// than any layout lists (the walkers that search stop at 512 modules).
constexpr int MostListedModules = 4096;
// The 1 MiB model of the address space that the image addresses lie in.
constexpr int64_t AddressSpaceSize = 0x100000;
struct ListedRange {
    int64_t start;
    int64_t end;
};
struct ListedRanges {
    int count;
    bool overflowed;
    bool joined;      // sorted, overlapping ones joined: the form the overlap test searches
    ListedRange ranges[MostListedModules];
};
ListedRanges ListedModules{};

// Notes the image bytes a module line covers, cut at the image's end.
void NoteListedModule(uint32_t filePos, uint32_t length)
{
    if (ListedModules.count == MostListedModules) {
        ListedModules.overflowed = true;
        return;
    }
    const int64_t start = int64_t(filePos & (AddressSpaceSize - 1));
    int64_t end = start + int64_t(length);
    if (end > AddressSpaceSize) end = AddressSpaceSize;
    ListedModules.ranges[ListedModules.count++] = ListedRange{start, end};
    ListedModules.joined = false;
}

// Sorts the ranges by their start and joins those that overlap, so that
// the overlap test is one search.
void JoinListedModules()
{
    ListedRange* ranges = ListedModules.ranges;
    std::sort(ranges, ranges + ListedModules.count,
              [](const ListedRange& a, const ListedRange& b) { return a.start < b.start; });
    int joined = 0;
    for (int i = 0; i < ListedModules.count; ++i) {
        if (ranges[i].end <= ranges[i].start) continue;
        if (joined > 0 && ranges[i].start < ranges[joined - 1].end) {
            if (ranges[i].end > ranges[joined - 1].end) ranges[joined - 1].end = ranges[i].end;
        } else {
            ranges[joined++] = ranges[i];
        }
    }
    ListedModules.count = joined;
    ListedModules.joined = true;
}

// A column's text, or "-" for one the listing leaves blank.
std::string_view Shown(const Text& text)
{
    return text.length ? TextView(text) : std::string_view("-");
}

// What came of the module: the decompression error outweighs a placement
// into MIX.dec (which the module chain shows even then).
Text StatusOf(const ModuleRecord& module)
{
    if (module.failed) return TextOf("decompress-error");
    if (module.written) return TextOf(module.mixed ? "written+mix" : "written");
    Text status = TextOf("not-written");
    if (module.reason.length) {
        AppendChar(status, ' ');
        AppendText(status, TextView(module.reason));
    }
    return status;
}

}  // namespace

void RecordLayout(std::string_view name)
{
    if (!RecordsWanted()) return;
    RecordLine line = StartRecord("layout");
    AddRecordText(line, name);
    WriteRecord(line);
}

void RecordMessage(std::string_view text)
{
    if (!RecordsWanted()) return;
    RecordLine line = StartRecord("message");
    AddRecordText(line, text);
    WriteRecord(line);
}

void BeginModuleRecord(uint32_t filePos, uint32_t length, std::string_view target, std::string_view type,
                       bool packed)
{
    if (!RecordsWanted()) return;
    PendingModule = ModuleRecord{};
    PendingModule.open = true;
    PendingModule.filePos = filePos;
    PendingModule.length = length;
    PendingModule.target = TextOf(target);
    PendingModule.type = TextOf(type);
    PendingModule.packed = packed;
}

void NoteModuleWritten(uint32_t unpacked, std::string_view file)
{
    if (!PendingModule.open) return;
    PendingModule.written = true;
    PendingModule.unpacked = unpacked;
    PendingModule.file = TextOf(file);
}

void NoteModuleMixed()
{
    PendingModule.mixed = PendingModule.open;
}

void NoteModuleNotWritten(std::string_view reason)
{
    if (PendingModule.open) PendingModule.reason = TextOf(reason);
}

void WriteDecompressError()
{
    WriteMessage(MsgDecompressError);
    PendingModule.failed = PendingModule.open;
}

void EndModuleLine()
{
    WriteLineEnd();
    if (!PendingModule.open) return;
    const ModuleRecord& module = PendingModule;
    RecordLine line = StartRecord("module");
    AddRecordHex(line, module.filePos, 8);
    AddRecordHex(line, module.length);
    AddRecordText(line, Shown(module.target));
    AddRecordText(line, Shown(module.type));
    AddRecordText(line, module.packed ? "packed" : "stored");
    const bool written = module.written && !module.failed;
    if (written) {
        AddRecordHex(line, module.unpacked);
        AddRecordText(line, TextView(module.file));
    } else {
        AddRecordText(line, "-");
        AddRecordText(line, "-");
    }
    AddRecordText(line, TextView(StatusOf(module)));
    WriteRecord(line);
    NoteListedModule(module.filePos, module.length);
    PendingModule.open = false;
}

void ResetModuleRecord()
{
    PendingModule.open = false;
    ListedModules.count = 0;
    ListedModules.overflowed = false;
    ListedModules.joined = true;
}

int64_t ListedModuleEnd(int64_t start, int64_t end)
{
    if (!ListedModules.joined) JoinListedModules();
    // The first joined range that ends behind `start`.
    int low = 0, high = ListedModules.count;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (ListedModules.ranges[middle].end <= start) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < ListedModules.count && ListedModules.ranges[low].start < end) return ListedModules.ranges[low].end;
    return -1;
}

bool ListedModulesKept() { return !ListedModules.overflowed; }
