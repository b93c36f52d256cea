// The sample images of the signature scan, the segment table, the IBM ROM
// tables and the flash module table (plain half-swapped image and a set of
// flash part files).
#include "samples_more.h"

#include <string>

#include "support/image_builder.h"
#include "support/lh5_encoder.h"

namespace {

// An option ROM of `blocks` 512-byte units of code-like bytes.
Bytes CodeOptionRom(uint8_t blocks, uint32_t seed)
{
    return OptionRom(CodeLikeData(size_t(blocks) * 512, seed), blocks);
}

// ---- flash module table ---------------------------------------------------

// The image in its proper order: the table pointer at FE000h, the table at
// E8000h (flat FFFE8000h), stored and compressed modules around it.
ImageBuilder FlashTableImage()
{
    ImageBuilder image(0x20000);
    const Bytes runtime = Lh5Encode(CodeLikeData(0x6000, 301));
    const Bytes setup = MakeCompressedRecord(TextLikeData(0x3000, 302), false);
    const Bytes boot = CodeLikeData(0x1000, 303);
    image.Put(0xE0000, runtime);
    image.Put(0xE4000, setup);
    image.Put(0xF0000, boot);
    image.Put(0xF8000, TextLikeData(0x400, 304));

    const FlashEntry entries[] = {
        {0x0001, 0xFFFF0000, 0x1000, 0x1000, 0x000F0000},  // stored
        {0x0002, 0xFFFE0000, uint32_t(runtime.size()), 0x6000, 0x000F8000},  // compressed
        {0x0008, 0xFFFFFFFF, 0x0400, 0x0400, 0x00000000},  // empty: skipped
        {0x0003, 0xFFFE4000, 0x1000, 0, 0x00000000},  // sizes in a header in the data
        {0x0004, 0xFFFF8000, 0x0400, 0x0400, 0x000E8000},  // stored
    };
    image.PutFlashTable(0xE8000, {std::begin(entries), std::end(entries)});  // closed by size 0
    image.PutU32(0xFE000, 0xFFFE8000);
    image.PutResetJump("11/05/99");
    return image;
}

}  // namespace

SampleBytes BuildScanSample()
{
    ImageBuilder image(0x18000);  // E8000h-FFFFFh
    image.Put(0xE8000, CodeOptionRom(0x10, 201));  // 8 KiB
    image.Put(0xEA000, CodeOptionRom(0x04, 202));  // 2 KiB
    // Blank bytes from EA800h, then the first record.
    const Bytes first = MakeCompressedRecord(CodeLikeData(0x5000, 206), true);
    const Bytes second = MakeCompressedRecord(TextLikeData(0x3000, 204), true);
    const Bytes third = MakeCompressedRecord(CodeLikeData(0x4000, 205), true);
    uint32_t at = 0xEA840;
    image.Put(at, first);
    at += U32At(first, 0);
    image.Put(at, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});  // trailer
    at += 8;
    image.Put(at, second);
    at += U32At(second, 0);
    image.PutText(at, "AMIB");
    image.PutU32(at + 4, 0);
    image.PutText(at + 8, "SAMPLE01");
    at += 16;
    image.Put(at, third);
    image.PutResetJump("03/14/96");
    return image.bytes;
}

