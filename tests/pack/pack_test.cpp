// rompeel-pack: round trips on generated chain images (every module
// changed, grown, shrunk, stored; no free space left), every refusal, and
// the real chain dumps rebuilt unchanged, with every module packed again and
// with each module changed. A result is read back here on its own terms (the
// chain from the record down, the area, its sum) and taken apart by rompeel:
// its modules must be exactly the folder's files, every byte outside the
// area as in the image.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lzh/lzh.h"
#include "support/image_builder.h"
#include "support/lh5_encoder.h"
#include "support/run_program.h"
#include "support/same_bytes.h"
#include "samples.h"
#include "samples_more.h"

namespace {

// Image addresses run up to FFFFFh, so a 20000h-byte image begins at E0000h. The record end must
// lie on a 2 KiB boundary, because RecordEndOf looks only there. The literal addresses in the
// tests below (F9CB8h, FA8BDh, FC5BAh) depend on these values.
constexpr uint32_t FixtureRecordEnd = 0xFD000;
constexpr uint32_t ImageBytes = 0x20000;
constexpr uint32_t FixtureBase = 0x100000 - ImageBytes;

// One module to be built. `data` is the unpacked content, and SchemeImage packs it unless `stored`
// is set. The position in the vector is the position in the chain.
struct SchemeModule {
    uint8_t type;
    bool stored;
    uint16_t targetSegment;
    uint16_t targetOffset;
    Bytes data;
};

// Image addresses of an image file: its last byte is FFFFFh.
uint32_t BaseOf(const Bytes& image) { return 0x100000 - uint32_t(image.size()); }

// Little-endian read at an image address. at() makes an address outside the image throw instead of
// reading stray memory, which also covers the wrapped addresses that follow when RecordEndOf finds
// no record.
uint16_t U16(const Bytes& image, uint32_t address)
{
    const uint32_t base = BaseOf(image);
    return uint16_t(image.at(address - base) | image.at(address - base + 1) << 8);
}
uint32_t U32(const Bytes& image, uint32_t address)
{
    return U16(image, address) | uint32_t(U16(image, address + 2)) << 16;
}

// A 128 KiB image of the measured scheme: the modules back to back below
// the version record (compressed ones with the test suite's own encoder),
// "0" bytes down to the area's start, the length word and the balance;
// zeros below, `foreign` bytes of another use at the base (the free space
// ends above them), and a boot block at FE000h.
Bytes SchemeImage(const std::vector<SchemeModule>& modules, const std::string& version = "AMIBIOSC0625",
                  uint32_t foreign = 0x100)
{
    // The 22 bytes of the record are the 12 characters of the version, the area's length in 8-byte
    // units at +12, the balance at +14, and the first header's offset at +18 and segment at +20.
    // Ending at FD000h, it begins at FCFEAh, which puts the balance at FCFF8h, on a 4-byte step of
    // the sum.
    constexpr uint32_t RecordEnd = FixtureRecordEnd;
    ImageBuilder image(ImageBytes, 0x00);
    image.Put(FixtureBase, TextLikeData(foreign, 5));
    // A last foreign byte other than 0 fixes where the zeros of the free space begin, whatever the
    // generated text ends with.
    image.PutU8(FixtureBase + foreign - 1, 0x55);
    image.Put(0xFE000, CodeLikeData(0x1FF0, 9));
    image.PutResetJump("01/02/95");
    const uint32_t record = RecordEnd - 22;
    std::vector<uint32_t> headers;
    std::vector<Bytes> bodies;
    uint32_t end = record;
    // Places are handed out downwards, so module 0 lies highest, directly below the record. A
    // packed body of A24h bytes gives FCFEAh - 12 - A24h = FC5BAh. Sizes must be known before any
    // header is written, because each header points to the next, lower one; hence the second loop.
    for (const SchemeModule& m : modules) {
        bodies.push_back(m.stored ? m.data : MakeCompressedRecord(m.data, true));
        end -= 12 + uint32_t(bodies.back().size());
        headers.push_back(end);
    }
    for (size_t i = 0; i < modules.size(); ++i) {
        // The last module carries FFFFh in both pointer fields as the end of the chain. The others
        // carry a normalised pointer, with an offset below 16: FB38Ah becomes FB38:000A.
        const bool last = i + 1 == modules.size();
        const uint32_t next = last ? 0xFFFFF : headers[i + 1];
        Bytes module = ChainHeader(last ? 0xFFFF : uint16_t(next >> 4), last ? 0xFFFF : uint16_t(next & 15),
                                   uint16_t(bodies[i].size()), modules[i].type, modules[i].stored ? 0x80 : 0,
                                   modules[i].targetSegment, modules[i].targetOffset);
        module.insert(module.end(), bodies[i].begin(), bodies[i].end());
        image.Put(headers[i], module);
    }
    // The area begins on an 8-byte boundary because its length is counted in units of 8. With the
    // lowest header at F9CBEh it starts at F9CB8h, six bytes of "0" fill the gap, and the length
    // word is 3348h / 8 = 669h.
    const uint32_t start = end & ~7u;
    for (uint32_t at = start; at < end; ++at) image.PutU8(at, '0');
    image.PutVersionRecord(record, version, uint16_t(headers[0] >> 4), uint16_t(headers[0] & 15));
    image.PutU16(record + 12, uint16_t((RecordEnd - start) / 8));
    // This has to come last: the sum covers the headers, the bodies, the "0" bytes and the record
    // with its length word. Storing the negated sum makes all dwords of the area add up to 0
    // modulo 2^32, and a later change to any of them would upset it.
    uint32_t sum = 0;
    for (uint32_t at = start; at < RecordEnd; at += 4) sum += U32(image.bytes, at);
    image.PutU32(record + 14, 0u - sum);
    return image.bytes;
}

// A chain of every kind: compressed modules placed and unplaced, two that
// are runtime modules of segment F000h, a stored one, an option ROM.
std::vector<SchemeModule> Modules()
{
    // The tests address these modules by index: 3 is the stored one, whose size changes byte for
    // byte with its file, and 4 is the lowest in the image. Another order, size or seed also moves
    // the addresses that the expected listings and messages spell out.
    return {
        {0x01, false, 0xF000, 0x0000, CodeLikeData(0x1A00, 1)},
        {0x02, false, 0xF000, 0x5630, CodeLikeData(0x3000, 2)},
        {0x00, false, 0x0000, 0x0000, TextLikeData(0x2400, 3)},
        {0x06, true, 0x0000, 0x0000, TextLikeData(0x2DD, 4)},
        {0x20, false, 0x9440, 0x1023, CodeLikeData(0x2000, 6)},
    };
}

// The chain as this test reads it: each module's header fields and body,
// from the record down, with the scheme's rules checked on the way.
struct ReadModule {
    // Bit 80h of `flags` marks a stored body. Without it the body is still packed, with its 8-byte
    // size header in front, and Unpacked gives the content.
    uint8_t type, flags;
    uint16_t targetSegment, targetOffset;
    Bytes body;
};
// `start` comes from the record's length word and not from the modules, so ReadScheme can hold the
// two against each other. `recordEnd` is the first address after the area.
struct ReadChain {
    std::vector<ReadModule> modules;
    uint32_t start = 0;
    uint32_t recordEnd = 0;
};

// The 2 KiB boundary the version record ends on, scanned from the top.
uint32_t RecordEndOf(const Bytes& image)
{
    // Nine characters are compared, so that the digits after "AMIBIOSC0" may differ between
    // versions. For the fixture the scan tries 100000h, FF800h, FF000h and so on, and meets the
    // record at FD000h on its seventh step. An image without a record gives 0.
    for (uint32_t end = 0x100000; end - 22 >= BaseOf(image); end -= 0x800)
        if (std::string(image.begin() + (end - 22 - BaseOf(image)), image.begin() + (end - 13 - BaseOf(image))) ==
            "AMIBIOSC0")
            return end;
    return 0;
}

// Follows the pointers and checks each module against the one before it. The checks are EXPECT
// because gtest's fatal ASSERT macros need a function returning void, so a broken rule is reported
// and the reading goes on.
ReadChain ReadScheme(const Bytes& image)
{
    ReadChain chain;
    const uint32_t Base = BaseOf(image);
    const uint32_t RecordEnd = RecordEndOf(image);
    chain.recordEnd = RecordEnd;
    const uint32_t record = RecordEnd - 22;
    // Undoes the division by 8: a length word of 669h gives FD000h - 3348h = F9CB8h.
    chain.start = RecordEnd - 8 * uint32_t(U16(image, record + 12));
    uint32_t header = U16(image, record + 20) * 16u + U16(image, record + 18);
    // `end` is the address the current module must reach up to: the record for the first, then the
    // header of the module read before. A gap or an overlap shows as a difference from it.
    uint32_t end = record;
    EXPECT_LT(U16(image, record + 18), 16u) << "the record's pointer is not normalised";
    // The bound ends the walk when damaged pointers form a loop.
    for (int guard = 0; guard < 100; ++guard) {
        const uint16_t size = U16(image, header + 4);
        EXPECT_EQ(header + 12 + size, end) << "the modules do not lie back to back";
        const Bytes body(image.begin() + (header + 12 - Base), image.begin() + (header + 12 + size - Base));
        chain.modules.push_back({image[header + 6 - Base], image[header + 7 - Base], U16(image, header + 10),
                                 U16(image, header + 8), body});
        end = header;
        // A next segment of FFFFh ends the chain, and the offset beside it must then be FFFFh too.
        if (U16(image, header + 2) == 0xFFFF) {
            EXPECT_EQ(U16(image, header), 0xFFFF);
            break;
        }
        EXPECT_LT(U16(image, header), 16u) << "a next pointer is not normalised";
        header = U16(image, header + 2) * 16u + U16(image, header);
    }
    // After the walk `end` is the lowest header. Rounding it down to 8 must give the start the
    // record states, and the bytes between the two are the "0" filling: F9CB8h to F9CBDh for a
    // header at F9CBEh.
    EXPECT_EQ(chain.start, end & ~7u) << "the area does not start at the lowest module";
    for (uint32_t at = chain.start; at < end; ++at) EXPECT_EQ(image[at - Base], '0');
    uint32_t sum = 0;
    // The balance lies inside the range, so a correct area adds up to 0 in 32-bit arithmetic that
    // wraps.
    for (uint32_t at = chain.start; at < RecordEnd; at += 4) sum += U32(image, at);
    EXPECT_EQ(sum, 0u) << "the area does not sum to 0";
    return chain;
}

// What a module's body unpacks to.
Bytes Unpacked(const ReadModule& m)
{
    // A stored body has no size header; its bytes are the content itself.
    if (m.flags & 0x80) return m.body;
    // A packed body begins with two dwords, the packed and the unpacked size. The packed size
    // counts these 8 bytes as well, so a body of A24h bytes holds a stream of A1Ch, which is what
    // the decoder gets.
    const int32_t packed = int32_t(U32At(m.body, 0));
    const int32_t unpacked = int32_t(U32At(m.body, 4));
    EXPECT_EQ(size_t(packed), m.body.size()) << "the record's packed size";
    Bytes out(static_cast<size_t>(unpacked));
    EXPECT_TRUE(LzhDecode(m.body.data() + 8, packed - 8, uint32_t(m.body.size() - 8), out.data(), unpacked));
    return out;
}

std::string PackProgram() { return ROMPEEL_PACK_BINARY; }

// Uses the same runner as for rompeel, with only the program exchanged. No working directory is
// set, so the tests pass paths that start at the fixture's directory.
ProgramRun RunPack(const std::vector<std::string>& arguments)
{
    RunOptions options;
    options.program = PackProgram();
    return RunRompeel(arguments, options);
}

// The file names on rompeel's listing lines of chain modules, in chain
// order: "SSSS:OOOO  LLLLL  SSSS:OOOO  <type, 20>-> UUUUUUUU  name".
std::vector<std::string> ChainFileNames(const std::string& listing)
{
    std::vector<std::string> names;
    size_t at = 0;
    while (at < listing.size()) {
        // Lines end in CR LF. For a last line without them `end` is the listing's length, and
        // adding 2 then takes `at` past it, which ends the loop.
        size_t end = listing.find("\r\n", at);
        if (end == std::string::npos) end = listing.size();
        const std::string line = listing.substr(at, end - at);
        at = end + 2;
        // In the layout above the arrow stands at column 49 and the name at column 62; lines that
        // do not fit are skipped. The name runs to the next space or, where none follows, to the
        // end of the line, since substr cuts an oversized count.
        if (line.size() > 62 && line[4] == ':' && (line.compare(49, 3, "-> ") == 0 || line.compare(49, 3, "=> ") == 0))
            names.push_back(line.substr(62, line.find(' ', 62) - 62));
    }
    return names;
}

// The module files rompeel writes for an image (MIX.dec left out); `names`
// receives the chain's file names in chain order.
std::map<std::string, Bytes> TakeApart(const std::string& image, const std::string& folder,
                                       std::vector<std::string>* names = nullptr)
{
    // The exit code is only expected, not asserted, so a caller still gets the files that were
    // written.
    const ProgramRun run = RunRompeel({image, folder});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    if (names) *names = ChainFileNames(run.out);
    std::map<std::string, Bytes> files = ReadAllFiles(folder);
    files.erase("MIX.dec");
    return files;
}

// Compares files without their names: an unplaced module is named after its header address
// (r00FABA6.dec for FABA:0006), so its name changes when a rebuild moves it. A multiset keeps two
// modules of equal content as two.
std::multiset<Bytes> Contents(const std::map<std::string, Bytes>& files)
{
    std::multiset<Bytes> contents;
    for (const auto& [name, bytes] : files) contents.insert(bytes);
    return contents;
}

// Checks a rebuilt image: its chain reads back by the scheme's rules with
// the fields of the input's chain and `flags`, its modules unpack to
// `expected` in chain order, rompeel writes exactly those files, and every
// byte outside both areas is as in the input (zeros where the area shrank).
void ExpectRebuilt(const TempDir& dir, const Bytes& input, const std::string& output,
                   const std::vector<Bytes>& expected, const std::vector<uint8_t>& flags, const std::string& where)
{
    // Names the case in each failure reported from here. A failing ASSERT below leaves only this
    // function; the calling test goes on.
    SCOPED_TRACE(where);
    const Bytes result = ReadFileBytes(output);
    ASSERT_EQ(result.size(), input.size());
    const ReadChain before = ReadScheme(input);
    const ReadChain after = ReadScheme(result);
    // The loop indexes `before`, `flags` and `expected` alike, so the count has to match before it
    // starts.
    ASSERT_EQ(after.modules.size(), expected.size());
    for (size_t m = 0; m < expected.size(); ++m) {
        EXPECT_EQ(after.modules[m].type, before.modules[m].type) << m;
        EXPECT_EQ(after.modules[m].flags, flags[m]) << m;
        EXPECT_EQ(after.modules[m].targetSegment, before.modules[m].targetSegment) << m;
        EXPECT_EQ(after.modules[m].targetOffset, before.modules[m].targetOffset) << m;
        // Compares the unpacked content because packed bytes may differ for the same data,
        // depending on the encoder.
        EXPECT_TRUE(SameBytes(Unpacked(after.modules[m]), expected[m])) << m;
    }
    // If the area shrank, `low` is its old start, and the bytes from there to the new start must
    // have been cleared. If it grew, `low` equals the new start and no such stretch exists.
    const uint32_t low = std::min(before.start, after.start);
    const uint32_t Base = BaseOf(input);
    for (uint32_t at = Base; at < 0x100000; ++at) {
        if (at >= after.start && at < after.recordEnd) continue;
        const uint8_t want = at >= low && at < after.start ? 0 : input[at - Base];
        // Asserted, so that one misplaced stretch gives a single failure and not one for each
        // byte.
        ASSERT_EQ(result[at - Base], want) << "outside the area at " << std::hex << at;
    }
    // Another folder name for each call, because the test of the real dumps calls this repeatedly
    // on one directory, and ReadAllFiles would also pick up files left there by an earlier call.
    const std::string folder = dir / ("check-" + std::to_string(std::rand()));
    EXPECT_EQ(Contents(TakeApart(output, folder)), std::multiset<Bytes>(expected.begin(), expected.end()));
}

// An image taken apart into a folder, and where its rebuild goes.
struct Fixture {
    // Has to stay the first member: the paths below are initialised from it, and members are
    // initialised in the order of their declaration.
    TempDir dir;
    Bytes image;
    std::string imagePath = dir / "bios.rom";
    std::string folder = dir / "modules";
    std::string output = dir / "out.rom";
    std::vector<std::string> names;   // the chain's files, in chain order
    // Writes the image and lets rompeel take it apart, which must succeed even for images that
    // rompeel-pack refuses. `names` may be empty for an image without a chain.
    explicit Fixture(const Bytes& bytes = SchemeImage(Modules())) : image(bytes)
    {
        WriteFileBytes(imagePath, image);
        TakeApart(imagePath, folder, &names);
    }
    // at() throws for an index past the chain, so tests that edit files by index need an image
    // with enough modules.
    std::string File(size_t m) const { return folder + "/" + names.at(m); }
    // Reads the files as they are now, so after an edit this gives the edited content.
    std::vector<Bytes> Files() const
    {
        std::vector<Bytes> files;
        for (size_t m = 0; m < names.size(); ++m) files.push_back(ReadFileBytes(File(m)));
        return files;
    }
    // Taken from the input image in memory, not from the output: these are the flags a rebuild has
    // to keep unless --store asks otherwise.
    std::vector<uint8_t> Flags() const
    {
        std::vector<uint8_t> flags;
        for (const ReadModule& m : ReadScheme(image).modules) flags.push_back(m.flags);
        return flags;
    }
};

}  // namespace

