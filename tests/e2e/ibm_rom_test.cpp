// End-to-end runs of the IBM ROM walker: the recognition test, compressed
// and stored modules, the three ways a table ends, the next table above the
// end mark, and the end of the walk at the top of the image.
#include "support/e2e_harness.h"

using namespace e2e;

namespace {

const std::string Title = "IBM ROM (Thinkpad 770)..\r\n";

void PutEntry(ImageBuilder& image, uint32_t at, uint16_t offset, uint16_t segment, uint32_t length)
{
    image.PutU16(at, offset);
    image.PutU16(at + 2, segment);
    image.PutU32(at + 4, length);
}

ImageBuilder IbmImage(uint32_t size)
{
    ImageBuilder image(size);
    image.PutText(0xFE008, "COPR. IBM 1981");
    return image;
}

std::string Head(uint32_t entry, uint16_t segment, uint16_t offset, uint32_t length)
{
    return Hex(entry, 8) + ":--> " + Hex(segment, 4) + ":" + Hex(offset, 4) + "," +
           Hex(length, 8);
}

std::string CompressedLine(uint32_t entry, uint16_t segment, uint16_t offset, uint32_t length,
                           uint32_t module, const Packed& packed)
{
    return Head(entry, segment, offset, length) + "  lzh5: " + Hex(packed.packedSize(), 8) + "->" +
           Hex(uint32_t(packed.data.size()), 8) + "  " + Hex(module, 8) + ".dec\r\n";
}

std::string StoredLine(uint32_t entry, uint16_t segment, uint32_t length, uint32_t module)
{
    return Head(entry, segment, 0, length) + "  none: " + Hex(length, 8) + "=>" + Hex(length, 8) +
           "  " + Hex(module, 8) + ".dec\r\n";
}

Bytes Slice(const ImageBuilder& image, uint32_t from, uint32_t count)
{
    const size_t start = from - image.base();
    return Bytes(image.bytes.begin() + start, image.bytes.begin() + start + count);
}

// A compressed module at E0010h and a stored one at F0000h; the table ends
// when the walk reaches E0010h, and the next one would lie at 100000h.
E2eRun TwoModules()
{
    ImageBuilder image = IbmImage(0x20000);
    PutEntry(image, 0xE0000, 0x10, 0xE000, 0x300);
    PutEntry(image, 0xE0008, 0x00, 0xF000, 0x8000);
    const Packed module = Pack(CodeLikeData(0x1000, 1));
    image.Put(0xE0010, module.record);
    image.Put(0xF0000, TextLikeData(0x8000, 2));

    return PlainImageRun(image.bytes, Title + CompressedLine(0xE0000, 0xE000, 0x10, 0x300, 0xE0010, module) +
                             StoredLine(0xE0008, 0xF000, 0x8000, 0xF0000), 0,
                         {{"000E0010.dec", module.data}, {"000F0000.dec", Slice(image, 0xF0000, 0x8000)}});
}

// A walk from C0000h over three blocks: a table ended by a blank entry, whose
// modules reach into D0000h, so the next table is looked for at E0000h; there
// a date-like text ends the table, and in F0000h anything else does.
E2eRun ThreeTableEnds()
{
    ImageBuilder image = IbmImage(0x40000);
    PutEntry(image, 0xC0000, 0x20, 0xE000, 0x200);
    PutEntry(image, 0xC0008, 0x00, 0xF000, 0x100);
    PutEntry(image, 0xC0010, 0, 0, 0);
    const Packed low = Pack(RandomData(0x180, 3));
    image.Put(0xC0020, low.record);
    image.Put(0xD0000, TextLikeData(0x100, 4));
    PutEntry(image, 0xE0000, 0x10, 0xE000, 0x300);
    image.PutText(0xE0008, "ABCD1999");
    const Packed high = Pack(CodeLikeData(0x2000, 5));
    image.Put(0xE0010, high.record);

    return PlainImageRun(image.bytes, Title + CompressedLine(0xC0000, 0xE000, 0x20, 0x200, 0xC0020, low) +
                             StoredLine(0xC0008, 0xF000, 0x100, 0xD0000) + "000C0010:.\r\n" +
                             CompressedLine(0xE0000, 0xE000, 0x10, 0x300, 0xE0010, high) +
                             "000E0008:\"ABCD1999\"\r\n" + "000F0000:?\r\n", 0,
                         {{"000C0020.dec", low.data},
                             {"000D0000.dec", Slice(image, 0xD0000, 0x100)},
                             {"000E0010.dec", high.data}});
}

// A date-like text that holds control bytes (a terminal's title sequence,
// a C1 control) shows each of them as "?".
E2eRun DateTextWithControlBytes()
{
    ImageBuilder image = IbmImage(0x20000);
    PutEntry(image, 0xE0000, 0x00, 0xE000, 0x100);
    image.PutText(0xE0008, "\x1b]0;1\x07\x9b" "9");

    return PlainImageRun(image.bytes, Title + StoredLine(0xE0000, 0xE000, 0x100, 0xE0000) + "000E0008:\"?]0;1??9\"\r\n" +
                             "000F0000:?\r\n", 0,
                         {{"000E0000.dec", Slice(image, 0xE0000, 0x100)}});
}

// A module that ends at FFFFFh sets the end mark to 100000h: the walk ends
// before another entry address is printed.
E2eRun ModuleReachesImageEnd()
{
    ImageBuilder image = IbmImage(0x20000);
    PutEntry(image, 0xE0000, 0x00, 0xE000, 0x20000);
    PutEntry(image, 0xE0008, 0x00, 0xF000, 0x100);

    return PlainImageRun(image.bytes, Title + StoredLine(0xE0000, 0xE000, 0x20000, 0xE0000), 0,
                         {{"000E0000.dec", image.bytes}});
}

// A module that would run past FFFFFh ends the walk before its line; no file
// is written for it.
E2eRun ModulePastImageEnd()
{
    ImageBuilder image = IbmImage(0x20000);
    PutEntry(image, 0xE0000, 0x00, 0xE000, 0x100);
    PutEntry(image, 0xE0008, 0x00, 0xF000, 0x18000);

    return PlainImageRun(image.bytes, Title + StoredLine(0xE0000, 0xE000, 0x100, 0xE0000), 0,
                         {{"000E0000.dec", Slice(image, 0xE0000, 0x100)}});
}

// A 64 KiB image cannot be an IBM ROM (its load base F0000h is no multiple
// of 128 KiB); nor can one whose first table length is 18h. Neither is
// anything else.
E2eRun SixtyFourKiBImage()
{
    ImageBuilder image = IbmImage(0x10000);
    PutEntry(image, 0xF0000, 0x00, 0xE000, 0x100);

    return PlainImageRun(image.bytes, NotABiosEn, 1);
}

E2eRun OddTableLength()
{
    ImageBuilder image = IbmImage(0x20000);
    PutEntry(image, 0xE0000, 0x18, 0xE000, 0x300);

    return PlainImageRun(image.bytes, NotABiosEn, 1);
}

// A compressed module that fails to decompress is marked; the walk goes on.
E2eRun BrokenModule()
{
    ImageBuilder image = IbmImage(0x20000);
    PutEntry(image, 0xE0000, 0x10, 0xE000, 0x400);
    PutEntry(image, 0xE0008, 0x00, 0xF000, 0x100);
    const Broken broken = BrokenRecord({}, 0x1000, 0x3F8);
    image.Put(0xE0010, broken.record);

    return PlainImageRun(image.bytes, Title + Head(0xE0000, 0xE000, 0x10, 0x400) + "  lzh5: " +
                             Hex(broken.packedSize(), 8) + "->" + DecompressErrorEn + "\r\n" +
                             StoredLine(0xE0008, 0xF000, 0x100, 0xF0000), 0,
                         {{"000F0000.dec", Slice(image, 0xF0000, 0x100)}});
}

E2E_CASE_TABLE(Cases, IbmRom, ListsAndWrites, ::testing::Values(E2eCase{"TwoModules", TwoModules},
                                           E2eCase{"ThreeTableEnds", ThreeTableEnds},
                                           E2eCase{"ModuleReachesImageEnd",
                                                      ModuleReachesImageEnd},
                                           E2eCase{"ModulePastImageEnd", ModulePastImageEnd},
                                           E2eCase{"SixtyFourKiBImage", SixtyFourKiBImage},
                                           E2eCase{"OddTableLength", OddTableLength},
                                           E2eCase{"BrokenModule", BrokenModule},
                                           E2eCase{"DateTextWithControlBytes", DateTextWithControlBytes}));

}  // namespace
