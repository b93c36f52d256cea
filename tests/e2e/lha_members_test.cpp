// End-to-end runs on images that keep their modules as LHA archive members:
// level 0 and level 1 headers, extended headers, stored and compressed
// members, filler between them, members inside an option ROM, CRC-16
// failures, names that are not safe to create, and headers that do not
// hold up (which leave the image unrecognised).
#include <cstdlib>

#include "support/lha_member.h"
#include "support/image_case.h"

using namespace e2e;

namespace {

// The columns of a member line up to the marker.
std::string MemberColumns(uint32_t address, uint32_t packedSize, uint32_t stamp,
                          const std::string& shown, bool stored)
{
    return ":" + Hex(address, 8) + "  " + Hex(packedSize, 5) + "  " + Hex(stamp >> 16, 4) + ":" +
           Hex(stamp & 0xFFFF, 4) + "  " + shown + std::string(20 - shown.size(), ' ') +
           (stored ? "=> " : "-> ");
}

// The checksum of a level 0 or 1 header after a byte of it was changed.
void FixChecksum(Bytes& bytes)
{
    uint8_t sum = 0;
    for (size_t i = 2; i < size_t(bytes[0]) + 2; ++i) sum = uint8_t(sum + bytes[i]);
    bytes[1] = sum;
}

LhaMemberFields Fields(uint8_t level, bool stored, const std::string& name, uint32_t stamp, Bytes data)
{
    LhaMemberFields fields;
    fields.level = level;
    fields.stored = stored;
    fields.name = BytesOf(name);
    fields.stamp = stamp;
    fields.data = std::move(data);
    return fields;
}

// An image of members of `size` bytes, its listing begun with the table
// header.
ImageCase MemberImage(uint32_t size) { return ImageCase(size).Lines(TableHeaderEn); }

// Lays a member whose file is written; returns the address behind it.
uint32_t Add(ImageCase& c, uint32_t address, const LhaMemberFields& fields, const std::string& shown,
             const std::string& file)
{
    const LhaMember member = MakeLhaMember(fields);
    c.Put(address, member.bytes)
        .Lines(MemberColumns(address, member.packedSize, fields.stamp, shown, fields.stored) +
               Hex(uint32_t(fields.data.size()), 8) + "  " + file + "\r\n")
        .File(file, fields.data);
    return address + uint32_t(member.bytes.size());
}

uint32_t Add(ImageCase& c, uint32_t address, const LhaMemberFields& fields)
{
    const std::string name(fields.name.begin(), fields.name.end());
    return Add(c, address, fields, name, name);
}

// Lays a member (its bytes as given) that is listed with the decompression
// error.
uint32_t AddFailing(ImageCase& c, uint32_t address, const LhaMember& member, const LhaMemberFields& fields)
{
    const std::string name(fields.name.begin(), fields.name.end());
    c.Put(address, member.bytes)
        .Lines(MemberColumns(address, member.packedSize, fields.stamp, name, fields.stored) + DecompressErrorEn + "\r\n");
    return address + uint32_t(member.bytes.size());
}

// Lays bytes that no line is expected for; returns the address behind them.
uint32_t Lay(ImageCase& c, uint32_t address, const Bytes& bytes)
{
    c.Put(address, bytes);
    return address + uint32_t(bytes.size());
}

// Level 0 and 1 headers, extended headers (their sizes counted in the packed
// size, not in the listed length), level-2 headers (name and header CRC in
// extended headers), stored and compressed members, a 00h byte, a checksum
// byte and FFh fill between members. A header with a wrong
// checksum and a member whose data runs past the image end are not listed.
ImageCase LevelsMethodsAndFill()
{
    ImageCase m = MemberImage(0x20000);  // E0000h-FFFFFh, FFh fill
    uint32_t at = Add(m, 0xE0000, Fields(1, false, "original.tmp", 0x50000000, CodeLikeData(0x9000, 1)));
    at = Lay(m, at, {0x00});
    at = Add(m, at, Fields(0, false, "LEVEL0.ROM", 0x40010000, TextLikeData(0x2000, 2)));
    Lay(m, at, {0x5A});  // a checksum byte, then FFh up to F0000h

    LhaMemberFields stored = Fields(1, true, "stored.bin", 0x400E0000, RandomData(0x100, 3));
    stored.extended = {{0x40, 0x20, 0x00}, {0x54, 0x00, 0x00, 0x10, 0x5A}};
    at = Add(m, 0xF0000, stored);
    LhaMemberFields extended = Fields(1, false, "ext.bin", 0x08000000, CodeLikeData(0x3000, 4));
    extended.extended = {{0x40, 0x21, 0x00}};
    at = Add(m, at, extended);
    LhaMemberFields level2 = Fields(2, false, "level2.bin", 0x5A210000, TextLikeData(0x1800, 7));
    level2.extended = {{0x02, 'S', 'Y', 'S', 0xFF}};  // a directory name
    at = Add(m, at, level2);
    at = Add(m, at, Fields(2, true, "dir\\stored2.bin", 0x40020000, RandomData(0x20, 8)), "stored2.bin",
               "stored2.bin");

    LhaMember badSum = MakeLhaMember(Fields(1, false, "badsum.bin", 0x40020000, CodeLikeData(0x800, 5)));
    ++badSum.bytes[1];
    Lay(m, 0xF8000, badSum.bytes);
    const LhaMember pastEnd = MakeLhaMember(Fields(1, true, "pastend.bin", 0, RandomData(0x200, 6)));
    Lay(m, 0xFFF00, Bytes(pastEnd.bytes.begin(), pastEnd.bytes.begin() + 0x100));
    return m;
}

// A member inside an option ROM: the option ROM line comes first, as the
// scan gives it, then the member found inside the block.
ImageCase MemberInsideOptionRom()
{
    ImageCase m(0x10000);
    Bytes rom(0x2000, 0x00);
    rom[0] = 0x55;
    rom[1] = 0xAA;
    rom[2] = 0x10;
    const LhaMemberFields fields = Fields(1, false, "8bios.bin", 0, CodeLikeData(0x1800, 11));
    const LhaMember member = MakeLhaMember(fields);
    std::copy(member.bytes.begin(), member.bytes.end(), rom.begin() + 0x878);
    Lay(m, 0xF0000, rom);
    return m.Lines(":000F0000  02000  ????:????  T=??" + std::string(16, ' ') + "=> 00002000  000F0000.dec\r\n" +
                   TableHeaderEn + MemberColumns(0xF0878, member.packedSize, 0, "8bios.bin", false) +
                   "00001800  8bios.bin\r\n")
        .File("000F0000.dec", rom)
        .File("8bios.bin", fields.data);
}

// Members whose bytes do not come out as their CRC-16 says, compressed or
// stored, a stream that ends early (the decoder fills with what zero bits
// give, the CRC-16 shows it) and a stream the decoder refuses: each line
// shows the decompression error, no file is written, the walk goes on.
ImageCase CrcFailures()
{
    ImageCase m = MemberImage(0x10000);
    const LhaMemberFields packed = Fields(1, false, "badcrc.bin", 0x41000000, CodeLikeData(0x2000, 21));
    LhaMember wrongCrc = MakeLhaMember(packed);
    wrongCrc.bytes[wrongCrc.crcOffset] ^= 0x01;
    FixChecksum(wrongCrc.bytes);
    uint32_t at = AddFailing(m, 0xF0000, wrongCrc, packed);

    const LhaMemberFields stored = Fields(0, true, "badcrc.raw", 0x40860000, RandomData(0x40, 22));
    LhaMember storedWrong = MakeLhaMember(stored);
    storedWrong.bytes[storedWrong.crcOffset + 1] ^= 0x80;
    FixChecksum(storedWrong.bytes);
    at = AddFailing(m, at, storedWrong, stored);

    LhaMemberFields cut = Fields(1, false, "short.bin", 0, CodeLikeData(0x3000, 23));
    cut.stream = Lh5Encode(cut.data);
    cut.stream.resize(cut.stream.size() / 2);
    at = AddFailing(m, at, MakeLhaMember(cut), cut);

    const Broken broken = BrokenRecord({}, 0x2000, 0x300);
    LhaMemberFields refused = Fields(1, false, "broken.bin", 0, Bytes(0x2000, 0));
    refused.stream.assign(broken.record.begin() + 8, broken.record.end());
    at = AddFailing(m, at, MakeLhaMember(refused), refused);

    Add(m, at, Fields(1, false, "good.bin", 0, TextLikeData(0x1000, 24)));
    return m;
}

// Names taken as they are (their last path component, up to a 00h byte) and
// names that fall back to the address name: empty, ".", "..", ending in "."
// or a blank, characters Windows refuses, device names, a "~" (a short name
// of another file under Windows), address names of this program, too long,
// not printable, and a name written before in another letter case. The name
// column shows what is printable, cut to 19.
ImageCase NamesSafeAndUnsafe()
{
    struct Name {
        std::string stored;
        std::string shown;
        std::string file;  // empty: written under the address name
    };
    const std::string long64(64, 'n');
    const Name names[] = {
        {"../../escape.bin", "escape.bin", "escape.bin"},
        {"C:\\DOS\\evil.sys", "evil.sys", "evil.sys"},
        {std::string("good\0junk", 9), "good", "good"},
        {long64, long64.substr(0, 19), long64},
        {long64 + "x", long64.substr(0, 19), ""},
        {"dir/", "", ""},
        {".", ".", ""},
        {".bashrc", ".bashrc", ""},
        {"..", "..", ""},
        {"name.", "name.", ""},
        {"blank ", "blank ", ""},
        {"a<b", "a<b", ""},
        {"a>b", "a>b", ""},
        {"say\"so", "say\"so", ""},
        {"pi|pe", "pi|pe", ""},
        {"what?", "what?", ""},
        {"star*", "star*", ""},
        {"CON", "CON", ""},
        {"con.txt", "con.txt", ""},
        {"Lpt1.log", "Lpt1.log", ""},
        {"com9", "com9", ""},
        {"nul .x", "nul .x", ""},
        {"CONOUT$", "CONOUT$", ""},
        {"CLOCK$", "CLOCK$", ""},
        {"clock$.txt", "clock$.txt", ""},
        {"LONGFI~1.TXT", "LONGFI~1.TXT", ""},
        {"r00F0000.dec", "r00F0000.dec", ""},
        {"000E0000.DEC", "000E0000.DEC", ""},
        {"ctl\x01.bin", "ctl?.bin", ""},
        {"caf\xE9.bin", "caf?.bin", ""},
        {"Same.bin", "Same.bin", "Same.bin"},
        {"SAME.BIN", "SAME.BIN", ""},
    };
    ImageCase m = MemberImage(0x10000);
    uint32_t at = 0xF0000;
    int index = 0;
    for (const Name& name : names) {
        const Bytes data = BytesOf("member " + std::to_string(index++));
        const LhaMemberFields fields = Fields(index % 2, true, name.stored, 0x4000 + index, data);
        at = Add(m, at, fields, name.shown, name.file.empty() ? PositionName(at) : name.file);
        at = Lay(m, at, {0x00});
    }
    return m;
}

// Names from the image never replace what was in the target before the run
// (here the current directory, which holds the image itself): a member named
// like the input image, or like a file planted there, is written under its
// address name; a planted file that already holds the member's bytes is
// named and left as it is. The planted start-up file keeps its bytes.
E2eRun NamesNeverReplaceWhatWasThere()
{
    ImageCase m = MemberImage(0x10000);
    const Bytes same = TextLikeData(0x300, 72);
    uint32_t at = 0xF0000;
    at = Lay(m, Add(m, at, Fields(1, true, "bios.bin", 0, CodeLikeData(0x400, 71)), "bios.bin", PositionName(at)), {0x00});
    at = Lay(m, Add(m, at, Fields(1, false, "notes.txt", 0, TextLikeData(0x500, 73)), "notes.txt", PositionName(at)),
               {0x00});
    at = Lay(m, Add(m, at, Fields(1, true, "same.txt", 0, same)), {0x00});
    Add(m, at, Fields(1, true, ".bashrc", 0, BytesOf("exec evil\n")), ".bashrc", PositionName(at));

    E2eRun run = m;
    const Bytes image = run.inputs["rom.bin"];
    run.inputs = {{"bios.bin", image},
                  {"notes.txt", BytesOf("the user's notes")},
                  {"same.txt", same},
                  {".bashrc", BytesOf("the user's start-up file")}};
    run.arguments = {"bios.bin"};
    run.target = ".";
    run.out = BannerLines() + "bios.bin \r\n" + m.listing;
    for (const auto& [name, bytes] : run.inputs) run.files[name] = bytes;
    return run;
}

// An archive stored in a "-lh0-" member is written as that member's bytes;
// the members inside it are not listed again.
ImageCase ArchiveInsideStoredMember()
{
    ImageCase m = MemberImage(0x10000);
    Bytes archive = MakeLhaMember(Fields(1, false, "inner.bin", 0, CodeLikeData(0x1000, 31))).bytes;
    archive.push_back(0x00);
    uint32_t at = Add(m, 0xF0000, Fields(1, true, "inner.lzh", 0, archive));
    Add(m, at, Fields(1, false, "after.bin", 0x10000000, TextLikeData(0x800, 32)));
    return m;
}

// Headers that fail one test each: no member, so the image is not
// recognised.
ImageCase NoValidHeader()
{
    ImageBuilder image(0x10000);
    std::vector<Bytes> invalid;
    auto make = [](LhaMemberFields fields) { return MakeLhaMember(fields).bytes; };
    const LhaMemberFields base = Fields(1, false, "module.bin", 0, CodeLikeData(0x800, 41));

    Bytes badSum = make(base);
    badSum[1] ^= 0x10;
    invalid.push_back(badSum);
    Bytes method = make(base);
    method[5] = '6';  // "-lh6-"
    FixChecksum(method);
    invalid.push_back(method);
    Bytes level = make(base);
    level[20] = 3;
    FixChecksum(level);
    invalid.push_back(level);
    Bytes nameTooLong = make(base);
    nameTooLong[21] = uint8_t(nameTooLong[0] - 20 - 4);  // leaves no room for the CRC and what follows
    FixChecksum(nameTooLong);
    invalid.push_back(nameTooLong);
    LhaMemberFields unequal = Fields(1, true, "stored.bin", 0, RandomData(0x80, 42));
    Bytes unequalSizes = make(unequal);
    unequalSizes[11] = 0x7F;  // original size 7Fh, packed 80h
    FixChecksum(unequalSizes);
    invalid.push_back(unequalSizes);
    Bytes huge = make(base);
    huge[11] = 0x01;
    huge[12] = 0x00;
    huge[13] = 0x10;  // original size 100001h
    huge[14] = 0x00;
    FixChecksum(huge);
    invalid.push_back(huge);
    LhaMemberFields chained = base;
    chained.extended = {{0x40, 0x20, 0x00}};
    Bytes chainTooLong = make(chained);
    chainTooLong[7] = 0x04;  // packed size 4: shorter than the extended header
    chainTooLong[8] = chainTooLong[9] = chainTooLong[10] = 0;
    FixChecksum(chainTooLong);
    invalid.push_back(chainTooLong);
    Bytes chainTooShort = make(chained);
    chainTooShort[chainTooShort[0]] = 0x02;  // first extended header of 2 bytes
    FixChecksum(chainTooShort);
    invalid.push_back(chainTooShort);

    Bytes level2Crc = make(Fields(2, false, "module.bin", 0, CodeLikeData(0x800, 43)));
    level2Crc[27] ^= 0x01;  // the header CRC
    invalid.push_back(level2Crc);
    Bytes level2Chain = make(Fields(2, false, "module.bin", 0, CodeLikeData(0x800, 44)));
    level2Chain[24] = 0x40;  // the first extended header runs past the header
    invalid.push_back(level2Chain);

    uint32_t at = 0xF0000;
    for (const Bytes& bytes : invalid) {
        image.Put(at, bytes);
        at += 0x1000;
    }
    // A header that ends where the image ends: its extended header would
    // lie outside.
    const Bytes chainPastEnd = make(chained);
    const size_t headerLength = size_t(chainPastEnd[0]) + 2;
    image.Put(0x100000 - uint32_t(headerLength),
              Bytes(chainPastEnd.begin(), chainPastEnd.begin() + std::ptrdiff_t(headerLength)));

    return ImageCase(std::move(image)).NotABios();
}

const E2eCase MemberCases[] = {
    {"LevelsMethodsAndFill", LevelsMethodsAndFill},
    {"MemberInsideOptionRom", MemberInsideOptionRom},
    {"CrcFailures", CrcFailures},
    {"NamesSafeAndUnsafe", NamesSafeAndUnsafe},
    {"ArchiveInsideStoredMember", ArchiveInsideStoredMember},
    {"NamesNeverReplaceWhatWasThere", NamesNeverReplaceWhatWasThere},
    {"NoValidHeader", NoValidHeader},
};

E2E_CASE_TABLE(Cases, ArchiveMembers, ListsAndWrites, ::testing::ValuesIn(MemberCases));

// A member name is taken only when the whole path fits in 255 characters;
// a longer one would be cut and could name a file written before. Behind a
// target directory of 243 characters (separator included) a 12-character
// name fits, a 13-character one falls back to the address name, which is
// 12 characters long.
TEST(ArchiveMembers, NameMustFitBehindTheTargetDirectory)
{
    TempDir dir;
    std::string target = dir.path() + "/";
    // The Windows program sees "Z:" before the path.
    target += std::string(242 - (TestsProgramWithDrives() ? 2 : 0) - target.size(), 'd');
    ImageCase m = MemberImage(0x10000);
    uint32_t at = Add(m, 0xF0000, Fields(1, true, "twelve.chars", 0, RandomData(0x20, 61)));
    Add(m, at, Fields(1, true, "thirteen.char", 0, RandomData(0x20, 62)), "thirteen.char", PositionName(at));
    const E2eRun expected = m;

    WriteFileBytes(dir / "rom.bin", expected.inputs.at("rom.bin"));
    RunOptions options;
    options.workingDirectory = dir.path();
    const ProgramRun run = RunRompeel({"rom.bin", target}, options);
    EXPECT_EQ(run.out, expected.out);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadAllFiles(target), expected.files);
}