TEST(Pack, UnchangedFolderGivesTheImageBack)
{
    Fixture f;
    // Placed modules are named by target segment and offset, unplaced ones by "r" and their header
    // address.
    EXPECT_EQ(f.names, std::vector<std::string>({"F0000000.dec", "F0005630.dec", "r00FABA6.dec", "r00FA8BD.dec",
                                                 "94401023.pci"}));
    // The listed sizes are those of the bodies without their 12-byte headers. The free space runs
    // from the end of the 100h foreign bytes at E0100h to the area at F9CB8h: 19BB8h, or 105400
    // bytes.
    const ProgramRun run = RunPack({f.imagePath, f.folder, f.output});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "FC5B:000A  F0000000.dec  kept    00A24 -> 00A24\n"
                       "FB38:000A  F0005630.dec  kept    01224 -> 01224\n"
                       "FABA:0006  r00FABA6.dec  kept    007D8 -> 007D8\n"
                       "FA8B:000D  r00FA8BD.dec  kept    002DD -> 002DD\n"
                       "F9CB:000E  94401023.pci  kept    00BF3 -> 00BF3\n" +
                           f.output + ": chain area F9CB8-FCFFF, 105400 bytes of free space below it\n");
    EXPECT_TRUE(SameBytes(ReadFileBytes(f.output), f.image));
}

