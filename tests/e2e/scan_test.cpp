// End-to-end runs of the signature scan, the walker for images without any
// module table: option ROMs at the load base, the blank skip, the first
// record test, and the scan for compressed records with its steps over
// "AMIB" blocks, trailers, blank filler and other filler.
#include "support/image_case.h"

using namespace e2e;

namespace {

Bytes TextOptionRom(uint8_t sizeByte, size_t length, uint32_t seed)
{
    return OptionRom(TextLikeData(length, seed), sizeByte);
}

// The fixtures rely on records the scan accepts and whose first byte is not
// blank (so that the blank skip stops on it).
Packed Record(const Bytes& data)
{
    Packed module = Pack(data);
    const uint32_t packed = module.packedSize();
    EXPECT_TRUE(packed > 0x100 && packed < 0xE000) << "fixture record not plausible";
    EXPECT_TRUE(module.record[0] != 0x00 && module.record[0] != 0xFF) << "fixture record starts blank";
    return module;
}

// A record the scan finds at `address`: its line and its file.
ImageCase& Found(ImageCase& c, uint32_t address, const Packed& module)
{
    return c.Put(address, module.record).Positioned(address, module.packedSize(), module.data);
}

// Two option ROMs, blank bytes, then three records: the second behind an
// 8-byte trailer, the third behind an "AMIB" block. Behind the third the
// search crosses blank filler in 16-byte steps up to other filler at F0000h,
// which gives up the rest of that 64 KiB block: the record at F0100h is
// never reached.
ImageCase OptionRomsAndRecords()
{
    ImageCase c(0x18000);  // E8000h-FFFFFh
    const Bytes rom1 = TextOptionRom(0x04, 0x800, 1);
    const Bytes rom2 = TextOptionRom(0x02, 0x400, 2);
    c.Put(0xE8000, rom1).Put(0xE8800, rom2).File("000E8000.dec", rom1).File("000E8800.dec", rom2);
    c.Lines(OptionRomLine(0xE8000, 0x800, 0x800) + OptionRomLine(0xE8800, 0x400, 0x400) + TableHeaderEn);

    const Packed first = Record(CodeLikeData(0x3000, 11));
    const Packed second = Record(CodeLikeData(0x2000, 12));
    const Packed third = Record(RandomData(0x800, 13));
    const Packed missed = Record(CodeLikeData(0x1000, 14));

    const uint32_t x1 = 0xE8C23;  // blank bytes from E8C00h on
    Found(c, x1, first);
    const uint32_t trailer = x1 + first.packedSize();
    c.Put(trailer, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    const uint32_t x2 = trailer + 8;
    Found(c, x2, second);
    const uint32_t amib = x2 + second.packedSize();
    c.PutText(amib, "AMIB").PutU32(amib + 4, 0);  // a zero top byte: no trailer step here
    c.PutText(amib + 8, "BLOCK-16");
    const uint32_t x3 = amib + 16;
    Found(c, x3, third);
    EXPECT_LT(x3 + third.packedSize() + 8, 0xF0000u);
    return c.PutText(0xF0000, "filler, not blank").Put(0xF0100, missed.record);
}

// A load base on a 64 KiB boundary with a blank first byte: the first 4 KiB
// are skipped although they hold a record, then blank bytes. The record
// found there ends at the scan limit, which ends the run after its line.
ImageCase FirstFourKiBSkipped()
{
    ImageCase c(0x10000);  // F0000h-FFFFFh
    c.PutU8(0xF0000, 0x00).Put(0xF0100, Record(RandomData(0x400, 21)).record).Lines(TableHeaderEn);
    const Packed last = Record(CodeLikeData(0x1800, 22));
    return Found(c, 0xFFFEF - last.packedSize(), last);
}

// A size byte of 0 ends the option ROM stage without a line; the first
// record then stands 16 bytes further on and is taken from there.
ImageCase ZeroSizeOptionRom()
{
    ImageCase c(0x18000);
    c.Put(0xE8000, {0x55, 0xAA, 0x00}).Lines(TableHeaderEn);
    return Found(c, 0xE8010, Record(CodeLikeData(0x2000, 51)));
}

// An option ROM that claims 12000h bytes in a 64 KiB image is written as far
// as the image goes; behind it everything reads as blank.
ImageCase OptionRomPastImageEnd()
{
    ImageCase c(0x10000);
    c.Put(0xF0000, TextOptionRom(0x90, 0x200, 61));
    return c.File("000F0000.dec", c.image.bytes).Lines(OptionRomLine(0xF0000, 0x12000, 0x10000)).NotABios();
}

// A record that fails to decompress is marked on its line; the scan goes on
// behind it, at the record's address plus its packed size.
ImageCase DecompressErrorGoesOn()
{
    const Broken broken = BrokenRecord({}, 0x2000, 0x300);
    ImageCase c(0x18000);
    c.Put(0xE8000, broken.record);
    c.Lines(TableHeaderEn + ":000E8000  " + Hex(broken.packedSize(), 5) + UnknownColumns + "-> " + DecompressErrorEn + "\r\n");
    return Found(c, 0xE8000 + broken.packedSize(), Record(CodeLikeData(0x2000, 71)));
}

const E2eCase ScanCases[] = {
    {"OptionRomsAndRecords", OptionRomsAndRecords},
    {"FirstFourKiBSkipped", FirstFourKiBSkipped},
    // The same skip with nothing behind it: the only record lies in the
    // skipped 4 KiB, so the image is not recognised.
    {"RecordOnlyInSkippedFourKiB",
     [] { return ImageCase(0x10000).PutU8(0xF0000, 0xFF).Put(0xF0010, Record(RandomData(0x400, 31)).record).NotABios(); }},
    // An option ROM and no record at all: the option ROM stays written.
    {"OptionRomWithoutRecords",
     [] {
         const Bytes rom = TextOptionRom(0x08, 0x1000, 41);
         return ImageCase(0x10000)
             .Put(0xF0000, rom)
             .File("000F0000.dec", rom)
             .Lines(OptionRomLine(0xF0000, 0x1000, 0x1000))
             .NotABios();
     }},
    {"ZeroSizeOptionRom", ZeroSizeOptionRom},
    {"OptionRomPastImageEnd", OptionRomPastImageEnd},
    {"DecompressErrorGoesOn", DecompressErrorGoesOn},
};

E2E_CASE_TABLE(Cases, SignatureScan, ListsAndWrites, ::testing::ValuesIn(ScanCases));

}  // namespace
