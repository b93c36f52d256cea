// End-to-end runs of the flash module table: reached through the half swap
// of a 128 KiB file or from a flash image assembled from part files; stored
// and compressed modules, records whose header stands in the data, empty
// entries, the end of the table and entries the image cannot hold.
#include "walker_helpers.h"

using namespace walkers;

namespace {

const std::string Blanks17(17, ' ');

// A 128 KiB image in its proper order: the start-up jump at FFFF0h, the
// table pointer at FE000h and the table at E8000h (flat FFFE8000h), ended by
// an entry of size 0. Every other byte FFh.
ImageBuilder TableImage(const std::vector<FlashEntry>& entries)
{
    ImageBuilder image(0x20000);
    image.Put(0xFFFF0, {0xEA, 0x5B, 0xE0, 0x00, 0xF0});
    image.PutU32(0xFE000, 0xFFFE8000);
    image.PutFlashTable(0xE8000, entries);
    return image;
}

// The file of a half-swapped image: the half that belongs at F0000h first.
Bytes Swapped(const ImageBuilder& image)
{
    Bytes file(image.bytes.begin() + 0x10000, image.bytes.end());
    file.insert(file.end(), image.bytes.begin(), image.bytes.begin() + 0x10000);
    return file;
}

Bytes Slice(const ImageBuilder& image, uint32_t from, uint32_t count)
{
    const size_t start = from - image.base();
    return Bytes(image.bytes.begin() + start, image.bytes.begin() + start + count);
}

std::string ModuleLine(uint32_t address, uint32_t size, uint32_t target, uint16_t type,
                       uint32_t unpacked)
{
    return ":" + Hex(address, 8) + "  " + Hex(size, 5) + "  :" + Hex(target, 8) + "  T=" +
           Hex(type, 4) + Blanks17 + Hex(unpacked, 8) + "  " + Hex(address, 8) + ".dec\r\n";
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

WalkerRun SwappedImage()
{
    MainImage main;
    WalkerRun run;
    run.inputs["rom.bin"] = Swapped(main.image);
    run.out = PlainStart() + TableHeaderEn + main.lines;
    run.files = main.files;
    return run;
}

// A flash image of three part files: the boot block part (FE000h-FFFFFh,
// holding the table pointer) is followed by the ".BIO" file named after the
// first file, whose chain of two parts fills E0000h-FDFFFh. Standard input
// is at its end, so every proposed address is taken.
WalkerRun FlashPartFiles()
{
    MainImage main;
    spine::FlashPart boot;
    boot.chainSize = 0x2000;
    boot.title = "Boot Block";
    boot.data = Slice(main.image, 0xFE000, 0x2000);
    spine::FlashPart low;
    low.chainSize = 0x1E000;
    low.lastPartFlag = 0x00;
    low.nextName = "bios.BI1";
    low.data = Slice(main.image, 0xE0000, 0x10000);
    spine::FlashPart high;
    high.partOffset = 0x10000;
    high.data = Slice(main.image, 0xF0000, 0xE000);

    WalkerRun run;
    run.inputs = {{"bios.bin", spine::FlashPartFile(boot)},
                  {"bios.BIO", spine::FlashPartFile(low)},
                  {"bios.BI1", spine::FlashPartFile(high)}};
    run.arguments = {"bios.bin", "out"};
    run.out = BannerLines() + "bios.bin " + spine::Prompt(0xFE000) + "bios.BIO " +
              spine::Prompt(0xE0000) + "bios.BI1 " + spine::Prompt(0xF0000) + TableHeaderEn +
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

WalkerRun SmallTableSwapped()
{
    const ImageBuilder image = TextModuleImage();
    WalkerRun run;
    run.inputs["rom.bin"] = Swapped(image);
    run.out = PlainStart() + TableHeaderEn + ModuleLine(0xFFFE2000, 0x800, 0x000E2000, 0x0005, 0x800);
    run.files = {{"FFFE2000.dec", Slice(image, 0xE2000, 0x800)}};
    return run;
}

WalkerRun SmallTableInOrder()
{
    WalkerRun run;
    run.inputs["rom.bin"] = TextModuleImage().bytes;
    run.out = PlainStart() + spine::NotABiosEn;
    run.exitCode = 1;
    return run;
}

WalkerRun FirstEntryEmpty()
{
    WalkerRun run;
    run.inputs["rom.bin"] = Swapped(TableImage({}));
    run.out = PlainStart() + TableHeaderEn;
    return run;
}

// Entries whose data the image cannot hold end the walk before their line:
// an address below the top megabyte of the flat space, data running past
// FFFFFh, and a record too large for the staging buffer.
WalkerRun EntryOutsideTopMegabyte()
{
    ImageBuilder image = TableImage({{0x0005, 0xFFFE2000, 0x800, 0x800, 0x000E2000},
                                     {0x0006, 0x000E2000, 0x800, 0x800, 0x000E2000},
                                     {0x0005, 0xFFFE2000, 0x800, 0x800, 0x000E2000}});
    image.Put(0xE2000, TextLikeData(0x800, 5));
    WalkerRun run;
    run.inputs["rom.bin"] = Swapped(image);
    run.out = PlainStart() + TableHeaderEn + ModuleLine(0xFFFE2000, 0x800, 0x000E2000, 0x0005, 0x800);
    run.files = {{"FFFE2000.dec", Slice(image, 0xE2000, 0x800)}};
    return run;
}

WalkerRun DataPastImageEnd()
{
    WalkerRun run;
    run.inputs["rom.bin"] =
        Swapped(TableImage({{0x0005, 0xFFFFF800, 0x1000, 0x1000, 0x00000000}}));
    run.out = PlainStart() + TableHeaderEn;
    return run;
}

WalkerRun RecordTooLarge()
{
    WalkerRun run;
    run.inputs["rom.bin"] =
        Swapped(TableImage({{0x0005, 0xFFF00000, 0xFFFFC, 0x1000, 0x00000000}}));
    run.out = PlainStart() + TableHeaderEn;
    return run;
}

// A compressed module that fails to decompress is marked; the walk goes on.
WalkerRun BrokenModule()
{
    const Broken broken = BrokenRecord({}, 0x1000, 0x400, false);
    ImageBuilder image = TableImage({{0x0002, 0xFFFE1000, broken.packedSize(), 0x1000, 0x00000000},
                                     {0x0005, 0xFFFE2000, 0x800, 0x800, 0x000E2000}});
    image.Put(0xE1000, Bytes(broken.record.begin() + 8, broken.record.end()));
    image.Put(0xE2000, TextLikeData(0x800, 6));

    WalkerRun run;
    run.inputs["rom.bin"] = Swapped(image);
    run.out = PlainStart() + TableHeaderEn + ":FFFE1000  00400  :00000000  T=0002" + Blanks17 +
              DecompressErrorEn + "\r\n" +
              ModuleLine(0xFFFE2000, 0x800, 0x000E2000, 0x0005, 0x800);
    run.files = {{"FFFE2000.dec", Slice(image, 0xE2000, 0x800)}};
    return run;
}

class FlashTable : public ::testing::TestWithParam<WalkerCase> {};

TEST_P(FlashTable, ListsAndWrites) { RunWalkerCase(GetParam().build()); }

INSTANTIATE_TEST_SUITE_P(Cases, FlashTable,
                         ::testing::Values(WalkerCase{"SwappedImage", SwappedImage},
                                           WalkerCase{"FlashPartFiles", FlashPartFiles},
                                           WalkerCase{"SmallTableSwapped", SmallTableSwapped},
                                           WalkerCase{"SmallTableInOrder", SmallTableInOrder},
                                           WalkerCase{"FirstEntryEmpty", FirstEntryEmpty},
                                           WalkerCase{"EntryOutsideTopMegabyte",
                                                      EntryOutsideTopMegabyte},
                                           WalkerCase{"DataPastImageEnd", DataPastImageEnd},
                                           WalkerCase{"RecordTooLarge", RecordTooLarge},
                                           WalkerCase{"BrokenModule", BrokenModule}),
                         CaseName);

}  // namespace