TEST(Pack, RebuildsEveryKindOfChange)
{
    struct Case {
        const char* name;
        std::function<Bytes(size_t, const Bytes&)> edit;   // module index, file -> new file
        bool storeAll;                                      // --store for every module
    };
    // The first edit changes byte 0 by m + 1, which is never 0 for these five modules. The stored
    // case leaves the files alone, so only the flags and bodies may change. The last case swaps in
    // random data, which hardly compresses, and still expects the module to stay packed, as its
    // input flag says.
    const Case cases[] = {
        {"every module changed", [](size_t m, Bytes b) { b[b.size() / 2] ^= 0x5A; b[0] ^= uint8_t(m + 1); return b; }, false},
        {"every module grown", [](size_t m, Bytes b) { Bytes more = CodeLikeData(0x900, uint32_t(m + 20)); b.insert(b.end(), more.begin(), more.end()); return b; }, false},
        {"every module shrunk", [](size_t, Bytes b) { b.resize(b.size() / 3); return b; }, false},
        {"every module stored", [](size_t, Bytes b) { return b; }, true},
        {"one module replaced", [](size_t m, Bytes b) { return m == 4 ? RandomData(0x1234, 3) : b; }, false},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, since the edits overwrite the module files.
        Fixture f;
        std::vector<std::string> arguments = {f.imagePath, f.folder, f.output};
        std::vector<Bytes> expected;
        std::vector<uint8_t> flags = f.Flags();
        for (size_t m = 0; m < f.names.size(); ++m) {
            expected.push_back(c.edit(m, ReadFileBytes(f.File(m))));
            WriteFileBytes(f.File(m), expected.back());
            if (c.storeAll) {
                // --store takes one name, so the option is repeated for each module, and the
                // expected flag becomes 80h whatever the input had.
                arguments.insert(arguments.end(), {"--store", f.names[m]});
                flags[m] = 0x80;
            }
        }
        const ProgramRun run = RunPack(arguments);
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.err;
        ExpectRebuilt(f.dir, f.image, f.output, expected, flags, c.name);
    }
}