SampleBytes BuildSegmentTableSample()
{
    ImageBuilder image(0x20000);
    image.PutText(0xE0000, "AMIBIOSC0628SMPL");
    struct Entry {
        uint8_t type;
        uint8_t page;
        uint16_t offset;
    };
    const Entry entries[] = {
        {0x00, 0x00, 0x4000},  // runtime part at F000:0000
        {0x02, 0x80, 0x8000},  // found in segment F000h, placed at F000:8000
        {0x03, 0x00, 0x2000},  // the BIOS's own "AMIBIOS" text
        {0x44, 0x10, 0x1000},  // extracted, not placed
        {0x02, 0xC0, 0xA000},  // placed at F000:C000
    };
    image.PutU16(0xE0010, uint16_t(sizeof entries / sizeof entries[0]));
    for (size_t i = 0; i < sizeof entries / sizeof entries[0]; ++i) {
        const uint32_t at = 0xE0012 + 4 * uint32_t(i);
        image.PutU8(at, entries[i].type);
        image.PutU8(at + 1, entries[i].page);
        image.PutU16(at + 2, entries[i].offset);
    }
    image.Put(0xE1000, MakeCompressedRecord(TextLikeData(0x1800, 401), true));
    image.PutText(0xE2000, "AMIBIOS 0628SMPL");
    image.Put(0xE4000, MakeCompressedRecord(CodeLikeData(0x6000, 402), true));
    image.Put(0xEA000, MakeCompressedRecord(CodeLikeData(0x3000, 403), true));
    image.Put(0xF1000, MakeCompressedRecord(CodeLikeData(0x2000, 404), true));
    image.Put(0xF8000, MakeCompressedRecord(CodeLikeData(0x4000, 405), true));
    image.PutResetJump("06/28/95");
    return image.bytes;
}

SampleBytes BuildIbmRomSample()
{
    ImageBuilder image(0x40000);  // C0000h-FFFFFh
    auto entry = [&](uint32_t at, uint16_t offset, uint16_t segment, uint32_t length) {
        image.PutU16(at, offset);
        image.PutU16(at + 2, segment);
        image.PutU32(at + 4, length);
    };
    // C0000h: a table of 20h bytes ended by a blank entry; its stored module
    // fills the start of D0000h, so the next table is looked for at E0000h.
    const Bytes low = MakeCompressedRecord(CodeLikeData(0x3000, 501), true);
    entry(0xC0000, 0x20, 0xE000, uint32_t(low.size()));
    entry(0xC0008, 0x00, 0xF000, 0x4000);
    entry(0xC0010, 0, 0, 0);
    image.Put(0xC0020, low);
    image.Put(0xD0000, CodeOptionRom(0x20, 502));
    // E0000h: a table of 10h bytes whose second slot holds a date text.
    const Bytes high = MakeCompressedRecord(CodeLikeData(0x5000, 503), true);
    entry(0xE0000, 0x10, 0xE000, uint32_t(high.size()));
    image.PutText(0xE0008, "IBM 1999");
    image.Put(0xE0010, high);
    // F0000h: no table.
    image.Put(0xF0000, {0xE9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    image.PutText(0xFE008, "COPR. IBM 1981");
    image.PutResetJump("09/01/99");
    return image.bytes;
}

SampleBytes BuildSwappedFlashSample()
{
    return FlashTableImage().HalvesSwapped();
}

namespace {

// A part of the flash image's set: `count` bytes of the table image from
// `from` on, behind a header.
Bytes FlashSetPart(uint32_t chainSize, const std::string& title, uint32_t partOffset,
                   uint8_t lastPartFlag, const std::string& nextName, uint32_t from, uint32_t count)
{
    FlashPart part;
    part.chainSize = chainSize;
    part.title = title;
    part.partOffset = partOffset;
    part.lastPartFlag = lastPartFlag;
    part.nextName = nextName;
    part.data = FlashTableImage().Slice(from, count);
    return FlashPartFile(part);
}

}  // namespace

SampleBytes BuildFlashBootPart()
{
    return FlashSetPart(0x2000, "Boot Block", 0, 0xFF, "", 0xFE000, 0x2000);
}

SampleBytes BuildFlashBioPart()
{
    return FlashSetPart(0x1E000, "BIOS", 0, 0x00, "flash.BI1", 0xE0000, 0x10000);
}

SampleBytes BuildFlashBi1Part()
{
    return FlashSetPart(0x1E000, "BIOS", 0x10000, 0xFF, "", 0xF0000, 0xE000);
}
