// End-to-end runs with the record file that ROMPEEL_RECORDS names: each case
// is run without the variable and with it, and both runs must give the same
// standard output, exit code and target directory; with it, the record file
// holds exactly the lines written out in the case. The images cover line
// shapes of several walkers, a flash set's parts, a run that is not
// recognised, one that ends with a runtime error, and a record file that
// cannot be made.
#include <sys/stat.h>

#include <filesystem>

#include "support/image_case.h"
#include "support/lha_member.h"

using namespace e2e;

namespace {

// A number of a record line: upper-case hexadecimal without leading zeros.
std::string H(uint32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", value);
    return buffer;
}

// One record line: its fields joined by TABs, and its LF.
std::string Line(std::initializer_list<std::string> fields)
{
    std::string line;
    for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + field;
    return line + "\n";
}

const std::string FileHead = Line({"rompeel-records", "1"});

// A case: the run as it is without the variable, and the whole record file
// its run with ROMPEEL_RECORDS=<recordsPath> writes (none when absent).
struct RecordedRun {
    E2eRun run;
    std::optional<std::string> records;
    std::string recordsPath = "records.txt";
    bool fifo = false;  // the path is a FIFO without a reader
    std::optional<Bytes> kept = std::nullopt;  // the path is a file of the caller's that keeps these bytes
};

struct RecordsCase {
    const char* name;
    std::function<RecordedRun()> build;
};

void PrintTo(const RecordsCase& c, std::ostream* os) { *os << c.name; }

// A linked module chain: a runtime module placed into MIX.dec, a stored
// ROM-ID module and a runtime module whose stream breaks (its line shows the
// error, and MIX.dec holds what was decoded of it).
RecordedRun ModuleChain()
{
    const Packed runtime = Pack(CodeLikeData(0x1800, 1));
    const Broken broken = BrokenRecord(CodeLikeData(0x2000, 2), 0x3000, 0x600);
    const uint32_t runtimeSize = uint32_t(runtime.record.size());
    const uint32_t brokenSize = uint32_t(broken.record.size());
    ImageCase c;
    c.stdinFromDevNull = true;
    c.PutVersionRecord(0xFBFEA, "AMIBIOSC0627", 0xE000, 0x0000)
        .PutCompressedModule(0xE0000, 0xE000, 0x1000, uint16_t(runtimeSize), 0x02, 0xF000, 0x0000, runtime.record)
        .PutStoredModule(0xE1000, 0xE000, 0x2000, 0x0C, 0x0000, 0x0000, BytesOf("ABCD"))
        .PutCompressedModule(0xE2000, 0xFFFF, 0x0000, uint16_t(brokenSize), 0x00, 0xF000, 0x4000, broken.record)
        .Lines(Quoted("AMIBIOSC0627") + TableHeaderEn)
        .Lines("E000:0000  " + Hex(runtimeSize, 5) + "  F000:0000  Runtime             -> " +
               Hex(uint32_t(runtime.data.size()), 8) + "  F0000000.dec +mix\r\n")
        .Lines("E000:1000  00004  0000:0000  ROM-ID              => 00000004  r00E1000.ver\r\n")
        .Lines("E000:2000  " + Hex(brokenSize, 5) + "  F000:4000  POST                -> " + DecompressErrorEn +
               " +mix\r\n")
        .File("F0000000.dec", runtime.data)
        .File("r00E1000.ver", BytesOf("ABCD"))
        .File("MIX.dec", MixOf({{0, runtime.data}, {0x4000, broken.extraction}}));
    return {c.Run(), FileHead + Line({"input", "rom.bin", "131072"}) + Line({"message", "\"AMIBIOSC0627\""}) +
                         Line({"layout", "module-chain"}) +
                         Line({"module", "000E0000", H(runtimeSize), "F000:0000", "Runtime", "packed",
                               H(uint32_t(runtime.data.size())), "F0000000.dec", "written+mix"}) +
                         Line({"module", "000E1000", "4", "0000:0000", "ROM-ID", "stored", "4", "r00E1000.ver",
                               "written"}) +
                         Line({"module", "000E2000", H(brokenSize), "F000:4000", "POST", "packed", "-", "-",
                               "decompress-error"}) +
                         Line({"end", "0"})};
}

// The segment table: a runtime module (placed into MIX.dec without a mark on
// its line), the version text entry, which is not written, and a module of
// another type.
RecordedRun SegmentTable()
{
    const Packed runtime = Pack(CodeLikeData(0x1400, 3));
    const Packed other = Pack(TextLikeData(0x900, 4));
    ImageCase c;
    c.PutText(0xE0000, "AMIBIOSC0799TEST").PutU16(0xE0010, 3);
    c.PutU8(0xE0012, 0x00).PutU8(0xE0013, 0x10).PutU16(0xE0014, 0x1000);
    c.PutU8(0xE0016, 0x03).PutU8(0xE0017, 0x00).PutU16(0xE0018, 0x3000);
    c.PutU8(0xE001A, 0x44).PutU8(0xE001B, 0x80).PutU16(0xE001C, 0x5000);
    c.Put(0xE1000, runtime.record).PutText(0xE3000, "AMIBIOS ").Put(0xE5000, other.record);
    c.Lines(Quoted("AMIBIOSC0799TEST") + TableHeaderEn)
        .Lines("E000:1000  " + Hex(runtime.packedSize(), 5) + "  ????:1000  T=00                -> " +
               Hex(uint32_t(runtime.data.size()), 8) + "  r00E1000.dec\r\n")
        .Lines("E000:3000  94D41  ????:0000  T=03                = \"AMIBIOS \"\r\n")
        .Lines("E000:5000  " + Hex(other.packedSize(), 5) + "  ????:8000  T=44                -> " +
               Hex(uint32_t(other.data.size()), 8) + "  r00E5000.dec\r\n")
        .File("r00E1000.dec", runtime.data)
        .File("r00E5000.dec", other.data)
        .File("MIX.dec", MixOf({{0x1000, runtime.data}}));
    return {c.Run(), FileHead + Line({"input", "rom.bin", "131072"}) + Line({"layout", "segment-table"}) +
                         Line({"message", "\"AMIBIOSC0799TEST\""}) +
                         Line({"module", "000E1000", H(runtime.packedSize()), "????:1000", "T=00", "packed",
                               H(uint32_t(runtime.data.size())), "r00E1000.dec", "written+mix"}) +
                         Line({"module", "000E3000", "42494D41", "????:0000", "T=03", "stored", "-", "-",
                               "not-written version text"}) +
                         Line({"module", "000E5000", H(other.packedSize()), "????:8000", "T=44", "packed",
                               H(uint32_t(other.data.size())), "r00E5000.dec", "written"}) +
                         Line({"end", "0"})};
}

// The signature scan: an option ROM at the load base, then a compressed
// record behind blank bytes; both layout lines.
RecordedRun ScanOfRecords()
{
    const Packed module = Pack(CodeLikeData(0x1000, 5));
    EXPECT_GT(module.packedSize(), 0x100u);
    ImageCase c(0x10000);
    c.Put(0xF0000, OptionRomBlock()).Put(0xF0400, module.record);
    c.Lines(OptionRomLine(0xF0000) + TableHeaderEn)
        .Positioned(0xF0400, module.packedSize(), module.data)
        .File("000F0000.dec", OptionRomBlock());
    return {c.Run(), FileHead + Line({"input", "rom.bin", "65536"}) + Line({"layout", "signature-scan"}) +
                         Line({"module", "000F0000", "200", "????:????", "T=??", "stored", "200", "000F0000.dec",
                               "written"}) +
                         Line({"layout", "compressed-records"}) +
                         Line({"module", "000F0400", H(module.packedSize()), "????:????", "T=??", "packed",
                               H(uint32_t(module.data.size())), "r00F0400.dec", "written"}) +
                         Line({"end", "0"})};
}

// Archive members: one written under its own name, and a stored one whose
// CRC-16 does not match its bytes.
RecordedRun ArchiveMembers()
{
    LhaMemberFields good;
    good.name = BytesOf("setup.bin");
    good.stamp = 0x50000000;
    good.data = CodeLikeData(0x900, 6);
    LhaMemberFields bad;
    bad.stored = true;
    bad.name = BytesOf("logo.bmp");
    bad.stamp = 0x40020000;
    bad.data = TextLikeData(0x200, 7);
    const LhaMember first = MakeLhaMember(good);
    LhaMember second = MakeLhaMember(bad);
    second.bytes[second.crcOffset] ^= 0x01;
    // The header's checksum covers the CRC field: made right again.
    uint8_t sum = 0;
    for (size_t i = 2; i < size_t(second.bytes[0]) + 2; ++i) sum = uint8_t(sum + second.bytes[i]);
    second.bytes[1] = sum;
    const uint32_t secondAt = 0xF0000 + uint32_t(first.bytes.size()) + 1;
    ImageCase c(0x10000);
    c.Put(0xF0000, first.bytes).Put(secondAt, second.bytes);
    c.Lines(TableHeaderEn)
        .Lines(":000F0000  " + Hex(first.packedSize, 5) + "  5000:0000  setup.bin           -> " +
               Hex(0x900, 8) + "  setup.bin\r\n")
        .Lines(":" + Hex(secondAt, 8) + "  00200  4002:0000  logo.bmp            => " + DecompressErrorEn + "\r\n")
        .File("setup.bin", good.data);
    return {c.Run(), FileHead + Line({"input", "rom.bin", "65536"}) + Line({"layout", "signature-scan"}) +
                         Line({"layout", "lha-members"}) +
                         Line({"module", "000F0000", H(first.packedSize), "5000:0000", "setup.bin", "packed", "900",
                               "setup.bin", "written"}) +
                         Line({"module", Hex(secondAt, 8), "200", "4002:0000", "logo.bmp", "stored", "-", "-",
                               "decompress-error"}) +
                         Line({"end", "0"})};
}

// The IBM ROM tables, whose lines have a shape of their own: a compressed
// and a stored module.
RecordedRun IbmRom()
{
    const Packed packed = Pack(CodeLikeData(0x1000, 8));
    const Bytes stored = TextLikeData(0x8000, 9);
    ImageCase c(0x20000);
    c.PutText(0xFE008, "COPR. IBM 1981");
    c.PutU16(0xE0000, 0x10).PutU16(0xE0002, 0xE000).PutU32(0xE0004, 0x300);
    c.PutU16(0xE0008, 0x00).PutU16(0xE000A, 0xF000).PutU32(0xE000C, 0x8000);
    c.Put(0xE0010, packed.record).Put(0xF0000, stored);
    c.Lines("IBM ROM (Thinkpad 770)..\r\n")
        .Lines("000E0000:--> E000:0010,00000300  lzh5: " + Hex(packed.packedSize(), 8) + "->00001000  000E0010.dec\r\n")
        .Lines("000E0008:--> F000:0000,00008000  none: 00008000=>00008000  000F0000.dec\r\n")
        .File("000E0010.dec", packed.data)
        .File("000F0000.dec", c.image.Slice(0xF0000, 0x8000));
    return {c.Run(), FileHead + Line({"input", "rom.bin", "131072"}) + Line({"layout", "ibm-rom"}) +
                         Line({"module", "000E0000", "300", "E000:0010", "lzh5", "packed", "1000", "000E0010.dec",
                               "written"}) +
                         Line({"module", "000E0008", "8000", "F000:0000", "none", "stored", "8000", "000F0000.dec",
                               "written"}) +
                         Line({"end", "0"})};
}

// A flash set of two parts placed at the prompts, each beginning with an lh5
// stream that the search of flash sets finds.
RecordedRun FlashSet()
{
    RecordedRun c;
    c.run = StreamsAtPartStarts({{0xE0000, 0x10000}, {0xF0000, 0x10000}});
    std::string records = FileHead + Line({"input", "p1.bin", "65664"}) + Line({"part", "p1.bin", "E0000", "10000"}) +
                          Line({"part", "p2.bin", "F0000", "10000"}) + Line({"layout", "signature-scan"}) +
                          Line({"layout", "flash-lh5-search"});
    for (uint32_t i = 0; i < 2; ++i) {
        const Bytes module = CodeLikeData(0x600, i + 1);
        const uint32_t address = 0xE0000 + 0x10000 * i;
        records += Line({"module", Hex(address, 8), H(uint32_t(Lh5EncodeLikeLha(module).size())), "????:????", "T=??",
                         "packed", "600", PositionName(address), "written"});
    }
    c.records = records + Line({"end", "0"});
    return c;
}

// An image no layout takes: the scan's layout, and the line that says so.
RecordedRun NotABios()
{
    return {ImageCase(0x10000).NotABios().Run(),
            FileHead + Line({"input", "rom.bin", "65536"}) + Line({"layout", "signature-scan"}) +
                Line({"message", "This file is not an AMI-BIOS?"}) + Line({"end", "1"})};
}

// A first file that does not exist: the run ends with runtime error 2, and
// the record file with its code.
RecordedRun MissingInput()
{
    E2eRun run;
    run.arguments = {"missing.rom", "out"};
    run.out = BannerLines() + "missing.rom ";
    run.exitCode = 2;
    run.failureReport = true;
    run.targetCheck = TargetCheck::Absent;
    return {run, FileHead + Line({"end", "2"})};
}

// `rompeel --help`: the file's first line and its end (the usage itself is
// the help's own cases' matter).
RecordedRun Help()
{
    E2eRun run;
    run.arguments = {"--help"};
    run.outChecked = false;
    run.targetCheck = TargetCheck::Unchecked;
    return {run, FileHead + Line({"end", "0"})};
}

// A record file that cannot be made (its directory is missing) ends
// nothing: the run goes on as without it.
RecordedRun RecordsNowhere()
{
    RecordedRun c = ScanOfRecords();
    c.records.reset();
    c.recordsPath = "no-such-directory/records.txt";
    return c;
}

// A FIFO that no one reads is no record file: the run neither waits for a
// reader nor changes.
RecordedRun RecordsToAFifo()
{
    RecordedRun c = ScanOfRecords();
    c.records.reset();
    c.fifo = true;
    c.run.timeLimitSeconds = 20;
    c.run.prepare = [](const TempDir& dir, E2eRun&) {
        return mkfifo((dir / "records.txt").c_str(), 0600) == 0 ? "" : "no FIFO can be made here";
    };
    return c;
}

// A variable that names the image itself, or any file that is no earlier
// record file, leaves it as it is: the run writes no records.
RecordedRun RecordsOntoTheInput()
{
    RecordedRun c = ScanOfRecords();
    c.records.reset();
    c.recordsPath = c.run.arguments.front();
    for (const auto& [name, bytes] : c.run.inputs)
        if (name == c.recordsPath) c.kept = bytes;
    return c;
}

const RecordsCase RecordsCases[] = {
    {"ModuleChain", ModuleChain},
    {"SegmentTable", SegmentTable},
    {"ScanOfRecords", ScanOfRecords},
    {"ArchiveMembers", ArchiveMembers},
    {"IbmRom", IbmRom},
    {"FlashSet", FlashSet},
    {"NotABios", NotABios},
    {"MissingInput", MissingInput},
    {"Help", Help},
    {"RecordsNowhere", RecordsNowhere},
    {"RecordsToAFifo", RecordsToAFifo},
    {"RecordsOntoTheInput", RecordsOntoTheInput},
};

class Records : public ::testing::TestWithParam<RecordsCase> {};

TEST_P(Records, LeaveTheRunAsItIsAndTellWhatItDid)
{
    if (TestsOtherProgram()) GTEST_SKIP() << "only the POSIX program writes a record file";
    const RecordedRun c = GetParam().build();
    {
        SCOPED_TRACE("without ROMPEEL_RECORDS");
        RunE2eCase(c.run);
    }
    E2eRun with = c.run;
    with.environment.push_back("ROMPEEL_RECORDS=" + c.recordsPath);
    with.check = [&c](const TempDir& dir) {
        const std::string path = dir / c.recordsPath;
        if (c.kept) {
            EXPECT_TRUE(SameBytes(ReadFileBytes(path), *c.kept)) << path;
            return;
        }
        if (!c.records) {
            EXPECT_EQ(std::filesystem::is_fifo(path), c.fifo) << path;
            if (!c.fifo) {
                EXPECT_FALSE(FileExists(path)) << path;
            }
            return;
        }
        ASSERT_TRUE(FileExists(path)) << path;
        // Made for the caller alone.
        EXPECT_EQ(std::filesystem::status(path).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const Bytes bytes = ReadFileBytes(path);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), *c.records);
    };
    SCOPED_TRACE("with ROMPEEL_RECORDS");
    RunE2eCase(with);
}

INSTANTIATE_TEST_SUITE_P(Cases, Records, ::testing::ValuesIn(RecordsCases),
                         [](const ::testing::TestParamInfo<RecordsCase>& info) { return info.param.name; });

}  // namespace
