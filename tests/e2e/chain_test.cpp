// End-to-end runs of the version record search, the choice of walker, the
// linked module chain, the boot-block probes and the recovery search. Every
// case builds an image, runs the program on it in a fresh directory and
// compares the whole standard output, the exit code and every file written.
#include "support/image_case.h"

using namespace e2e;

namespace {

// Every run on a chain image reads standard input from /dev/null.
ImageCase ChainCase(uint32_t imageSize = 0x20000)
{
    ImageCase s(imageSize);
    s.stdinFromDevNull = true;
    return s;
}

// A compressed record whose packed size field is `packedSize` (at least the
// record's length), so that listings can be written without knowing how
// well the encoder packs.
Bytes RecordOf(const Bytes& data, uint32_t packedSize)
{
    Bytes record = MakeCompressedRecord(data, true);
    EXPECT_LE(record.size(), packedSize);
    record[0] = uint8_t(packedSize);
    record[1] = uint8_t(packedSize >> 8);
    record[2] = uint8_t(packedSize >> 16);
    record[3] = uint8_t(packedSize >> 24);
    return record;
}

// The one-module chain most locator cases lead to.
const std::string OneModuleLine =
    "F000:1000  00004  0000:0000  ROM-ID              => 00000004  r00F1000.ver\r\n";

ImageCase OneModuleChain(uint32_t imageSize)
{
    return ChainCase(imageSize).PutStoredModule(0xF1000, 0xFFFF, 0x0000, 0x0C, 0x0000, 0x0000, BytesOf("ABCD"));
}

// The whole outcome expected when located records (the quoted version texts
// shown) lead to the one-module chain.
ImageCase LocatedOneModule(uint32_t imageSize, std::initializer_list<const char*> versions)
{
    ImageCase s = OneModuleChain(imageSize);
    for (const char* version : versions) s.Lines(Quoted(version));
    return s.Lines(TableHeaderEn + OneModuleLine).File("r00F1000.ver", BytesOf("ABCD"));
}

// ---------------------------------------------------------------------------
// Finding the version record.

const E2eCase VersionCases[] = {
    {"ScanFindsRecordEndingAtImageTop",
     [] { return LocatedOneModule(0x10000, {"AMIBIOSC0627"}).PutVersionRecord(0xFFFEA, "AMIBIOSC0627", 0xF000, 0x1000); }},
    // The version text's control bytes (a terminal reset) are shown as "?".
    {"VersionTextWithControlBytes",
     [] { return LocatedOneModule(0x10000, {"AMIBIOSC0?c7"}).PutVersionRecord(0xFFFEA, "AMIBIOSC0\x1b" "c7", 0xF000, 0x1000); }},
    {"HighestBoundaryWins",
     [] {
         return LocatedOneModule(0x10000, {"AMIBIOSC0BBB"})
             .PutVersionRecord(0xF7FEA, "AMIBIOSC0AAA", 0xF000, 0x2000)
             .PutStoredModule(0xF2000, 0xFFFF, 0, 0x0C, 0, 0, BytesOf("LOW!"))
             .PutVersionRecord(0xFBFEA, "AMIBIOSC0BBB", 0xF000, 0x1000);
     }},
    // Only the low word of the pointer counts for candidate A.
    {"RecordOffBoundaryFoundThroughCandidateA",
     [] {
         return LocatedOneModule(0x10000, {"AMIBIOSC0627"})
             .PutVersionRecord(0xF1234, "AMIBIOSC0627", 0xF000, 0x1000)
             .PutBootRomPointer(0xFFF54, 0xABCD1234);
     }},
    // A = F1000h holds the module header, B = E0000h + 1000h the record.
    {"CandidateBFromLoadBase",
     [] {
         return LocatedOneModule(0x20000, {"AMIBIOSC1B00"})
             .PutVersionRecord(0xE1000, "AMIBIOSC1B00", 0xF000, 0x1000)
             .PutBootRomPointer(0xFFF40, 0x1000);
     }},
    {"CandidateAWinsOverB",
     [] {
         return LocatedOneModule(0x20000, {"AMIBIOSC1AAA"})
             .PutVersionRecord(0xF2000, "AMIBIOSC1AAA", 0xF000, 0x1000)
             .PutVersionRecord(0xE2000, "AMIBIOSC1BBB", 0xF000, 0x3000)
             .PutBootRomPointer(0xFFF44, 0x2000);
     }},
    {"SipLocatorTriedWhenNeitherCandidateHolds",
     [] {
         return LocatedOneModule(0x10000, {"AMIBIOSC2SIP"})
             .PutBootRomPointer(0xFFF50, 0x3000)
             .PutSipPointer(0xFFFF4016)
             .PutVersionRecord(0xF4000, "AMIBIOSC2SIP", 0xF000, 0x1000);
     }},
    {"SipLowestAddressGivesRecordAt7FFEA",
     [] {
         return LocatedOneModule(0x100000, {"AMIBIOSC1SIP"})
             .PutSipPointer(0xFFF80000)
             .PutVersionRecord(0x7FFEA, "AMIBIOSC1SIP", 0xF000, 0x1000);
     }},
    // Nothing is found, so the signature scan takes the image: its first
    // 64 KiB are blank and it finds no record.
    {"SipAddressBelowTopHalfMegabyteIsIgnored",
     [] {
         return OneModuleChain(0x100000)
             .PutSipPointer(0xFFF7FFFF)
             .PutVersionRecord(0x7FFE9, "AMIBIOSC1SIP", 0xF000, 0x1000)
             .NotABios();
     }},
    // Candidate B = LoadBase 0 + 0 finds a record at address 0: its line is
    // shown, but the "$SIP" locator still runs and wins.
    {"RecordAtAddressZeroCountsAsNotFound",
     [] {
         return LocatedOneModule(0x100000, {"AMIBIOSC1ZRO", "AMIBIOSC2SIP"})
             .PutVersionRecord(0x00000, "AMIBIOSC1ZRO", 0xF000, 0x3000)
             .PutBootRomPointer(0xFFF40, 0x00000000)
             .PutSipPointer(0xFFF84016)
             .PutVersionRecord(0x84000, "AMIBIOSC2SIP", 0xF000, 0x1000);
     }},
    // A = FFFF0h holds "AMIBIOSC" but the 22 bytes of a record would reach
    // past FFFFFh; B lies far outside the image.
    {"CandidateRunningPastImageEndIsNoRecord",
     [] {
         return LocatedOneModule(0x10000, {"AMIBIOSC2SIP"})
             .PutText(0xFFFF0, "AMIBIOSC")
             .PutBootRomPointer(0xFFF40, 0x7000FFF0)
             .PutSipPointer(0xFFFF4016)
             .PutVersionRecord(0xF4000, "AMIBIOSC2SIP", 0xF000, 0x1000);
     }},
};

E2E_CASE_TABLE(Chain, VersionRecord, Run, ::testing::ValuesIn(VersionCases));

// ---------------------------------------------------------------------------
// The choice among the walkers when no record was found.

// A segment-table image whose first entry's record exists in neither
// segment E000h nor F000h.
ImageCase SegmentTableImage(uint16_t entryCount)
{
    return ChainCase().PutText(0xE0000, "AMIBIOSC0123ABCD").PutU16(0xE0010, entryCount);
}

// The same image as the only part of a flash image.
E2eRun SegmentTableAsFlashPart()
{
    FlashPart part;
    part.chainSize = 0x20000;
    part.data = SegmentTableImage(29).image.bytes;
    E2eRun run;
    run.inputs["rom.bin"] = FlashPartFile(part);
    run.stdinFromDevNull = true;
    run.out = BannerLines() + "rom.bin " + Prompt(0xE0000) + TableHeaderEn;
    return run;
}

const E2eCase ChoiceCases[] = {
    {"EntryCount29TakesSegmentTable",
     [] {
         return SegmentTableImage(29)
             .Lines(Quoted("AMIBIOSC0123ABCD") + TableHeaderEn + "Can not find source segment!\r\n")
             .Exit(1);
     }},
    // The scan finds the "AMIB" block at E0000h and nothing after it.
    {"EntryCount30TakesSignatureScan", [] { return SegmentTableImage(30).Lines(TableHeaderEn); }},
    {"FlashImageNeverTakesSegmentTable", SegmentTableAsFlashPart},
    {"RecordWithFirstSegmentZeroStillTakesChain",
     [] {
         return ChainCase()
             .PutVersionRecord(0xFBFEA, "AMIBIOSC0627", 0x0000, 0x1000)
             .Lines(Quoted("AMIBIOSC0627") + TableHeaderEn + ChainErrorEn)
             .Exit(1);
     }},
};

E2E_CASE_TABLE(Chain, LayoutChoice, Run, ::testing::ValuesIn(ChoiceCases));

// ---------------------------------------------------------------------------
// Walking the chain.

// Every chain case starts from a record that ends at FC000h, which is above
// both boot-block probes.
ImageCase ChainFrom(uint16_t segment, uint16_t offset)
{
    return ChainCase()
        .PutVersionRecord(0xFBFEA, "AMIBIOSC0627", segment, offset)
        .Lines(Quoted("AMIBIOSC0627") + TableHeaderEn);
}

// A 512 KiB image whose chain ends in a module of 1 MiB, the most the
// extraction buffer holds, with a small module before it or not; the
// buffer is then brought in whole before the big one is decoded (or, after
// the small one, its first pages are in place already).
ImageCase MegabyteModuleImage(bool smallFirst)
{
    ImageCase s = ChainCase(0x80000);
    s.PutVersionRecord(0xFBFEA, "AMIBIOSC0627", 0x8000, 0x0000).Lines(Quoted("AMIBIOSC0627") + TableHeaderEn);
    const Bytes small = CodeLikeData(0x3000, 51);
    const Bytes big = CodeLikeData(0x100000, 52);
    const Bytes bigRecord = MakeCompressedRecord(big, true);
    const uint32_t bigAt = smallFirst ? 0x82000 : 0x80000;
    EXPECT_LT(bigAt + 20 + bigRecord.size(), 0xFBFEAu) << "the big record fits below the version record";
    if (smallFirst) {
        s.PutCompressedModule(0x80000, 0x8200, 0x0000, 0x3000, 0x01, 0x0000, 0x0000, RecordOf(small, 0x1F00))
            .Lines("8000:0000  03000  0000:0000  Setup Server        -> 00003000  r0080000.dec\r\n")
            .File("r0080000.dec", small);
    }
    s.PutCompressedModule(bigAt, 0xFFFF, 0x0000, 0xFFFF, 0x00, 0x0000, 0x0000, bigRecord);
    s.Lines(std::string(smallFirst ? "8200" : "8000") + ":0000  0FFFF  0000:0000  POST                -> 00100000  " +
            (smallFirst ? "r0082000.dec" : "r0080000.dec") + "\r\n");
    return s.File(smallFirst ? "r0082000.dec" : "r0080000.dec", big);
}

ImageCase RawAndCompressedModules()
{
    const Bytes setup = CodeLikeData(0x2000, 1);
    const Bytes pci = CodeLikeData(0x900, 2);
    const Bytes logo = TextLikeData(0x1500, 3);
    const Bytes virus = RandomData(0x300, 4);
    return ChainFrom(0xE000, 0x0000)
        .PutStoredModule(0xE0000, 0xE000, 0x0100, 0x0C, 0x0000, 0x0000, BytesOf("ABCD"))
        .PutCompressedModule(0xE0100, 0xE000, 0x1000, 0x1234, 0x01, 0x0000, 0x0000, RecordOf(setup, 0xE00))
        .PutCompressedModule(0xE1000, 0xE100, 0x1000, 0xABCD, 0x20, 0xC000, 0x0000, RecordOf(pci, 0xF00))
        .PutStoredModule(0xE2000, 0xE000, 0x2100, 0x16, 0x1234, 0x5678, BytesOf("xyz"))
        .PutStoredModule(0xE2100, 0xDE32, 0x4000, 0x41, 0x0000, 0x0000, BytesOf("hi"))
        .PutCompressedModule(0xE2320, 0xE000, 0x3000, 0x0800, 0x31, 0x0000, 0x0000, RecordOf(logo, 0xC00))
        .PutCompressedModule(0xE3000, 0xFFFF, 0x1234, 0x00400, 0x36, 0x0000, 0x0001, RecordOf(virus, 0x400))
        .Lines("E000:0000  00004  0000:0000  ROM-ID              => 00000004  r00E0000.ver\r\n"
               "E000:0100  01234  0000:0000  Setup Server        -> 00002000  r00E0100.dec\r\n"
               "E000:1000  0ABCD  C000:0000  PCI AddOn ROM       -> 00000900  C0000000.pci\r\n"
               "E100:1000  00003  1234:5678  16?                 => 00000003  12345678.dec\r\n"
               "E000:2100  00002  0000:0000  41?                 => 00000002  r00E2100.dec\r\n"
               "DE32:4000  00800  0000:0000  OEM Logo Data       -> 00001500  r00E2320.oem\r\n"
               "E000:3000  00400  0000:0001  Virus               -> 00000300  00000001.vir\r\n")
        .File("r00E0000.ver", BytesOf("ABCD"))
        .File("r00E0100.dec", setup)
        .File("C0000000.pci", pci)
        .File("12345678.dec", BytesOf("xyz"))
        .File("r00E2100.dec", BytesOf("hi"))
        .File("r00E2320.oem", logo)
        .File("00000001.vir", virus);
}

ImageCase RuntimeModulesGoIntoMix()
{
    const Bytes a = CodeLikeData(0x1000, 11), b = CodeLikeData(0x600, 12), c = CodeLikeData(0x800, 13);
    const Bytes d = CodeLikeData(0x200, 14), e = CodeLikeData(0x400, 15), f = CodeLikeData(0x300, 16);
    const Bytes g = CodeLikeData(0x100, 17);
    const Bytes raw = BytesOf("raw runtime body");
    return ChainFrom(0xE000, 0x0000)
        // F000:8000 and F800:0000 are the same place; the later module wins.
        .PutCompressedModule(0xE0000, 0xE000, 0x1000, 0x0001, 0x02, 0xF000, 0x8000, RecordOf(a, 0xF00))
        .PutCompressedModule(0xE1000, 0xE000, 0x2000, 0x0002, 0x00, 0xE000, 0x0000, RecordOf(b, 0xF00))
        .PutCompressedModule(0xE2000, 0xE000, 0x3000, 0x0003, 0x00, 0xF000, 0x0000, RecordOf(c, 0xF00))
        .PutStoredModule(0xE3000, 0xE000, 0x3100, 0x02, 0xF000, 0x4000, raw)
        .PutCompressedModule(0xE3100, 0xE000, 0x4000, 0x0005, 0x01, 0xF000, 0xC000, RecordOf(f, 0xE00))
        // Only the first 100h bytes fit below the end of the segment.
        .PutCompressedModule(0xE4000, 0xE000, 0x5000, 0x0006, 0x02, 0xF000, 0xFF00, RecordOf(d, 0xF00))
        .PutCompressedModule(0xE5000, 0xE000, 0x6000, 0x0007, 0x02, 0xF800, 0x0000, RecordOf(e, 0xF00))
        // A failed module still places its CCh-filled bytes.
        .PutCompressedModule(0xE6000, 0xE000, 0x7000, 0x0008, 0x02, 0xF000, 0x0100, BrokenRecord({}, 0x100, 8).record)
        // Past the end of the segment: nothing is copied.
        .PutCompressedModule(0xE7000, 0xE000, 0x8000, 0x0009, 0x00, 0xFFFF, 0xFFF0, RecordOf(g, 0xF00))
        // Same name as the second module, which keeps it: this one takes its
        // position name.
        .PutStoredModule(0xE8000, 0xFFFF, 0x0000, 0x00, 0xE000, 0x0000, BytesOf("second"))
        .Lines("E000:0000  00001  F000:8000  Runtime             -> 00001000  F0008000.dec +mix\r\n"
               "E000:1000  00002  E000:0000  POST                -> 00000600  E0000000.dec\r\n"
               "E000:2000  00003  F000:0000  POST                -> 00000800  F0000000.dec +mix\r\n"
               "E000:3000  00010  F000:4000  Runtime             => 00000010  F0004000.dec\r\n"
               "E000:3100  00005  F000:C000  Setup Server        -> 00000300  F000C000.dec\r\n"
               "E000:4000  00006  F000:FF00  Runtime             -> 00000200  F000FF00.dec +mix\r\n"
               "E000:5000  00007  F800:0000  Runtime             -> 00000400  F8000000.dec +mix\r\n"
               "E000:6000  00008  F000:0100  Runtime             -> Error during decompression! +mix\r\n"
               "E000:7000  00009  FFFF:FFF0  POST                -> 00000100  FFFFFFF0.dec +mix\r\n"
               "E000:8000  00006  E000:0000  POST                => 00000006  r00E8000.dec\r\n")
        .File("F0008000.dec", a)
        .File("E0000000.dec", b)
        .File("r00E8000.dec", BytesOf("second"))
        .File("F0000000.dec", c)
        .File("F0004000.dec", raw)
        .File("F000C000.dec", f)
        .File("F000FF00.dec", d)
        .File("F8000000.dec", e)
        .File("FFFFFFF0.dec", g)
        .File("MIX.dec", MixOf({{0x8000, a}, {0x0000, c}, {0xFF00, d}, {0x8000, e}, {0x0100, Bytes(0x100, 0xCC)}}));
}

// A record that claims 200000h bytes, more than the extraction takes.
Bytes HugeRecord()
{
    Bytes huge;
    AppendU32(huge, 0x400);
    AppendU32(huge, 0x200000);
    huge.resize(0x400, 0x00);
    return huge;
}

const E2eCase ChainCases[] = {
    {"MegabyteModule", [] { return MegabyteModuleImage(false); }},
    {"MegabyteModuleAfterASmallOne", [] { return MegabyteModuleImage(true); }},
    {"RawAndCompressedModules", RawAndCompressedModules},
    {"RuntimeModulesGoIntoMix", RuntimeModulesGoIntoMix},
    // The second record claims too much: the line shows the error and
    // " +mix", MIX.dec is written, but the bytes the first module left
    // behind are not copied.
    {"RefusedRuntimeModulePlacesNothing",
     [] {
         const Bytes setup = CodeLikeData(0x800, 18);
         return ChainFrom(0xE000, 0x0000)
             .PutCompressedModule(0xE0000, 0xE000, 0x1000, 0x0001, 0x01, 0xE000, 0x0000, RecordOf(setup, 0xF00))
             .PutCompressedModule(0xE1000, 0xFFFF, 0x0000, 0x0002, 0x02, 0xF000, 0x0000, HugeRecord())
             .Lines("E000:0000  00001  E000:0000  Setup Server        -> 00000800  E0000000.dec\r\n"
                    "E000:1000  00002  F000:0000  Runtime             -> Error during decompression! +mix\r\n")
             .File("E0000000.dec", setup)
             .File("MIX.dec", MixOf({}));
     }},
    {"FirstHeaderEndsChainWhateverTheOffset",
     [] {
         return ChainFrom(0xE000, 0x0000)
             .PutStoredModule(0xE0000, 0xFFFF, 0xFFFF, 0x0D, 0x0000, 0x0000, BytesOf("1"))
             .Lines("E000:0000  00001  0000:0000  Int-13              => 00000001  r00E0000.dec\r\n")
             .File("r00E0000.dec", BytesOf("1"));
     }},
};

E2E_CASE_TABLE(Chain, ModuleChain, Run, ::testing::ValuesIn(ChainCases));

// ---------------------------------------------------------------------------
// Broken chains.

const E2eCase BrokenChainCases[] = {
    {"FirstSegmentFFFF", [] { return ChainFrom(0xFFFF, 0x0000).Lines(ChainErrorEn).Exit(1); }},
    {"NextSegmentZero",
     [] {
         return ChainFrom(0xE000, 0x0000)
             .PutStoredModule(0xE0000, 0x0000, 0x1234, 0x02, 0xF000, 0x0000, BytesOf("12"))
             .Lines("E000:0000  00002  F000:0000  Runtime             => 00000002  F0000000.dec\r\n" + ChainErrorEn)
             .File("F0000000.dec", BytesOf("12"))
             .Exit(1);
     }},
    {"SizeZero",
     [] { return ChainFrom(0xE000, 0x0000).PutStoredModule(0xE0000, 0xFFFF, 0, 0x0C, 0, 0, {}).Lines("E000:0000  " + ChainErrorEn).Exit(1); }},
    {"HeaderPastImageEndReadsAsZero", [] { return ChainFrom(0xFFFE, 0x0100).Lines("FFFE:0100  " + ChainErrorEn).Exit(1); }},
    // The second header points to itself under another segment:offset.
    {"LoopBackToVisitedHeader",
     [] {
         const Bytes first = CodeLikeData(0x400, 21);
         return ChainFrom(0xE000, 0x0000)
             .PutCompressedModule(0xE0000, 0xE000, 0x0800, 0x0100, 0x02, 0xF000, 0x0000, RecordOf(first, 0x700))
             .PutStoredModule(0xE0800, 0xDFF0, 0x0900, 0x0C, 0x0000, 0x0000, BytesOf("loop"))
             .Lines("E000:0000  00100  F000:0000  Runtime             -> 00000400  F0000000.dec +mix\r\n"
                    "E000:0800  00004  0000:0000  ROM-ID              => 00000004  r00E0800.ver\r\n" +
                    ChainErrorEn)
             .File("F0000000.dec", first)
             .File("r00E0800.ver", BytesOf("loop"))
             .Exit(1);
     }},
};

E2E_CASE_TABLE(Chain, BrokenChain, Run, ::testing::ValuesIn(BrokenChainCases));

// ---------------------------------------------------------------------------
// The boot-block probes, chosen by where the version record was found.

const Bytes BootF8 = CodeLikeData(0x400, 31);
const Bytes BootF0 = CodeLikeData(0x500, 32);
const std::string ProbeF8Line =
    ":000F8000  01000  ????:????  T=??                -> 00000400  r00F8000.dec\r\n";
const std::string ProbeF0Line =
    ":000F0000  01000  ????:????  T=??                -> 00000500  r00F0000.dec\r\n";
const std::string ProbeModuleLine =
    "E000:0000  00002  0000:0000  ROM-ID              => 00000002  r00E0000.ver\r\n";

// Plausible records at both probe places, a one-module chain, and a
// version record that ends at `versionEnd` on a 2 KiB boundary.
ImageCase ProbeChainImage(uint32_t versionEnd)
{
    return ChainCase()
        .Put(0xF8000, RecordOf(BootF8, 0x1000))
        .Put(0xF0000, RecordOf(BootF0, 0x1000))
        .PutStoredModule(0xE0000, 0xFFFF, 0, 0x0C, 0, 0, BytesOf("bb"))
        .PutVersionRecord(versionEnd - 22, "AMIBIOSC0627", 0xE000, 0x0000)
        .Lines(Quoted("AMIBIOSC0627") + TableHeaderEn + ProbeModuleLine)
        .File("r00E0000.ver", BytesOf("bb"));
}

const E2eCase ProbeCases[] = {
    {"RecordAtImageTopRunsNoProbe", [] { return ProbeChainImage(0x100000); }},
    {"RecordEndingAboveF8000RunsNoProbe", [] { return ProbeChainImage(0xF8800); }},
    {"RecordEndingAtF8000ProbesF8000", [] { return ProbeChainImage(0xF8000).Lines(ProbeF8Line).File("r00F8000.dec", BootF8); }},
    {"RecordEndingAtF0800ProbesF8000Only", [] { return ProbeChainImage(0xF0800).Lines(ProbeF8Line).File("r00F8000.dec", BootF8); }},
    {"RecordEndingAtF0000ProbesBoth",
     [] { return ProbeChainImage(0xF0000).Lines(ProbeF8Line + ProbeF0Line).File("r00F8000.dec", BootF8).File("r00F0000.dec", BootF0); }},
    // Found through "$SIP", the record starting at F7FF0h counts as F7FF0h
    // (not F8006h, its end): the probe at F8000h runs, the one at F0000h
    // does not. The record's pointer words fall on bytes 2 to 5 of the
    // boot-block record and hold the same values (offset 0, segment 0400h).
    {"LocatedRecordCountsFromItsFirstByte",
     [] {
         return ChainCase(0x100000)
             .Put(0xF8000, RecordOf(BootF8, 0x1000))
             .Put(0xF0000, RecordOf(BootF0, 0x1000))
             .PutVersionRecord(0xF7FF0, "AMIBIOSC1627", 0x0400, 0x0000)
             .PutSipPointer(0xFFFF8006)
             .PutStoredModule(0x04000, 0xFFFF, 0, 0x0C, 0, 0, BytesOf("bb"))
             .Lines(Quoted("AMIBIOSC1627") + TableHeaderEn +
                    "0400:0000  00002  0000:0000  ROM-ID              => 00000002  r0004000.ver\r\n" + ProbeF8Line)
             .File("r0004000.ver", BytesOf("bb"))
             .File("r00F8000.dec", BootF8);
     }},
    // "AMIB" with an unpacked size of 0 gives an empty file; F0000h is blank.
    {"SignatureBlockPassesProbeBlankBytesDoNot",
     [] {
         return ChainCase()
             .PutText(0xF8000, "AMIB")
             .PutU32(0xF8004, 0)
             .PutStoredModule(0xE0000, 0xFFFF, 0, 0x0C, 0, 0, BytesOf("bb"))
             .PutVersionRecord(0xEFFEA, "AMIBIOSC0627", 0xE000, 0x0000)
             .Lines(Quoted("AMIBIOSC0627") + TableHeaderEn + ProbeModuleLine +
                    ":000F8000  94D41  ????:????  T=??                -> 00000000  r00F8000.dec\r\n")
             .File("r00E0000.ver", BytesOf("bb"))
             .File("r00F8000.dec", Bytes{});
     }},
};

E2E_CASE_TABLE(Chain, BootBlock, Run, ::testing::ValuesIn(ProbeCases));

// ---------------------------------------------------------------------------
// The recovery module.

const Bytes RecoveryData = CodeLikeData(0x700, 41);
const Bytes OtherRecoveryData = CodeLikeData(0x300, 42);

ImageCase RecoveryChainImage()
{
    return ChainFrom(0xE000, 0x0000)
        .PutStoredModule(0xE0000, 0xFFFF, 0, 0x0C, 0, 0, BytesOf("rc"))
        .Lines("E000:0000  00002  0000:0000  ROM-ID              => 00000002  r00E0000.ver\r\n")
        .File("r00E0000.ver", BytesOf("rc"))
        .Put(0xF4000, RecordOf(RecoveryData, 0x0C00))
        .Put(0xF6000, RecordOf(OtherRecoveryData, 0x0800));
}

const std::string RecoveryLine =
    "000F4000:  00C00             recovery            -> 00000700  recovery.dec\r\n";

const E2eCase RecoveryCases[] = {
    {"LowerOfTwoPatternsWins",
     [] {
         return RecoveryChainImage()
             .Put(0xF3000, RecoveryLoader(0x4000))
             .Put(0xFF000, RecoveryLoader(0x6000))
             .Lines(RecoveryLine)
             .File("recovery.dec", RecoveryData);
     }},
    {"PatternAtFFFE0IsFound",
     [] { return RecoveryChainImage().Put(0xFFFE0, RecoveryLoader(0x4000)).Lines(RecoveryLine).File("recovery.dec", RecoveryData); }},
    {"PatternAtFFFE1IsNotFound", [] { return RecoveryChainImage().Put(0xFFFE1, RecoveryLoader(0x4000)); }},
    // The record at FFFFCh has its packed size inside the image and its
    // unpacked size past FFFFFh, where it reads as 0.
    {"RecordPastImageEndReadsAsZero",
     [] {
         return RecoveryChainImage()
             .Put(0xFF000, RecoveryLoader(0xFFFC))
             .PutU32(0xFFFFC, 0x00012345)
             .Lines("000FFFFC:  12345             recovery            -> 00000000  recovery.dec\r\n")
             .File("recovery.dec", Bytes{});
     }},
};

E2E_CASE_TABLE(Chain, Recovery, Run, ::testing::ValuesIn(RecoveryCases));

}  // namespace
