// Compressed modules of a linked-chain image that no chain header points
// to: one at the start of the boot block (F8000h or F0000h), and the
// recovery module, whose offset in segment F000h is known only from the
// code that loads it.
#include "layouts/boot_block.h"

#include <cstring>

#include "image/image.h"
#include "layouts/compressed_record.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "output/records.h"
#include "runtime/runtime.h"

namespace {

// The recovery loader in segment F000h:
//   66 33 F6        xor esi, esi
//   BE rr rr        mov si, <offset of the recovery record>
//   66 03 C6        add eax, esi
//   66 2E A3 xx xx  mov cs:[xxxx], eax
//   C3              ret
//   00 00 00 00
//   66 60           pushad
//   E8              call near ...
// Bytes marked free hold -1 here.
constexpr int RecoveryPatternLength = 22;
constexpr int16_t RecoveryPattern[RecoveryPatternLength] = {
    0x66, 0x33, 0xF6, 0xBE, -1,   -1,   0x66, 0x03, 0xC6, 0x66, 0x2E,
    0xA3, -1,   -1,   0xC3, 0x00, 0x00, 0x00, 0x00, 0x66, 0x60, 0xE8,
};
constexpr int32_t RecoverySearchFirst = 0xF0000;
constexpr int32_t RecoverySearchLast = 0xFFFE0;

static_assert(RecoverySearchLast + RecoveryPatternLength <= ImageSize, "the search stays inside the image");

bool RecoveryPatternAt(const uint8_t* bytes)
{
    for (int i = 0; i < RecoveryPatternLength; ++i) {
        if (RecoveryPattern[i] >= 0 && bytes[i] != uint8_t(RecoveryPattern[i])) return false;
    }
    return true;
}

// The first address from RecoverySearchFirst to RecoverySearchLast where the
// loader's bytes lie, or -1. The search reads the image in place: the
// pattern's first byte is looked for with memchr, the rest compared there.
int32_t FindRecoveryLoader()
{
    const int32_t positions = RecoverySearchLast - RecoverySearchFirst + 1;
    const ImageSpan area = SpanOfImage(RecoverySearchFirst, positions + RecoveryPatternLength - 1);
    const uint8_t* const first = area.bytes;
    const uint8_t* const last = first + positions - 1;
    for (const uint8_t* p = first; p <= last;) {
        const void* hit = memchr(p, RecoveryPattern[0], size_t(last - p) + 1);
        if (!hit) break;
        p = static_cast<const uint8_t*>(hit);
        if (RecoveryPatternAt(p)) return RecoverySearchFirst + int32_t(p - first);
        ++p;
    }
    return -1;
}

}  // namespace

void ProbeBootBlock(int32_t address)
{
    if (IsPlausibleRecordAt(address)) ListCompressedRecord(address);
}

void FindRecoveryModule()
{
    const int32_t found = FindRecoveryLoader();
    if (found < 0) return;

    int32_t record = RecoverySearchFirst + ReadU16(found + 4);
    WriteHex(uint32_t(record), 8);
    WriteText(":  ");
    WriteHex(uint32_t(RecordPackedSize(record)), 5);
    WriteBlanks(13);
    WriteText("recovery            -> ");
    FlushOutput();
    BeginModuleRecord(uint32_t(record), uint32_t(RecordPackedSize(record)), "", "recovery", true);

    // The record is read where it lies; bytes past FFFFFh read as zero.
    ExtractModule(FixedFileName("recovery.dec"), SpanOfImage(record, ToImageEnd));
    EndModuleLine();
}
