// End-to-end runs of the flash module table: reached through the half swap
// of a 128 KiB file or from a flash image assembled from part files; stored
// and compressed modules, records whose header stands in the data, empty
// entries, the end of the table and entries the image cannot hold.
#include "support/image_case.h"

using namespace e2e;

namespace {

const std::string Blanks17(17, ' ');

// A 128 KiB image in its proper order: the start-up jump at FFFF0h, the
// table pointer at FE000h and the table at E8000h (flat FFFE8000h), ended by
// an entry of size 0. Every other byte FFh. The listing begins with the
// table header, where the table is walked.
ImageCase TableImage(const std::vector<FlashEntry>& entries, const std::string& header = TableHeaderEn)
{
    ImageCase c;
    c.image.PutResetJump();
    c.PutU32(0xFE000, 0xFFFE8000);
    c.image.PutFlashTable(0xE8000, entries);
    return c.Lines(header);
}

std::string ModuleLine(uint32_t address, uint32_t size, uint32_t target, uint16_t type,
                       uint32_t unpacked, const std::string& file = "")
{
    return ":" + Hex(address, 8) + "  " + Hex(size, 5) + "  :" + Hex(target, 8) + "  T=" +
           Hex(type, 4) + Blanks17 + Hex(unpacked, 8) + "  " +
           (file.empty() ? Hex(address, 8) + ".dec" : file) + "\r\n";
}

// The line of a module that stands as it is in the image at FFFE2000h
// (E2000h), its file a slice of the image.
ImageCase& StoredAtE2000(ImageCase& c, uint32_t size, uint16_t type, uint32_t target, const std::string& file = "")
{
    return c.Lines(ModuleLine(0xFFFE2000, size, target, type, size, file))
        .File(file.empty() ? "FFFE2000.dec" : file, c.image.Slice(0xE2000, size));
}

// The image of the main cases: a stored module of 8000h bytes, an empty
// entry, a compressed module whose entry gives both sizes, and one whose
// sizes stand in a record header in its data. Sizes are bare stream lengths.
ImageCase MainImage()
{
    const Bytes stored = TextLikeData(0x8000, 1);
    const Packed second = Pack(CodeLikeData(0x2800, 2), false);
    const Packed third = Pack(CodeLikeData(0x1C00, 3), false);
    const uint32_t secondSize = uint32_t(second.stream().size());
    const uint32_t thirdSize = third.packedSize();
    EXPECT_EQ(thirdSize, third.stream().size());
    EXPECT_LT(0xE1000 + secondSize, 0xE4000u);
    EXPECT_LT(0xE4000 + third.record.size(), 0xE8000u);
    return TableImage({{0x0001, 0xFFFF0000, 0x8000, 0x8000, 0x000F0000},
                       {0x0007, 0xFFFFFFFF, 0x1234, 0x1234, 0x00000000},
                       {0x0002, 0xFFFE1000, secondSize, uint32_t(second.data.size()), 0x00180000},
                       {0x0003, 0xFFFE4000, 0x5555, 0, 0x00000000}})
        .Put(0xF0000, stored)
        .Put(0xE1000, second.stream())
        .Put(0xE4000, third.record)
        .Lines(ModuleLine(0xFFFF0000, 0x8000, 0x000F0000, 0x0001, 0x8000) +
               ModuleLine(0xFFFE1000, secondSize, 0x00180000, 0x0002, uint32_t(second.data.size())) +
               ModuleLine(0xFFFE4008, thirdSize, 0x00000000, 0x0003, uint32_t(third.data.size())))
        .File("FFFF0000.dec", stored)
        .File("FFFE1000.dec", second.data)
        .File("FFFE4008.dec", third.data);
}

// A flash image of three part files: the boot block part (FE000h-FFFFFh,
// holding the table pointer) is followed by the ".BIO" file named after the
// first file, whose chain of two parts fills E0000h-FDFFFh. Standard input
// is at its end, so every proposed address is taken.
E2eRun FlashPartFiles()
{
    const ImageCase main = MainImage();
    FlashPart boot;
    boot.chainSize = 0x2000;
    boot.title = "Boot Block";
    boot.data = main.image.Slice(0xFE000, 0x2000);
    FlashPart low;
    low.chainSize = 0x1E000;
    low.lastPartFlag = 0x00;
    low.nextName = "bios.BI1";
    low.data = main.image.Slice(0xE0000, 0x10000);
    FlashPart high;
    high.partOffset = 0x10000;
    high.data = main.image.Slice(0xF0000, 0xE000);

    E2eRun run;
    run.inputs = {{"bios.bin", FlashPartFile(boot)},
                  {"bios.BIO", FlashPartFile(low)},
                  {"bios.BI1", FlashPartFile(high)}};
    run.arguments = {"bios.bin", "out"};
    run.out = BannerLines() + "bios.bin " + Prompt(0xFE000) + "bios.BIO " +
              Prompt(0xE0000) + "bios.BI1 " + Prompt(0xF0000) + main.listing;
    run.files = main.files;
    return run;
}

// One small table, swapped and in its proper order: only the swapped file is
// walked; the other one is a plain 128 KiB image without a table for the
// later layouts, and its text is nothing they recognise.
ImageCase TextModuleImage(const std::string& header = TableHeaderEn)
{
    return TableImage({{0x0005, 0xFFFE2000, 0x800, 0x800, 0x000E2000}}, header).Put(0xE2000, TextLikeData(0x800, 4));
}

// Entries whose data the image cannot hold end the walk before their line:
// an address below the top megabyte of the flat space, data running past
// FFFFFh, and a record too large for the staging buffer.
ImageCase EntryOutsideTopMegabyte()
{
    ImageCase c = TableImage({{0x0005, 0xFFFE2000, 0x800, 0x800, 0x000E2000},
                              {0x0006, 0x000E2000, 0x800, 0x800, 0x000E2000},
                              {0x0005, 0xFFFE2000, 0x800, 0x800, 0x000E2000}});
    c.Put(0xE2000, TextLikeData(0x800, 5));
    return StoredAtE2000(c, 0x800, 0x0005, 0x000E2000).SwapHalves();
}

// A compressed module that fails to decompress is marked; the walk goes on.
ImageCase BrokenModule()
{
    const Broken broken = BrokenRecord({}, 0x1000, 0x400, false);
    ImageCase c = TableImage({{0x0002, 0xFFFE1000, broken.packedSize(), 0x1000, 0x00000000},
                              {0x0005, 0xFFFE2000, 0x800, 0x800, 0x000E2000}});
    c.Put(0xE1000, Bytes(broken.record.begin() + 8, broken.record.end())).Put(0xE2000, TextLikeData(0x800, 6));
    c.Lines(":FFFE1000  00400  :00000000  T=0002" + Blanks17 + DecompressErrorEn + "\r\n");
    return StoredAtE2000(c, 0x800, 0x0005, 0x000E2000).SwapHalves();
}

// Entries that name one data address: the first module keeps the name; a
// later one takes its position name, "r" and the data's image address; one
// whose bytes differ from that file as well takes the next letter, and one
// with the bytes of a file written before is named without a new write.
ImageCase EntriesNamingOneAddress()
{
    ImageCase c = TableImage({{0x0005, 0xFFFE2000, 0x100, 0x100, 0},
                              {0x0005, 0xFFFE2000, 0x200, 0x200, 0},
                              {0x0005, 0xFFFE2000, 0x300, 0x300, 0},
                              {0x0005, 0xFFFE2000, 0x200, 0x200, 0}});
    c.Put(0xE2000, TextLikeData(0x800, 7));
    StoredAtE2000(c, 0x100, 5, 0);
    StoredAtE2000(c, 0x200, 5, 0, "r00E2000.dec");
    StoredAtE2000(c, 0x300, 5, 0, "s00E2000.dec");
    return StoredAtE2000(c, 0x200, 5, 0, "r00E2000.dec").SwapHalves();
}

const E2eCase FlashTableCases[] = {
    {"SwappedImage", [] { return MainImage().SwapHalves(); }},
    {"FlashPartFiles", FlashPartFiles},
    {"SmallTableSwapped",
     [] {
         ImageCase c = TextModuleImage();
         return StoredAtE2000(c, 0x800, 0x0005, 0x000E2000).SwapHalves();
     }},
    {"SmallTableInOrder", [] { return TextModuleImage("").NotABios(); }},
    {"FirstEntryEmpty", [] { return TableImage({}).SwapHalves(); }},
    {"EntryOutsideTopMegabyte", EntryOutsideTopMegabyte},
    {"DataPastImageEnd", [] { return TableImage({{0x0005, 0xFFFFF800, 0x1000, 0x1000, 0x00000000}}).SwapHalves(); }},
    {"RecordTooLarge", [] { return TableImage({{0x0005, 0xFFF00000, 0xFFFFC, 0x1000, 0x00000000}}).SwapHalves(); }},
    {"BrokenModule", BrokenModule},
    {"EntriesNamingOneAddress", EntriesNamingOneAddress},
};

E2E_CASE_TABLE(Cases, FlashTable, ListsAndWrites, ::testing::ValuesIn(FlashTableCases));

}  // namespace
