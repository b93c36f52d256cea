// End-to-end runs of the IBM ROM walker: the recognition test, compressed
// and stored modules, the three ways a table ends, the next table above the
// end mark, and the end of the walk at the top of the image.
#include "support/image_case.h"

using namespace e2e;

namespace {

const std::string Title = "IBM ROM (Thinkpad 770)..\r\n";

// An IBM ROM image of `size` bytes: the copyright text that recognises it,
// and the title line a walk begins with.
ImageCase IbmImage(uint32_t size, const std::string& title = Title)
{
    return ImageCase(size).PutText(0xFE008, "COPR. IBM 1981").Lines(title);
}

// A table entry: the module's offset, segment and length.
ImageCase& PutEntry(ImageCase& c, uint32_t at, uint16_t offset, uint16_t segment, uint32_t length)
{
    return c.PutU16(at, offset).PutU16(at + 2, segment).PutU32(at + 4, length);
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

// The line of a stored module and its file, the image's bytes where it lies.
ImageCase& Stored(ImageCase& c, uint32_t entry, uint16_t segment, uint32_t length, uint32_t module)
{
    return c.Lines(Head(entry, segment, 0, length) + "  none: " + Hex(length, 8) + "=>" + Hex(length, 8) + "  " +
                   Hex(module, 8) + ".dec\r\n")
        .File(Hex(module, 8) + ".dec", c.image.Slice(module, length));
}

// A compressed module at E0010h and a stored one at F0000h; the table ends
// when the walk reaches E0010h, and the next one would lie at 100000h.
ImageCase TwoModules()
{
    ImageCase c = IbmImage(0x20000);
    PutEntry(c, 0xE0000, 0x10, 0xE000, 0x300);
    PutEntry(c, 0xE0008, 0x00, 0xF000, 0x8000);
    const Packed module = Pack(CodeLikeData(0x1000, 1));
    c.Put(0xE0010, module.record).Put(0xF0000, TextLikeData(0x8000, 2));
    c.Lines(CompressedLine(0xE0000, 0xE000, 0x10, 0x300, 0xE0010, module)).File("000E0010.dec", module.data);
    return Stored(c, 0xE0008, 0xF000, 0x8000, 0xF0000);
}

// A walk from C0000h over three blocks: a table ended by a blank entry, whose
// modules reach into D0000h, so the next table is looked for at E0000h; there
// a date-like text ends the table, and in F0000h anything else does.
ImageCase ThreeTableEnds()
{
    ImageCase c = IbmImage(0x40000);
    PutEntry(c, 0xC0000, 0x20, 0xE000, 0x200);
    PutEntry(c, 0xC0008, 0x00, 0xF000, 0x100);
    PutEntry(c, 0xC0010, 0, 0, 0);
    const Packed low = Pack(RandomData(0x180, 3));
    c.Put(0xC0020, low.record).Put(0xD0000, TextLikeData(0x100, 4));
    PutEntry(c, 0xE0000, 0x10, 0xE000, 0x300);
    c.PutText(0xE0008, "ABCD1999");
    const Packed high = Pack(CodeLikeData(0x2000, 5));
    c.Put(0xE0010, high.record);

    c.Lines(CompressedLine(0xC0000, 0xE000, 0x20, 0x200, 0xC0020, low)).File("000C0020.dec", low.data);
    Stored(c, 0xC0008, 0xF000, 0x100, 0xD0000);
    return c.Lines("000C0010:.\r\n" + CompressedLine(0xE0000, 0xE000, 0x10, 0x300, 0xE0010, high) +
                   "000E0008:\"ABCD1999\"\r\n" + "000F0000:?\r\n")
        .File("000E0010.dec", high.data);
}

// A date-like text that holds control bytes (a terminal's title sequence,
// a C1 control) shows each of them as "?".
ImageCase DateTextWithControlBytes()
{
    ImageCase c = IbmImage(0x20000);
    PutEntry(c, 0xE0000, 0x00, 0xE000, 0x100).PutText(0xE0008, "\x1b]0;1\x07\x9b" "9");
    return Stored(c, 0xE0000, 0xE000, 0x100, 0xE0000).Lines("000E0008:\"?]0;1??9\"\r\n" "000F0000:?\r\n");
}

// Two entries, the first one stored: the walk ends after its line.
ImageCase StoredThenEnd(uint32_t firstLength, uint32_t secondLength)
{
    ImageCase c = IbmImage(0x20000);
    PutEntry(c, 0xE0000, 0x00, 0xE000, firstLength);
    PutEntry(c, 0xE0008, 0x00, 0xF000, secondLength);
    return Stored(c, 0xE0000, 0xE000, firstLength, 0xE0000);
}

// A compressed module that fails to decompress is marked; the walk goes on.
ImageCase BrokenModule()
{
    ImageCase c = IbmImage(0x20000);
    PutEntry(c, 0xE0000, 0x10, 0xE000, 0x400);
    PutEntry(c, 0xE0008, 0x00, 0xF000, 0x100);
    const Broken broken = BrokenRecord({}, 0x1000, 0x3F8);
    c.Put(0xE0010, broken.record);
    c.Lines(Head(0xE0000, 0xE000, 0x10, 0x400) + "  lzh5: " + Hex(broken.packedSize(), 8) + "->" + DecompressErrorEn + "\r\n");
    return Stored(c, 0xE0008, 0xF000, 0x100, 0xF0000);
}

// An image no layout takes after an IBM ROM entry that does not hold.
ImageCase NotAnIbmRom(uint32_t size, uint32_t entryAt, uint16_t offset, uint32_t length)
{
    ImageCase c = IbmImage(size, "");
    return PutEntry(c, entryAt, offset, 0xE000, length).NotABios();
}

const E2eCase IbmRomCases[] = {
    {"TwoModules", TwoModules},
    {"ThreeTableEnds", ThreeTableEnds},
    // A module that ends at FFFFFh sets the end mark to 100000h: the walk
    // ends before another entry address is printed.
    {"ModuleReachesImageEnd", [] { return StoredThenEnd(0x20000, 0x100); }},
    // A module that would run past FFFFFh ends the walk before its line; no
    // file is written for it.
    {"ModulePastImageEnd", [] { return StoredThenEnd(0x100, 0x18000); }},
    // A 64 KiB image cannot be an IBM ROM (its load base F0000h is no
    // multiple of 128 KiB); nor can one whose first table length is 18h.
    // Neither is anything else.
    {"SixtyFourKiBImage", [] { return NotAnIbmRom(0x10000, 0xF0000, 0x00, 0x100); }},
    {"OddTableLength", [] { return NotAnIbmRom(0x20000, 0xE0000, 0x18, 0x300); }},
    {"BrokenModule", BrokenModule},
    {"DateTextWithControlBytes", DateTextWithControlBytes},
};

E2E_CASE_TABLE(Cases, IbmRom, ListsAndWrites, ::testing::ValuesIn(IbmRomCases));

}  // namespace
