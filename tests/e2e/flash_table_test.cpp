// End-to-end runs of the flash module table: reached through the half swap
// of a 128 KiB file or from a flash image assembled from part files; stored
// and compressed modules, records whose header stands in the data, empty
// entries, the end of the table and entries the image cannot hold.
#include "support/e2e_harness.h"

using namespace e2e;

namespace {

const std::string Blanks17(17, ' ');

// A 128 KiB image in its proper order: the start-up jump at FFFF0h, the
// table pointer at FE000h and the table at E8000h (flat FFFE8000h), ended by
// an entry of size 0. Every other byte FFh.
ImageBuilder TableImage(const std::vector<FlashEntry>& entries)
{
    ImageBuilder image(0x20000);
    image.PutResetJump();
    image.PutU32(0xFE000, 0xFFFE8000);
    image.PutFlashTable(0xE8000, entries);
    return image;
}

std::string ModuleLine(uint32_t address, uint32_t size, uint32_t target, uint16_t type,
                       uint32_t unpacked, const std::string& file = "")
{
    return ":" + Hex(address, 8) + "  " + Hex(size, 5) + "  :" + Hex(target, 8) + "  T=" +
           Hex(type, 4) + Blanks17 + Hex(unpacked, 8) + "  " +
           (file.empty() ? Hex(address, 8) + ".dec" : file) + "\r\n";
}

// The image of the main cases: a stored module of 8000h bytes, an empty
// entry, a compressed module whose entry gives both sizes, and one whose
// sizes stand in a record header in its data. Sizes are bare stream lengths.
struct MainImage {
    ImageBuilder image{0x20000};
    Bytes stored = TextLikeData(0x8000, 1);
    Packed second = Pack(CodeLikeData(0x2800, 2), false);
    Packed third = Pack(CodeLikeData(0x1C00, 3), false);
    std::string lines;
    std::map<std::string, Bytes> files;