TEST(Pack, FillsTheFreeSpaceToItsLastByteAndNoFurther)
{
    // The free space between the foreign bytes and the area: 1006h bytes
    // up to the lowest header at F9CBEh, from an 8-byte boundary.
    constexpr uint32_t Floor = 0xF8CB8;
    // Module 3 is stored, so its growth moves the lowest header down by exactly that many bytes.
    // With 1006h it lands on F8CB8h, already a multiple of 8, and fills the space. With 1007h it
    // lands on F8CB7h, the area would start at F8CB0h, and the message counts the 8 bytes from
    // there to the floor.
    for (const uint32_t growth : {0x1006u, 0x1007u}) {
        Fixture f(SchemeImage(Modules(), "AMIBIOSC0625", Floor - FixtureBase));
        Bytes stored = ReadFileBytes(f.File(3));
        stored.insert(stored.end(), growth, 0xAB);
        WriteFileBytes(f.File(3), stored);
        const ProgramRun run = RunPack({f.imagePath, f.folder, f.output});
        if (growth == 0x1006) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(run.out.find(": chain area F8CB8-FCFFF, 0 bytes of free space below it\n"), std::string::npos)
                << run.out;
            // Files() already includes the enlarged module, as it was written to the folder before
            // the run.
            std::vector<Bytes> expected = f.Files();
            ExpectRebuilt(f.dir, f.image, f.output, expected, f.Flags(), "no free space left");
        } else {
            EXPECT_EQ(run.exitCode, 3);
            EXPECT_EQ(run.err, "rompeel-pack: the modules reach 8 bytes below the free space (which begins at "
                               "F8CB8); nothing written\n");
            EXPECT_EQ(run.out, "");
            EXPECT_FALSE(FileExists(f.output));
        }
    }
}

