// End-to-end runs of the version record search, the choice of walker, the
// linked module chain, the boot-block probes and the recovery search. Every
// case builds an image, runs the program on it in a fresh directory and
// compares the whole standard output, the exit code and every file written.
#include "support/e2e_harness.h"

using namespace e2e;

namespace {

// A plain image being built for a case, and what the run gives after the
// line that names the input file; it becomes the case's run.
struct ChainImage {
    ImageBuilder image{0x20000};
    std::string listing;
    int exitCode = 0;
    std::map<std::string, Bytes> files;

    operator E2eRun() const
    {
        E2eRun run;
        run.inputs["rom.bin"] = image.bytes;
        run.stdinFromDevNull = true;
        run.out = PlainStart() + listing;
        run.exitCode = exitCode;
        run.files = files;
        return run;
    }
};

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

std::string Quoted(const std::string& text) { return "\"" + text + "\"\r\n"; }

// The one-module chain most locator cases lead to.
const std::string OneModuleLine =
    "F000:1000  00004  0000:0000  ROM-ID              => 00000004  r00F1000.ver\r\n";

void PutOneModuleChain(ImageBuilder& image)
{
    image.PutStoredModule(0xF1000, 0xFFFF, 0x0000, 0x0C, 0x0000, 0x0000, BytesOf("ABCD"));
}

std::map<std::string, Bytes> OneModuleFiles() { return {{"r00F1000.ver", BytesOf("ABCD")}}; }

// The whole outcome expected when a located record leads to the one-module chain.
ChainImage LocatedOneModule(uint32_t imageSize, const std::string& versionLines)
{
    ChainImage s;
    s.image = ImageBuilder(imageSize);
    PutOneModuleChain(s.image);
    s.listing = versionLines + TableHeaderEn + OneModuleLine;
    s.files = OneModuleFiles();
    return s;
}

// ---------------------------------------------------------------------------
// Finding the version record.

const E2eCase VersionCases[] = {
    {"ScanFindsRecordEndingAtImageTop",
     [] {
         ChainImage s = LocatedOneModule(0x10000, Quoted("AMIBIOSC0627"));
         s.image.PutVersionRecord(0xFFFEA, "AMIBIOSC0627", 0xF000, 0x1000);
         return s;
     }},
    // The version text's control bytes (a terminal reset) are shown as "?".
    {"VersionTextWithControlBytes",
     [] {
         ChainImage s = LocatedOneModule(0x10000, Quoted("AMIBIOSC0?c7"));
         s.image.PutVersionRecord(0xFFFEA, "AMIBIOSC0\x1b" "c7", 0xF000, 0x1000);
         return s;
     }},
    {"HighestBoundaryWins",
     [] {
         ChainImage s = LocatedOneModule(0x10000, Quoted("AMIBIOSC0BBB"));
         s.image.PutVersionRecord(0xF7FEA, "AMIBIOSC0AAA", 0xF000, 0x2000);
         s.image.PutStoredModule(0xF2000, 0xFFFF, 0, 0x0C, 0, 0, BytesOf("LOW!"));
         s.image.PutVersionRecord(0xFBFEA, "AMIBIOSC0BBB", 0xF000, 0x1000);
         return s;
     }},
    {"RecordOffBoundaryFoundThroughCandidateA",
     [] {
         ChainImage s = LocatedOneModule(0x10000, Quoted("AMIBIOSC0627"));
         s.image.PutVersionRecord(0xF1234, "AMIBIOSC0627", 0xF000, 0x1000);
         s.image.PutText(0xFFF54, "AMIBOOT ROM");
         s.image.PutU32(0xFFFA0, 0xABCD1234);  // only the low word counts for A
         return s;
     }},
    {"CandidateBFromLoadBase",
     [] {
         // A = F1000h holds the module header, B = E0000h + 1000h the record.
         ChainImage s = LocatedOneModule(0x20000, Quoted("AMIBIOSC1B00"));
         s.image.PutVersionRecord(0xE1000, "AMIBIOSC1B00", 0xF000, 0x1000);
         s.image.PutText(0xFFF40, "AMIBOOT ROM");
         s.image.PutU32(0xFFFA0, 0x1000);
         return s;
     }},
    {"CandidateAWinsOverB",
     [] {
         ChainImage s = LocatedOneModule(0x20000, Quoted("AMIBIOSC1AAA"));
         s.image.PutVersionRecord(0xF2000, "AMIBIOSC1AAA", 0xF000, 0x1000);
         s.image.PutVersionRecord(0xE2000, "AMIBIOSC1BBB", 0xF000, 0x3000);
         s.image.PutText(0xFFF44, "AMIBOOT ROM");
         s.image.PutU32(0xFFFA0, 0x2000);
         return s;
     }},
    {"SipLocatorTriedWhenNeitherCandidateHolds",
     [] {
         ChainImage s = LocatedOneModule(0x10000, Quoted("AMIBIOSC2SIP"));
         s.image.PutText(0xFFF50, "AMIBOOT ROM");
         s.image.PutU32(0xFFFA0, 0x3000);
         s.image.PutText(0xFFFD4, "$SIP");
         s.image.PutU32(0xFFFD0, 0xFFFF4016);
         s.image.PutVersionRecord(0xF4000, "AMIBIOSC2SIP", 0xF000, 0x1000);
         return s;
     }},
    {"SipLowestAddressGivesRecordAt7FFEA",
     [] {
         ChainImage s = LocatedOneModule(0x100000, Quoted("AMIBIOSC1SIP"));
         s.image.PutText(0xFFFD4, "$SIP");
         s.image.PutU32(0xFFFD0, 0xFFF80000);
         s.image.PutVersionRecord(0x7FFEA, "AMIBIOSC1SIP", 0xF000, 0x1000);
         return s;
     }},
    {"SipAddressBelowTopHalfMegabyteIsIgnored",
     [] {
         // Nothing is found, so the signature scan takes the image: its
         // first 64 KiB are blank and it finds no record.
         ChainImage s;
         s.image = ImageBuilder(0x100000);
         PutOneModuleChain(s.image);
         s.image.PutText(0xFFFD4, "$SIP");
         s.image.PutU32(0xFFFD0, 0xFFF7FFFF);
         s.image.PutVersionRecord(0x7FFE9, "AMIBIOSC1SIP", 0xF000, 0x1000);
         s.listing = "This file is not an AMI-BIOS?\r\n";
         s.exitCode = 1;
         return s;
     }},
    {"RecordAtAddressZeroCountsAsNotFound",
     [] {
         // Candidate B = LoadBase 0 + 0 finds a record at address 0: its
         // line is shown, but the "$SIP" locator still runs and wins.
         ChainImage s = LocatedOneModule(0x100000, Quoted("AMIBIOSC1ZRO") + Quoted("AMIBIOSC2SIP"));
         s.image.PutVersionRecord(0x00000, "AMIBIOSC1ZRO", 0xF000, 0x3000);
         s.image.PutText(0xFFF40, "AMIBOOT ROM");
         s.image.PutU32(0xFFFA0, 0x00000000);
         s.image.PutText(0xFFFD4, "$SIP");
         s.image.PutU32(0xFFFD0, 0xFFF84016);
         s.image.PutVersionRecord(0x84000, "AMIBIOSC2SIP", 0xF000, 0x1000);
         return s;
     }},
    {"CandidateRunningPastImageEndIsNoRecord",
     [] {
         // A = FFFF0h holds "AMIBIOSC" but the 22 bytes of a record would
         // reach past FFFFFh; B lies far outside the image.
         ChainImage s = LocatedOneModule(0x10000, Quoted("AMIBIOSC2SIP"));
         s.image.PutText(0xFFFF0, "AMIBIOSC");
         s.image.PutText(0xFFF40, "AMIBOOT ROM");
         s.image.PutU32(0xFFFA0, 0x7000FFF0);
         s.image.PutText(0xFFFD4, "$SIP");
         s.image.PutU32(0xFFFD0, 0xFFFF4016);
         s.image.PutVersionRecord(0xF4000, "AMIBIOSC2SIP", 0xF000, 0x1000);
         return s;
     }},
};

E2E_CASE_TABLE(Chain, VersionRecord, Run, ::testing::ValuesIn(VersionCases));

// ---------------------------------------------------------------------------
// The choice among the walkers when no record was found.

// A segment-table image whose first entry's record exists in neither
// segment E000h nor F000h.
ImageBuilder SegmentTableImage(uint16_t entryCount)
{
    ImageBuilder image(0x20000);
    image.PutText(0xE0000, "AMIBIOSC0123ABCD");
    image.PutU16(0xE0010, entryCount);
    return image;
}

const E2eCase ChoiceCases[] = {
    {"EntryCount29TakesSegmentTable",
     [] {
         ChainImage s;
         s.image = SegmentTableImage(29);
         s.listing = Quoted("AMIBIOSC0123ABCD") + TableHeaderEn + "Can not find source segment!\r\n";
         s.exitCode = 1;
         return s;
     }},
    {"EntryCount30TakesSignatureScan",
     [] {
         // The scan finds the "AMIB" block at E0000h and nothing after it.
         ChainImage s;
         s.image = SegmentTableImage(30);
         s.listing = TableHeaderEn;
         return s;
     }},
    {"FlashImageNeverTakesSegmentTable",
     [] {
         // The same image as the only part of a flash image.
         FlashPart part;
         part.chainSize = 0x20000;
         part.data = SegmentTableImage(29).bytes;
         E2eRun run;
         run.inputs["rom.bin"] = FlashPartFile(part);
         run.stdinFromDevNull = true;
         run.out = BannerLines() + "rom.bin " + Prompt(0xE0000) + TableHeaderEn;
         return run;
     }},
    {"RecordWithFirstSegmentZeroStillTakesChain",
     [] {
         ChainImage s;
         s.image.PutVersionRecord(0xFBFEA, "AMIBIOSC0627", 0x0000, 0x1000);
         s.listing = Quoted("AMIBIOSC0627") + TableHeaderEn + ChainErrorEn;
         s.exitCode = 1;
         return s;
     }},
};

E2E_CASE_TABLE(Chain, LayoutChoice, Run, ::testing::ValuesIn(ChoiceCases));

// ---------------------------------------------------------------------------
// Walking the chain.

// Every chain case starts from a record that ends at FC000h, which is above
// both boot-block probes.
ChainImage ChainChainImage(uint16_t segment, uint16_t offset)
{
    ChainImage s;
    s.image.PutVersionRecord(0xFBFEA, "AMIBIOSC0627", segment, offset);
    s.listing = Quoted("AMIBIOSC0627") + TableHeaderEn;
    return s;
}

Bytes MixOf(std::initializer_list<std::pair<size_t, Bytes>> placements)
{
    Bytes mix(0x10000, 0xCC);
    for (auto& [at, bytes] : placements)
        for (size_t i = 0; i < bytes.size() && at + i < mix.size(); ++i) mix[at + i] = bytes[i];
    return mix;
}

// A 512 KiB image whose chain ends in a module of 1 MiB, the most the
// extraction buffer holds, with a small module before it or not; the
// buffer is then brought in whole before the big one is decoded (or, after
// the small one, its first pages are in place already).
ChainImage MegabyteModuleImage(bool smallFirst)
{
    ChainImage s;
    s.image = ImageBuilder(0x80000);
    s.image.PutVersionRecord(0xFBFEA, "AMIBIOSC0627", 0x8000, 0x0000);
    s.listing = Quoted("AMIBIOSC0627") + TableHeaderEn;
    const Bytes small = CodeLikeData(0x3000, 51);
    const Bytes big = CodeLikeData(0x100000, 52);
    const Bytes bigRecord = MakeCompressedRecord(big, true);
    const uint32_t bigAt = smallFirst ? 0x82000 : 0x80000;
    EXPECT_LT(bigAt + 20 + bigRecord.size(), 0xFBFEAu) << "the big record fits below the version record";
    if (smallFirst) {
        s.image.PutCompressedModule(0x80000, 0x8200, 0x0000, 0x3000, 0x01, 0x0000, 0x0000,
                                    RecordOf(small, 0x1F00));
        s.listing += "8000:0000  03000  0000:0000  Setup Server        -> 00003000  r0080000.dec\r\n";
        s.files["r0080000.dec"] = small;
    }
    s.image.PutCompressedModule(bigAt, 0xFFFF, 0x0000, 0xFFFF, 0x00, 0x0000, 0x0000, bigRecord);
    s.listing += std::string(smallFirst ? "8200" : "8000") + ":0000  0FFFF  0000:0000  POST                -> 00100000  " +
                 (smallFirst ? "r0082000.dec" : "r0080000.dec") + "\r\n";
    s.files[smallFirst ? "r0082000.dec" : "r0080000.dec"] = big;
    return s;
}

const E2eCase ChainCases[] = {
    {"MegabyteModule", [] { return MegabyteModuleImage(false); }},
    {"MegabyteModuleAfterASmallOne", [] { return MegabyteModuleImage(true); }},
    {"RawAndCompressedModules",
     [] {
         ChainImage s = ChainChainImage(0xE000, 0x0000);
         Bytes setup = CodeLikeData(0x2000, 1);
         Bytes pci = CodeLikeData(0x900, 2);
         Bytes logo = TextLikeData(0x1500, 3);
         Bytes virus = RandomData(0x300, 4);
         s.image.PutStoredModule(0xE0000, 0xE000, 0x0100, 0x0C, 0x0000, 0x0000, BytesOf("ABCD"));
         s.image.PutCompressedModule(0xE0100, 0xE000, 0x1000, 0x1234, 0x01, 0x0000, 0x0000,
                       RecordOf(setup, 0xE00));
         s.image.PutCompressedModule(0xE1000, 0xE100, 0x1000, 0xABCD, 0x20, 0xC000, 0x0000,
                       RecordOf(pci, 0xF00));
         s.image.PutStoredModule(0xE2000, 0xE000, 0x2100, 0x16, 0x1234, 0x5678, BytesOf("xyz"));
         s.image.PutStoredModule(0xE2100, 0xDE32, 0x4000, 0x41, 0x0000, 0x0000, BytesOf("hi"));
         s.image.PutCompressedModule(0xE2320, 0xE000, 0x3000, 0x0800, 0x31, 0x0000, 0x0000,
                       RecordOf(logo, 0xC00));
         s.image.PutCompressedModule(0xE3000, 0xFFFF, 0x1234, 0x00400, 0x36, 0x0000, 0x0001,
                       RecordOf(virus, 0x400));
         s.listing +=
             "E000:0000  00004  0000:0000  ROM-ID              => 00000004  r00E0000.ver\r\n"
             "E000:0100  01234  0000:0000  Setup Server        -> 00002000  r00E0100.dec\r\n"
             "E000:1000  0ABCD  C000:0000  PCI AddOn ROM       -> 00000900  C0000000.pci\r\n"
             "E100:1000  00003  1234:5678  16?                 => 00000003  12345678.dec\r\n"
             "E000:2100  00002  0000:0000  41?                 => 00000002  r00E2100.dec\r\n"
             "DE32:4000  00800  0000:0000  OEM Logo Data       -> 00001500  r00E2320.oem\r\n"
             "E000:3000  00400  0000:0001  Virus               -> 00000300  00000001.vir\r\n";
         s.files = {{"r00E0000.ver", BytesOf("ABCD")}, {"r00E0100.dec", setup},
                    {"C0000000.pci", pci},              {"12345678.dec", BytesOf("xyz")},
                    {"r00E2100.dec", BytesOf("hi")},   {"r00E2320.oem", logo},
                    {"00000001.vir", virus}};
         return s;
     }},
    {"RuntimeModulesGoIntoMix",
     [] {
         ChainImage s = ChainChainImage(0xE000, 0x0000);
         Bytes a = CodeLikeData(0x1000, 11), b = CodeLikeData(0x600, 12), c = CodeLikeData(0x800, 13);
         Bytes d = CodeLikeData(0x200, 14), e = CodeLikeData(0x400, 15), f = CodeLikeData(0x300, 16);
         Bytes g = CodeLikeData(0x100, 17);
         Bytes raw = BytesOf("raw runtime body");
         // F000:8000 and F800:0000 are the same place; the later module wins.
         s.image.PutCompressedModule(0xE0000, 0xE000, 0x1000, 0x0001, 0x02, 0xF000, 0x8000, RecordOf(a, 0xF00));
         s.image.PutCompressedModule(0xE1000, 0xE000, 0x2000, 0x0002, 0x00, 0xE000, 0x0000, RecordOf(b, 0xF00));
         s.image.PutCompressedModule(0xE2000, 0xE000, 0x3000, 0x0003, 0x00, 0xF000, 0x0000, RecordOf(c, 0xF00));
         s.image.PutStoredModule(0xE3000, 0xE000, 0x3100, 0x02, 0xF000, 0x4000, raw);
         s.image.PutCompressedModule(0xE3100, 0xE000, 0x4000, 0x0005, 0x01, 0xF000, 0xC000, RecordOf(f, 0xE00));
         // Only the first 100h bytes fit below the end of the segment.
         s.image.PutCompressedModule(0xE4000, 0xE000, 0x5000, 0x0006, 0x02, 0xF000, 0xFF00, RecordOf(d, 0xF00));
         s.image.PutCompressedModule(0xE5000, 0xE000, 0x6000, 0x0007, 0x02, 0xF800, 0x0000, RecordOf(e, 0xF00));
         // A failed module still places its CCh-filled bytes.
         s.image.PutCompressedModule(0xE6000, 0xE000, 0x7000, 0x0008, 0x02, 0xF000, 0x0100, BrokenRecord({}, 0x100, 8).record);
         // Past the end of the segment: nothing is copied.
         s.image.PutCompressedModule(0xE7000, 0xE000, 0x8000, 0x0009, 0x00, 0xFFFF, 0xFFF0, RecordOf(g, 0xF00));
         // Same name as the second module, which keeps it: this one takes its
         // position name.
         s.image.PutStoredModule(0xE8000, 0xFFFF, 0x0000, 0x00, 0xE000, 0x0000, BytesOf("second"));
         s.listing +=
             "E000:0000  00001  F000:8000  Runtime             -> 00001000  F0008000.dec +mix\r\n"
             "E000:1000  00002  E000:0000  POST                -> 00000600  E0000000.dec\r\n"
             "E000:2000  00003  F000:0000  POST                -> 00000800  F0000000.dec +mix\r\n"
             "E000:3000  00010  F000:4000  Runtime             => 00000010  F0004000.dec\r\n"
             "E000:3100  00005  F000:C000  Setup Server        -> 00000300  F000C000.dec\r\n"
             "E000:4000  00006  F000:FF00  Runtime             -> 00000200  F000FF00.dec +mix\r\n"
             "E000:5000  00007  F800:0000  Runtime             -> 00000400  F8000000.dec +mix\r\n"
             "E000:6000  00008  F000:0100  Runtime             -> Error during decompression! +mix\r\n"
             "E000:7000  00009  FFFF:FFF0  POST                -> 00000100  FFFFFFF0.dec +mix\r\n"
             "E000:8000  00006  E000:0000  POST                => 00000006  r00E8000.dec\r\n";
         Bytes cc(0x100, 0xCC);
         s.files = {{"F0008000.dec", a},  {"E0000000.dec", b}, {"r00E8000.dec", BytesOf("second")},
                    {"F0000000.dec", c},  {"F0004000.dec", raw},
                    {"F000C000.dec", f},  {"F000FF00.dec", d},
                    {"F8000000.dec", e},  {"FFFFFFF0.dec", g},
                    {"MIX.dec", MixOf({{0x8000, a}, {0x0000, c}, {0xFF00, d}, {0x8000, e}, {0x0100, cc}})}};
         return s;
     }},
    {"RefusedRuntimeModulePlacesNothing",
     [] {
         // The second record claims 200000h bytes, more than the extraction
         // takes: the line shows the error and " +mix", MIX.dec is written,
         // but the bytes the first module left behind are not copied.
         ChainImage s = ChainChainImage(0xE000, 0x0000);
         Bytes setup = CodeLikeData(0x800, 18);
         s.image.PutCompressedModule(0xE0000, 0xE000, 0x1000, 0x0001, 0x01, 0xE000, 0x0000,
                       RecordOf(setup, 0xF00));
         Bytes huge;
         AppendU32(huge, 0x400);
         AppendU32(huge, 0x200000);
         huge.resize(0x400, 0x00);
         s.image.PutCompressedModule(0xE1000, 0xFFFF, 0x0000, 0x0002, 0x02, 0xF000, 0x0000, huge);
         s.listing +=
             "E000:0000  00001  E000:0000  Setup Server        -> 00000800  E0000000.dec\r\n"
             "E000:1000  00002  F000:0000  Runtime             -> Error during decompression! +mix\r\n";
         s.files = {{"E0000000.dec", setup}, {"MIX.dec", MixOf({})}};
         return s;
     }},
    {"FirstHeaderEndsChainWhateverTheOffset",
     [] {
         ChainImage s = ChainChainImage(0xE000, 0x0000);
         s.image.PutStoredModule(0xE0000, 0xFFFF, 0xFFFF, 0x0D, 0x0000, 0x0000, BytesOf("1"));
         s.listing += "E000:0000  00001  0000:0000  Int-13              => 00000001  r00E0000.dec\r\n";
         s.files = {{"r00E0000.dec", BytesOf("1")}};
         return s;
     }},
};

E2E_CASE_TABLE(Chain, ModuleChain, Run, ::testing::ValuesIn(ChainCases));

// ---------------------------------------------------------------------------
// Broken chains.

const E2eCase BrokenChainCases[] = {
    {"FirstSegmentFFFF",
     [] {
         ChainImage s = ChainChainImage(0xFFFF, 0x0000);
         s.listing += ChainErrorEn;
         s.exitCode = 1;
         return s;
     }},
    {"NextSegmentZero",
     [] {
         ChainImage s = ChainChainImage(0xE000, 0x0000);
         s.image.PutStoredModule(0xE0000, 0x0000, 0x1234, 0x02, 0xF000, 0x0000, BytesOf("12"));
         s.listing += "E000:0000  00002  F000:0000  Runtime             => 00000002  F0000000.dec\r\n" +
                      ChainErrorEn;
         s.files = {{"F0000000.dec", BytesOf("12")}};
         s.exitCode = 1;
         return s;
     }},
    {"SizeZero",
     [] {
         ChainImage s = ChainChainImage(0xE000, 0x0000);
         s.image.PutStoredModule(0xE0000, 0xFFFF, 0, 0x0C, 0, 0, {});
         s.listing += "E000:0000  " + ChainErrorEn;
         s.exitCode = 1;
         return s;
     }},
    {"HeaderPastImageEndReadsAsZero",
     [] {
         ChainImage s = ChainChainImage(0xFFFE, 0x0100);
         s.listing += "FFFE:0100  " + ChainErrorEn;
         s.exitCode = 1;
         return s;
     }},
    {"LoopBackToVisitedHeader",
     [] {
         // The second header points to itself under another segment:offset.
         ChainImage s = ChainChainImage(0xE000, 0x0000);
         Bytes first = CodeLikeData(0x400, 21);
         s.image.PutCompressedModule(0xE0000, 0xE000, 0x0800, 0x0100, 0x02, 0xF000, 0x0000,
                       RecordOf(first, 0x700));
         s.image.PutStoredModule(0xE0800, 0xDFF0, 0x0900, 0x0C, 0x0000, 0x0000, BytesOf("loop"));
         s.listing +=
             "E000:0000  00100  F000:0000  Runtime             -> 00000400  F0000000.dec +mix\r\n"
             "E000:0800  00004  0000:0000  ROM-ID              => 00000004  r00E0800.ver\r\n" +
             ChainErrorEn;
         s.files = {{"F0000000.dec", first}, {"r00E0800.ver", BytesOf("loop")}};
         s.exitCode = 1;
         return s;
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
ChainImage ProbeChainImage(uint32_t versionEnd)
{
    ChainImage s;
    s.image.Put(0xF8000, RecordOf(BootF8, 0x1000));
    s.image.Put(0xF0000, RecordOf(BootF0, 0x1000));
    s.image.PutStoredModule(0xE0000, 0xFFFF, 0, 0x0C, 0, 0, BytesOf("bb"));
    s.image.PutVersionRecord(versionEnd - 22, "AMIBIOSC0627", 0xE000, 0x0000);
    s.listing = Quoted("AMIBIOSC0627") + TableHeaderEn + ProbeModuleLine;
    s.files = {{"r00E0000.ver", BytesOf("bb")}};
    return s;
}

const E2eCase ProbeCases[] = {
    {"RecordAtImageTopRunsNoProbe", [] { return ProbeChainImage(0x100000); }},
    {"RecordEndingAboveF8000RunsNoProbe", [] { return ProbeChainImage(0xF8800); }},
    {"RecordEndingAtF8000ProbesF8000",
     [] {
         ChainImage s = ProbeChainImage(0xF8000);
         s.listing += ProbeF8Line;
         s.files["r00F8000.dec"] = BootF8;
         return s;
     }},
    {"RecordEndingAtF0800ProbesF8000Only",
     [] {
         ChainImage s = ProbeChainImage(0xF0800);
         s.listing += ProbeF8Line;
         s.files["r00F8000.dec"] = BootF8;
         return s;
     }},
    {"RecordEndingAtF0000ProbesBoth",
     [] {
         ChainImage s = ProbeChainImage(0xF0000);
         s.listing += ProbeF8Line + ProbeF0Line;
         s.files["r00F8000.dec"] = BootF8;
         s.files["r00F0000.dec"] = BootF0;
         return s;
     }},
    {"LocatedRecordCountsFromItsFirstByte",
     [] {
         // Found through "$SIP", the record starting at F7FF0h counts as
         // F7FF0h (not F8006h, its end): the probe at F8000h runs, the one at
         // F0000h does not. The record's pointer words fall on bytes 2 to 5
         // of the boot-block record and hold the same values (offset 0,
         // segment 0400h).
         ChainImage s;
         s.image = ImageBuilder(0x100000);
         s.image.Put(0xF8000, RecordOf(BootF8, 0x1000));
         s.image.Put(0xF0000, RecordOf(BootF0, 0x1000));
         s.image.PutVersionRecord(0xF7FF0, "AMIBIOSC1627", 0x0400, 0x0000);
         s.image.PutText(0xFFFD4, "$SIP");
         s.image.PutU32(0xFFFD0, 0xFFFF8006);
         s.image.PutStoredModule(0x04000, 0xFFFF, 0, 0x0C, 0, 0, BytesOf("bb"));
         s.listing = Quoted("AMIBIOSC1627") + TableHeaderEn +
                     "0400:0000  00002  0000:0000  ROM-ID              => 00000002  r0004000.ver\r\n" +
                     ProbeF8Line;
         s.files = {{"r0004000.ver", BytesOf("bb")}, {"r00F8000.dec", BootF8}};
         return s;
     }},
    {"SignatureBlockPassesProbeBlankBytesDoNot",
     [] {
         // "AMIB" with an unpacked size of 0 gives an empty file; F0000h is blank.
         ChainImage s;
         s.image.PutText(0xF8000, "AMIB");
         s.image.PutU32(0xF8004, 0);
         s.image.PutStoredModule(0xE0000, 0xFFFF, 0, 0x0C, 0, 0, BytesOf("bb"));
         s.image.PutVersionRecord(0xEFFEA, "AMIBIOSC0627", 0xE000, 0x0000);
         s.listing = Quoted("AMIBIOSC0627") + TableHeaderEn + ProbeModuleLine +
                     ":000F8000  94D41  ????:????  T=??                -> 00000000  r00F8000.dec\r\n";
         s.files = {{"r00E0000.ver", BytesOf("bb")}, {"r00F8000.dec", Bytes{}}};
         return s;
     }},
};

E2E_CASE_TABLE(Chain, BootBlock, Run, ::testing::ValuesIn(ProbeCases));

// ---------------------------------------------------------------------------
// The recovery module.

const Bytes RecoveryData = CodeLikeData(0x700, 41);
const Bytes OtherRecoveryData = CodeLikeData(0x300, 42);

ChainImage RecoveryChainImage()
{
    ChainImage s = ChainChainImage(0xE000, 0x0000);
    s.image.PutStoredModule(0xE0000, 0xFFFF, 0, 0x0C, 0, 0, BytesOf("rc"));
    s.listing += "E000:0000  00002  0000:0000  ROM-ID              => 00000002  r00E0000.ver\r\n";
    s.files = {{"r00E0000.ver", BytesOf("rc")}};
    s.image.Put(0xF4000, RecordOf(RecoveryData, 0x0C00));
    s.image.Put(0xF6000, RecordOf(OtherRecoveryData, 0x0800));
    return s;
}

const std::string RecoveryLine =
    "000F4000:  00C00             recovery            -> 00000700  recovery.dec\r\n";

const E2eCase RecoveryCases[] = {
    {"LowerOfTwoPatternsWins",
     [] {
         ChainImage s = RecoveryChainImage();
         s.image.Put(0xF3000, RecoveryLoader(0x4000));
         s.image.Put(0xFF000, RecoveryLoader(0x6000));
         s.listing += RecoveryLine;
         s.files["recovery.dec"] = RecoveryData;
         return s;
     }},
    {"PatternAtFFFE0IsFound",
     [] {
         ChainImage s = RecoveryChainImage();
         s.image.Put(0xFFFE0, RecoveryLoader(0x4000));
         s.listing += RecoveryLine;
         s.files["recovery.dec"] = RecoveryData;
         return s;
     }},
    {"PatternAtFFFE1IsNotFound",
     [] {
         ChainImage s = RecoveryChainImage();
         s.image.Put(0xFFFE1, RecoveryLoader(0x4000));
         return s;
     }},
    {"RecordPastImageEndReadsAsZero",
     [] {
         // The record at FFFFCh has its packed size inside the image and
         // its unpacked size past FFFFFh, where it reads as 0.
         ChainImage s = RecoveryChainImage();
         s.image.Put(0xFF000, RecoveryLoader(0xFFFC));
         s.image.PutU32(0xFFFFC, 0x00012345);
         s.listing += "000FFFFC:  12345             recovery            -> 00000000  recovery.dec\r\n";
         s.files["recovery.dec"] = Bytes{};
         return s;
     }},
};

E2E_CASE_TABLE(Chain, Recovery, Run, ::testing::ValuesIn(RecoveryCases));

}  // namespace