    MainImage()
    {
        const uint32_t secondSize = uint32_t(second.stream().size());
        const uint32_t thirdSize = third.packedSize();
        EXPECT_EQ(thirdSize, third.stream().size());
        image = TableImage({{0x0001, 0xFFFF0000, 0x8000, 0x8000, 0x000F0000},
                            {0x0007, 0xFFFFFFFF, 0x1234, 0x1234, 0x00000000},
                            {0x0002, 0xFFFE1000, secondSize, uint32_t(second.data.size()), 0x00180000},
                            {0x0003, 0xFFFE4000, 0x5555, 0, 0x00000000}});
        image.Put(0xF0000, stored);
        image.Put(0xE1000, second.stream());
        image.Put(0xE4000, third.record);
        EXPECT_LT(0xE1000 + secondSize, 0xE4000u);
        EXPECT_LT(0xE4000 + third.record.size(), 0xE8000u);
        lines = ModuleLine(0xFFFF0000, 0x8000, 0x000F0000, 0x0001, 0x8000) +
                ModuleLine(0xFFFE1000, secondSize, 0x00180000, 0x0002, uint32_t(second.data.size())) +
                ModuleLine(0xFFFE4008, thirdSize, 0x00000000, 0x0003, uint32_t(third.data.size()));
        files = {{"FFFF0000.dec", stored},
                 {"FFFE1000.dec", second.data},
                 {"FFFE4008.dec", third.data}};
    }
};

E2eRun SwappedImage()
{
    MainImage main;
    E2eRun run;
    run.inputs["rom.bin"] = main.image.HalvesSwapped();
    run.out = PlainStart() + TableHeaderEn + main.lines;
    run.files = main.files;
    return run;
}

// A flash image of three part files: the boot block part (FE000h-FFFFFh,
// holding the table pointer) is followed by the ".BIO" file named after the
// first file, whose chain of two parts fills E0000h-FDFFFh. Standard input
// is at its end, so every proposed address is taken.
E2eRun FlashPartFiles()
{
    MainImage main;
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
              Prompt(0xE0000) + "bios.BI1 " + Prompt(0xF0000) + TableHeaderEn +
              main.lines;
    run.files = main.files;
    return run;
}

// One small table, swapped and in its proper order: only the swapped file is
// walked; the other one is a plain 128 KiB image without a table for the
// later layouts, and its text is nothing they recognise.
ImageBuilder TextModuleImage()
{
    ImageBuilder image = TableImage({{0x0005, 0xFFFE2000, 0x800, 0x800, 0x000E2000}});
    image.Put(0xE2000, TextLikeData(0x800, 4));
    return image;
}

E2eRun SmallTableSwapped()
{
    const ImageBuilder image = TextModuleImage();
    E2eRun run;
    run.inputs["rom.bin"] = image.HalvesSwapped();
    run.out = PlainStart() + TableHeaderEn + ModuleLine(0xFFFE2000, 0x800, 0x000E2000, 0x0005, 0x800);
    run.files = {{"FFFE2000.dec", image.Slice(0xE2000, 0x800)}};
    return run;
}

E2eRun SmallTableInOrder()
{
    E2eRun run;
    run.inputs["rom.bin"] = TextModuleImage().bytes;
    run.out = PlainStart() + NotABiosEn;
    run.exitCode = 1;
    return run;
}

E2eRun FirstEntryEmpty()
{
    E2eRun run;
    run.inputs["rom.bin"] = TableImage({}).HalvesSwapped();
    run.out = PlainStart() + TableHeaderEn;
    return run;
}

// Entries whose data the image cannot hold end the walk before their line:
// an address below the top megabyte of the flat space, data running past
// FFFFFh, and a record too large for the staging buffer.
E2eRun EntryOutsideTopMegabyte()
{
    ImageBuilder image = TableImage({{0x0005, 0xFFFE2000, 0x800, 0x800, 0x000E2000},
                                     {0x0006, 0x000E2000, 0x800, 0x800, 0x000E2000},
                                     {0x0005, 0xFFFE2000, 0x800, 0x800, 0x000E2000}});
    image.Put(0xE2000, TextLikeData(0x800, 5));
    E2eRun run;
    run.inputs["rom.bin"] = image.HalvesSwapped();
    run.out = PlainStart() + TableHeaderEn + ModuleLine(0xFFFE2000, 0x800, 0x000E2000, 0x0005, 0x800);
    run.files = {{"FFFE2000.dec", image.Slice(0xE2000, 0x800)}};
    return run;
}

E2eRun DataPastImageEnd()
{
    E2eRun run;
    run.inputs["rom.bin"] =
        TableImage({{0x0005, 0xFFFFF800, 0x1000, 0x1000, 0x00000000}}).HalvesSwapped();
    run.out = PlainStart() + TableHeaderEn;
    return run;
}

E2eRun RecordTooLarge()
{
    E2eRun run;
    run.inputs["rom.bin"] =
        TableImage({{0x0005, 0xFFF00000, 0xFFFFC, 0x1000, 0x00000000}}).HalvesSwapped();
    run.out = PlainStart() + TableHeaderEn;
    return run;
}

// A compressed module that fails to decompress is marked; the walk goes on.
E2eRun BrokenModule()
{
    const Broken broken = BrokenRecord({}, 0x1000, 0x400, false);
    ImageBuilder image = TableImage({{0x0002, 0xFFFE1000, broken.packedSize(), 0x1000, 0x00000000},
                                     {0x0005, 0xFFFE2000, 0x800, 0x800, 0x000E2000}});
    image.Put(0xE1000, Bytes(broken.record.begin() + 8, broken.record.end()));
    image.Put(0xE2000, TextLikeData(0x800, 6));

    E2eRun run;
    run.inputs["rom.bin"] = image.HalvesSwapped();
    run.out = PlainStart() + TableHeaderEn + ":FFFE1000  00400  :00000000  T=0002" + Blanks17 +
              DecompressErrorEn + "\r\n" +
              ModuleLine(0xFFFE2000, 0x800, 0x000E2000, 0x0005, 0x800);
    run.files = {{"FFFE2000.dec", image.Slice(0xE2000, 0x800)}};
    return run;
}

// Entries that name one data address: the first module keeps the name; a
// later one takes its position name, "r" and the data's image address; one
// whose bytes differ from that file as well takes the next letter, and one
// with the bytes of a file written before is named without a new write.
E2eRun EntriesNamingOneAddress()
{
    ImageBuilder image = TableImage({{0x0005, 0xFFFE2000, 0x100, 0x100, 0},
                                     {0x0005, 0xFFFE2000, 0x200, 0x200, 0},
                                     {0x0005, 0xFFFE2000, 0x300, 0x300, 0},
                                     {0x0005, 0xFFFE2000, 0x200, 0x200, 0}});
    image.Put(0xE2000, TextLikeData(0x800, 7));
    E2eRun run;
    run.inputs["rom.bin"] = image.HalvesSwapped();
    run.out = PlainStart() + TableHeaderEn + ModuleLine(0xFFFE2000, 0x100, 0, 5, 0x100) +
              ModuleLine(0xFFFE2000, 0x200, 0, 5, 0x200, "r00E2000.dec") +
              ModuleLine(0xFFFE2000, 0x300, 0, 5, 0x300, "s00E2000.dec") +
              ModuleLine(0xFFFE2000, 0x200, 0, 5, 0x200, "r00E2000.dec");
    run.files = {{"FFFE2000.dec", image.Slice(0xE2000, 0x100)},
                 {"r00E2000.dec", image.Slice(0xE2000, 0x200)},
                 {"s00E2000.dec", image.Slice(0xE2000, 0x300)}};
    return run;
}

E2E_CASE_TABLE(Cases, FlashTable, ListsAndWrites, ::testing::Values(E2eCase{"SwappedImage", SwappedImage},
                                           E2eCase{"FlashPartFiles", FlashPartFiles},
                                           E2eCase{"SmallTableSwapped", SmallTableSwapped},
                                           E2eCase{"SmallTableInOrder", SmallTableInOrder},
                                           E2eCase{"FirstEntryEmpty", FirstEntryEmpty},
                                           E2eCase{"EntryOutsideTopMegabyte",
                                                      EntryOutsideTopMegabyte},
                                           E2eCase{"DataPastImageEnd", DataPastImageEnd},
                                           E2eCase{"RecordTooLarge", RecordTooLarge},
                                           E2eCase{"BrokenModule", BrokenModule},
                                           E2eCase{"EntriesNamingOneAddress", EntriesNamingOneAddress}));

}  // namespace
