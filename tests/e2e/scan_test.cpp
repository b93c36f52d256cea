// End-to-end runs of the signature scan, the walker for images without any
// module table: option ROMs at the load base, the blank skip, the first
// record test, and the scan for compressed records with its steps over
// "AMIB" blocks, trailers, blank filler and other filler.
#include "support/e2e_harness.h"

using namespace e2e;

namespace {

std::string RName(uint32_t address) { return Cat("r", Hex(address, 8).substr(1), ".dec"); }

std::string RecordLine(uint32_t address, const Packed& module)
{
    return Cat(":", Hex(address, 8), "  ", Hex(module.packedSize(), 5), UnknownColumns, "-> ",
               Hex(uint32_t(module.data.size()), 8), "  ", RName(address), "\r\n");
}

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

// Two option ROMs, blank bytes, then three records: the second behind an
// 8-byte trailer, the third behind an "AMIB" block. Behind the third the
// search crosses blank filler in 16-byte steps up to other filler at F0000h,
// which gives up the rest of that 64 KiB block: the record at F0100h is
// never reached.
E2eRun OptionRomsAndRecords()
{
    ImageBuilder image(0x18000);  // E8000h-FFFFFh
    const Bytes rom1 = TextOptionRom(0x04, 0x800, 1);
    const Bytes rom2 = TextOptionRom(0x02, 0x400, 2);
    image.Put(0xE8000, rom1);
    image.Put(0xE8800, rom2);

    const Packed first = Record(CodeLikeData(0x3000, 11));
    const Packed second = Record(CodeLikeData(0x2000, 12));
    const Packed third = Record(RandomData(0x800, 13));
    const Packed missed = Record(CodeLikeData(0x1000, 14));

    const uint32_t x1 = 0xE8C23;  // blank bytes from E8C00h on
    image.Put(x1, first.record);
    const uint32_t trailer = x1 + first.packedSize();
    image.Put(trailer, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    const uint32_t x2 = trailer + 8;
    image.Put(x2, second.record);
    const uint32_t amib = x2 + second.packedSize();
    image.PutText(amib, "AMIB");
    image.PutU32(amib + 4, 0);  // a zero top byte: no trailer step here
    image.PutText(amib + 8, "BLOCK-16");
    const uint32_t x3 = amib + 16;
    image.Put(x3, third.record);
    EXPECT_LT(x3 + third.packedSize() + 8, 0xF0000u);
    image.PutText(0xF0000, "filler, not blank");
    image.Put(0xF0100, missed.record);

    return PlainImageRun(image.bytes, OptionRomLine(0xE8000, 0x800, 0x800) +
                             OptionRomLine(0xE8800, 0x400, 0x400) + TableHeaderEn + RecordLine(x1, first) +
                             RecordLine(x2, second) + RecordLine(x3, third), 0,
                         {{"000E8000.dec", rom1},
                             {"000E8800.dec", rom2},
                             {RName(x1), first.data},
                             {RName(x2), second.data},
                             {RName(x3), third.data}});
}

// A load base on a 64 KiB boundary with a blank first byte: the first 4 KiB
// are skipped although they hold a record, then blank bytes. The record
// found there ends at the scan limit, which ends the run after its line.
E2eRun FirstFourKiBSkipped()
{
    ImageBuilder image(0x10000);  // F0000h-FFFFFh
    image.PutU8(0xF0000, 0x00);
    image.Put(0xF0100, Record(RandomData(0x400, 21)).record);
    const Packed last = Record(CodeLikeData(0x1800, 22));
    const uint32_t x = 0xFFFEF - last.packedSize();
    image.Put(x, last.record);

    return PlainImageRun(image.bytes, TableHeaderEn + RecordLine(x, last), 0,
                         {{RName(x), last.data}});
}

// The same skip with nothing behind it: the only record lies in the skipped
// 4 KiB, so the image is not recognised.
E2eRun RecordOnlyInSkippedFourKiB()
{
    ImageBuilder image(0x10000);
    image.PutU8(0xF0000, 0xFF);
    image.Put(0xF0010, Record(RandomData(0x400, 31)).record);

    return PlainImageRun(image.bytes, NotABiosEn, 1);
}

// An option ROM and no record at all: the option ROM stays written.
E2eRun OptionRomWithoutRecords()
{
    ImageBuilder image(0x10000);
    const Bytes rom = TextOptionRom(0x08, 0x1000, 41);
    image.Put(0xF0000, rom);

    return PlainImageRun(image.bytes, OptionRomLine(0xF0000, 0x1000, 0x1000) + NotABiosEn, 1,
                         {{"000F0000.dec", rom}});
}

// A size byte of 0 ends the option ROM stage without a line; the first
// record then stands 16 bytes further on and is taken from there.
E2eRun ZeroSizeOptionRom()
{
    ImageBuilder image(0x18000);
    image.Put(0xE8000, {0x55, 0xAA, 0x00});
    const Packed module = Record(CodeLikeData(0x2000, 51));
    image.Put(0xE8010, module.record);

    return PlainImageRun(image.bytes, TableHeaderEn + RecordLine(0xE8010, module), 0,
                         {{RName(0xE8010), module.data}});
}

// An option ROM that claims 12000h bytes in a 64 KiB image is written as far
// as the image goes; behind it everything reads as blank.
E2eRun OptionRomPastImageEnd()
{
    ImageBuilder image(0x10000);
    image.Put(0xF0000, TextOptionRom(0x90, 0x200, 61));

    return PlainImageRun(image.bytes, OptionRomLine(0xF0000, 0x12000, 0x10000) + NotABiosEn, 1,
                         {{"000F0000.dec", image.bytes}});
}

// A record that fails to decompress is marked on its line; the scan goes on
// behind it, at the record's address plus its packed size.
E2eRun DecompressErrorGoesOn()
{
    ImageBuilder image(0x18000);
    const Broken broken = BrokenRecord({}, 0x2000, 0x300);
    const Packed next = Record(CodeLikeData(0x2000, 71));
    image.Put(0xE8000, broken.record);
    const uint32_t x = 0xE8000 + broken.packedSize();
    image.Put(x, next.record);

    return PlainImageRun(image.bytes, TableHeaderEn + ":000E8000  " + Hex(broken.packedSize(), 5) +
                             UnknownColumns + "-> " + DecompressErrorEn + "\r\n" + RecordLine(x, next), 0,
                         {{RName(x), next.data}});
}

E2E_CASE_TABLE(Cases, SignatureScan, ListsAndWrites, ::testing::Values(E2eCase{"OptionRomsAndRecords", OptionRomsAndRecords},
                                           E2eCase{"FirstFourKiBSkipped", FirstFourKiBSkipped},
                                           E2eCase{"RecordOnlyInSkippedFourKiB",
                                                      RecordOnlyInSkippedFourKiB},
                                           E2eCase{"OptionRomWithoutRecords",
                                                      OptionRomWithoutRecords},
                                           E2eCase{"ZeroSizeOptionRom", ZeroSizeOptionRom},
                                           E2eCase{"OptionRomPastImageEnd",
                                                      OptionRomPastImageEnd},
                                           E2eCase{"DecompressErrorGoesOn",
                                                      DecompressErrorGoesOn}));

}  // namespace