TEST(Pack, RefusesWithoutWritingAnything)
{
    struct Case {
        const char* name;
        // Prepares the fixture and gives the arguments.
        std::function<std::vector<std::string>(Fixture&)> setUp;
        // The codes separate the causes: 1 for the command line, 2 for an image that cannot be
        // rebuilt, 3 for modules that do not fit, 4 for a faulty module file.
        int exitCode;
        std::string message;   // standard error; "@" stands for the image's path, "#" for its folder
        // Cases that name no image of their own get the regular fixture, which would rebuild
        // without the flaw that `setUp` brings in.
        Bytes image = SchemeImage(Modules());
    };
    auto plain = [](Fixture& f) { return std::vector<std::string>{f.imagePath, f.folder, f.output}; };
    // The inner lambda captures by value because it runs long after withFile has returned and its
    // parameters are gone.
    auto withFile = [plain](size_t m, Bytes bytes) {
        return [plain, m, bytes](Fixture& f) {
            WriteFileBytes(f.File(m), bytes);
            return plain(f);
        };
    };
    // A stored module whose byte changes without the balance: the area's
    // sum is off by that byte.
    Bytes unbalanced = SchemeImage(Modules());
    // Byte 5 of the body, after the 12-byte header at FA8BDh. The module is stored, so it has no
    // packed stream to damage and only the sum can give the change away.
    unbalanced[0xFA8BD + 12 + 5 - FixtureBase] ^= 0x01;
    Bytes longArea = SchemeImage(Modules());
    // Raises the length word from 669h to 66Ah, which moves the stated start 8 bytes down to
    // F9CB0h. Those bytes are zeros of the free space, so the sum stays 0 and only the comparison
    // with the lowest module fails.
    longArea[FixtureRecordEnd - 22 + 12 - FixtureBase] += 1;
    // A packed module whose stream is damaged (and the sum balanced again):
    // rompeel cannot unpack it.
    Bytes damaged = SchemeImage(Modules());
    // Offset 20 skips the 12-byte module header and the 8 bytes of sizes, so the sizes stay valid
    // and only the stream is spoilt.
    for (uint32_t at = 0xFC5BA + 20; at < 0xFC5BA + 40; ++at) damaged[at - FixtureBase] = 0xFF;
    {
        uint32_t sum = 0;
        damaged[FixtureRecordEnd - 22 + 14 - FixtureBase] = 0;
        for (uint32_t at = 0xF9CB8; at < FixtureRecordEnd; at += 4) sum += U32(damaged, at);
        Bytes balance;
        // The sum includes what the balance field holds at the moment, and subtracting it from
        // that value cancels it out: with B in the field and S for all other dwords, B - (S + B) =
        // -S. Without this the image would be refused for its sum before the unpacking is put to
        // the test.
        AppendU32(balance, U32(damaged, FixtureRecordEnd - 8) - sum);
        std::copy(balance.begin(), balance.end(), damaged.begin() + (FixtureRecordEnd - 8 - FixtureBase));
    }
    const std::string other = "; only a linked module chain can be rebuilt\n";
    // A message without a line end is matched only as a beginning, for texts that go on with a
    // size or a reason not spelled out here.
    const std::vector<Case> cases = {
        {"no arguments", [](Fixture&) { return std::vector<std::string>{}; }, 1,
         "usage: rompeel-pack IMAGE FOLDER OUTPUT [--store NAME]... [--repack]\n"},
        {"an unknown option", [plain](Fixture& f) { auto a = plain(f); a.push_back("--fast"); return a; }, 1,
         "usage: rompeel-pack IMAGE FOLDER OUTPUT [--store NAME]... [--repack]\n"},
        {"--store without a name", [plain](Fixture& f) { auto a = plain(f); a.push_back("--store"); return a; }, 1,
         "usage: rompeel-pack IMAGE FOLDER OUTPUT [--store NAME]... [--repack]\n"},
        {"OUTPUT is IMAGE", [](Fixture& f) { return std::vector<std::string>{f.imagePath, f.folder, f.imagePath}; }, 1,
         "rompeel-pack: @ is the image itself: the rebuilt image is written as a new file\n"},
        {"OUTPUT is a link to IMAGE",
         [](Fixture& f) {
             // A hard link is the same file under another path, so comparing the two path strings
             // would not notice that the output would overwrite the image.
             std::filesystem::create_hard_link(f.imagePath, f.dir / "again.rom");
             return std::vector<std::string>{f.imagePath, f.folder, f.dir / "again.rom"};
         },
         1, "rompeel-pack: #/again.rom is the image itself: the rebuilt image is written as a new file\n"},
        {"--store of a name not in the chain",
         [plain](Fixture& f) { auto a = plain(f); a.insert(a.end(), {"--store", "MIX.dec"}); return a; }, 1,
         "rompeel-pack: --store MIX.dec: no module of the chain is written as MIX.dec\n"},
        {"a missing module file", [plain](Fixture& f) { std::filesystem::remove(f.File(2)); return plain(f); }, 4,
         "rompeel-pack: #/modules/r00FABA6.dec is missing\n"},
        {"an empty module file", withFile(1, {}), 4,
         "rompeel-pack: #/modules/F0005630.dec is empty: a module holds at least one byte\n"},
        {"a folder in place of a module file",
         [plain](Fixture& f) { std::filesystem::remove(f.File(0)); std::filesystem::create_directory(f.File(0)); return plain(f); }, 4,
         "rompeel-pack: #/modules/F0000000.dec is not a regular file\n"},
        {"a stored module larger than its size field", withFile(3, Bytes(0x10000, 0x41)), 3,
         "rompeel-pack: r00FA8BD.dec stored takes 65536 bytes, 1 more than a module's 16-bit size field holds (65535)\n"},
        {"a packed module larger than its size field", withFile(0, RandomData(0xFFF0, 8)), 3,
         "rompeel-pack: F0000000.dec packed takes "},
        {"a chain of version 0700", plain, 2,
         "rompeel-pack: @: a linked module chain of version 0700, whose checksum area follows another scheme; not "
         "rebuilt\n",
         SchemeImage(Modules(), "AMIBIOSC0700")},
        {"an area that does not sum to 0", plain, 2,
         "rompeel-pack: @: a linked module chain, but its checksum area does not sum to 0; not rebuilt\n", unbalanced},
        {"an area that starts below the lowest module", plain, 2,
         "rompeel-pack: @: a linked module chain, but its checksum area does not begin at the lowest module (the area "
         "starts at F9CB0, the lowest module at F9CBE); not rebuilt\n",
         longArea},
        {"a module that does not unpack", plain, 2,
         "rompeel-pack: @: the module at FC5B:000A does not unpack; not rebuilt\n", damaged},
        {"a chain without a balanced area", plain, 2, "rompeel-pack: @: a linked module chain, but ", BuildChainSample()},
        {"a segment table", plain, 2, "rompeel-pack: @: a segment table" + other, BuildSegmentTableSample()},
        {"IBM ROM tables", plain, 2, "rompeel-pack: @: an IBM ROM entry table" + other, BuildIbmRomSample()},
        {"a flash module table", plain, 2, "rompeel-pack: @: a flash module table" + other, BuildSwappedFlashSample()},
        {"no table", plain, 2,
         "rompeel-pack: @: an image without a table of its own (taken apart by the signature scan)" + other,
         BuildScanSample()},
    };
    for (const Case& c : cases) {
        Fixture f(c.image);
        // Runs before the program, since it may replace or remove module files as well as build
        // the arguments.
        const std::vector<std::string> arguments = c.setUp(f);
        const ProgramRun run = RunPack(arguments);
        std::string message = c.message;
        for (size_t at; (at = message.find('@')) != std::string::npos;) message.replace(at, 1, f.imagePath);
        for (size_t at; (at = message.find('#')) != std::string::npos;) message.replace(at, 1, f.dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << run.err;
        if (message.back() == '\n') {
            EXPECT_EQ(run.err, message) << c.name;
        } else {
            EXPECT_EQ(run.err.substr(0, message.size()), message) << c.name;
        }
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_FALSE(FileExists(f.output)) << c.name;
        EXPECT_TRUE(SameBytes(ReadFileBytes(f.imagePath), c.image)) << c.name;
        // Counts what is left beside the module folder, so that a partly written or temporary file
        // would show. Only bios.rom may remain, plus again.rom in the case that creates the link.
        std::vector<std::string> left = ListFiles(f.dir.path());
        EXPECT_EQ(left.size(), c.name == std::string("OUTPUT is a link to IMAGE") ? 2u : 1u) << c.name;
    }
}

// The real chain dumps beside the checkout: 5aa of ../shared/roms and the
// emulated board's sbc490 of ../shared/emu.
std::vector<std::string> RealChainDumps()
{
    std::vector<std::string> dumps;
    // Without the variable, or with an empty one, the list stays empty. Dumps that do not exist
    // are dropped singly, so the test runs with whichever is there.
    const char* roms = std::getenv("ROMPEEL_REAL_ROMS");
    if (roms && *roms) {
        dumps.push_back(std::string(roms) + "/5aa/GA-5AA.F7b");
        dumps.push_back(std::string(roms) + "/../emu/roms/machines/sbc490/07159589.rom");
    }
    std::vector<std::string> present;
    for (const std::string& dump : dumps)
        if (FileExists(dump)) present.push_back(dump);
    return present;
}

TEST(Pack, RealChainDumpsRebuildUnchangedRepackedAndWithEachModuleChanged)
{
    const std::vector<std::string> dumps = RealChainDumps();
    // Missing dumps skip the test instead of failing it, so the suite can run without them.
    if (dumps.empty()) GTEST_SKIP() << "ROMPEEL_REAL_ROMS does not name ../shared/roms beside ../shared/emu";
    for (const std::string& dump : dumps) {
        SCOPED_TRACE(dump);
        Fixture f(ReadFileBytes(dump));
        ASSERT_FALSE(f.names.empty());
        ProgramRun run = RunPack({f.imagePath, f.folder, f.output});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(SameBytes(ReadFileBytes(f.output), f.image)) << "unchanged";
        // Packing again may give other bytes than the image holds, so this result is judged by its
        // chain and unpacked content and not by equality. Each run here replaces the output of the
        // one before.
        run = RunPack({f.imagePath, f.folder, f.output, "--repack"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ExpectRebuilt(f.dir, f.image, f.output, f.Files(), f.Flags(), "every module packed again");
        // Kept as the reference for the loop: each round changes the middle byte of one module and
        // writes the original back at its end, so that every rebuild differs from the image in a
        // single module.
        const std::vector<Bytes> files = f.Files();
        for (size_t m = 0; m < f.names.size(); ++m) {
            std::vector<Bytes> expected = files;
            expected[m][expected[m].size() / 2] ^= 0x5A;
            WriteFileBytes(f.File(m), expected[m]);
            run = RunPack({f.imagePath, f.folder, f.output});
            ASSERT_EQ(run.exitCode, 0) << f.names[m] << ": " << run.err;
            ExpectRebuilt(f.dir, f.image, f.output, expected, f.Flags(), f.names[m] + " changed");
            WriteFileBytes(f.File(m), files[m]);
        }
    }
}