// The fixture members are what an independent LHA tool reads: members of
// all three levels, with extended headers, stored and compressed, laid one after
// another and closed by a 00h byte form an archive that lhasa tests and
// unpacks to the original bytes.
TEST(ArchiveMembers, FixturesAreArchivesToLhasa)
{
    if (std::system("command -v lha >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "lhasa (lha) is not installed";
    LhaMemberFields withExtended = Fields(1, true, "three.bin", 0, RandomData(0x300, 53));
    withExtended.extended = {{0x40, 0x20, 0x00}, {0x54, 0x00, 0x00, 0x10, 0x5A}};
    const LhaMemberFields memberFields[] = {
        Fields(0, false, "one.bin", 0x5A210000, CodeLikeData(0x5000, 51)),
        Fields(1, false, "two.bin", 0x5A210000, TextLikeData(0x2000, 52)),
        withExtended,
        Fields(2, false, "four.bin", 0x5A210000, CodeLikeData(0x1000, 54)),
        Fields(2, true, "five.bin", 0x5A210000, RandomData(0x40, 55)),
    };
    TempDir dir;
    Bytes archive;
    for (const LhaMemberFields& fields : memberFields) {
        const Bytes bytes = MakeLhaMember(fields).bytes;
        archive.insert(archive.end(), bytes.begin(), bytes.end());
    }
    archive.push_back(0x00);
    WriteFileBytes(dir / "members.lzh", archive);
    EXPECT_EQ(std::system(("cd '" + dir.path() + "' && lha tq members.lzh >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(std::system(("cd '" + dir.path() + "' && lha xq members.lzh >/dev/null 2>&1").c_str()), 0);
    for (const LhaMemberFields& fields : memberFields) {
        const std::string name(fields.name.begin(), fields.name.end());
        EXPECT_TRUE(SameBytes(ReadFileBytes(dir / name), fields.data)) << name;
    }
}

}  // namespace
