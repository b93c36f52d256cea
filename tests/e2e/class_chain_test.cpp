// End-to-end runs of the 27-byte module chain: stored, LZSS and lh5 modules
// named by load address or by header address, a split boot module, the boot
// code with its own record (LZSS over a zero ring, or stored), lh5 modules
// whose stream goes on in records along their links (and links that fail),
// headers that do not link, modules that fail to decode, and an image that
// holds no chain's first header.
#include "support/image_case.h"

using namespace e2e;

namespace {

constexpr uint32_t PhysicalBase = 0xFFF00000;

enum : uint8_t { Stored = 0, Lzss = 3, Lh5 = 5 };

// An lh5 payload: the unpacked size, then the stream.
Bytes SizedLh5(const Bytes& data, uint32_t statedSize)
{
    Bytes out;
    AppendU32(out, statedSize);
    const Bytes stream = Lh5Encode(data);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

using Header = ClassChainFields;

// A chain's image: its headers are laid from `start` on.
ImageCase ClassChainImage(uint32_t start = 0xE0200)
{
    ImageCase c;
    c.at = start;
    return c.Lines(TableHeaderEn);
}

std::string Line(uint32_t address, uint32_t packed, uint32_t load, const std::string& type, bool stored,
                 const std::string& tail)
{
    return Cat(":", Hex(address, 8), "  ", Hex(packed, 5), "  ", load ? Cat(":", Hex(load, 8)) : std::string("????:????"),
               "  ", type, std::string(20 - type.size(), ' '), stored ? "=> " : "-> ", tail, "\r\n");
}

std::string Type(char kind, uint8_t index) { return Cat(std::string(1, kind), Hex(index, 2)); }

// Puts raw bytes at the cursor; gives their address.
uint32_t Raw(ImageCase& c, const Bytes& bytes)
{
    c.Put(c.at, bytes);
    const uint32_t where = c.at;
    c.at += uint32_t(bytes.size());
    return where;
}

// A header naming `previous` and its payload at the cursor; gives the
// header's address.
uint32_t Unlinked(ImageCase& c, Header h, const Bytes& payload, uint32_t previous)
{
    h.previous = previous;
    if (h.packed == 0) h.packed = uint32_t(payload.size());
    Bytes block = ClassChainHeader(h);
    block.insert(block.end(), payload.begin(), payload.end());
    return Raw(c, block);
}

// A module linked to the header at physical address `previous` whose
// payload gives `module` (written when `ok`); the boot code is listed as
// stored whatever its method byte says. Gives the physical address of its
// header, which the next module links to.
uint32_t Module(ImageCase& c, uint32_t previous, Header h, const Bytes& payload, const Bytes& module, bool ok = true,
                bool boot = false)
{
    const uint32_t address = Unlinked(c, h, payload, previous);
    if (h.packed == 0) h.packed = uint32_t(payload.size());
    const std::string name = h.load ? Hex(h.load, 8) + ".dec" : PositionName(address);
    c.Lines(Line(address, h.packed, h.load, Type(h.kind, h.index), boot || h.method == Stored,
                 ok ? Hex(uint32_t(module.size()), 8) + "  " + name : DecompressErrorEn));
    if (ok) c.File(name, module);
    return address + PhysicalBase;
}

// Every kind of module in one chain, in the order of its links: a split
// boot module, LZSS, stored and lh5 modules, the boot code and its record
// decoded over a ring of zeros; a header with a method of no kind before
// the chain and one that names no header of the chain inside it are passed
// over.
ImageCase LzssImage()
{
    ImageCase c = ClassChainImage();
    c.Put(0xE0100, ClassChainHeader({0, 0, 'B', 0x07, 0, 0x10, 0x10, 0x10}));

    // B01: its literals' first 20h stream bytes behind the header, the rest
    // further up, at the physical address in +17h.
    const Bytes boot = CodeLikeData(0x40, 1);
    const Bytes bootStream = LiteralLzss(boot);
    const uint32_t splitAt = 0xEC000;
    c.Put(splitAt, Bytes(bootStream.begin() + 0x20, bootStream.end()));
    uint32_t last = Module(c, 0, {0, 1, 'B', Lzss, 0x50000, 0x40, 0x20, splitAt + PhysicalBase},
                           Bytes(bootStream.begin(), bootStream.begin() + 0x20), boot);

    const Bytes l = TextLikeData(0x123, 2);
    last = Module(c, last, {0, 0, 'L', Lzss, 0, 0x123, 0, 0}, LiteralLzss(l), l);
    Unlinked(c, {0, 0, 'S', Stored, 0, 4, 0, 4}, BytesOf("junk"), 0x12345678);
    const Bytes x = CodeLikeData(0x100, 3);
    last = Module(c, last, {0, 0, 'X', Stored, 0xF0000, 0x100, 0, 0x100}, x, x);

    // The boot code's record: five 00h bytes, the length, and its payload:
    // "x", then 5 bytes from ring position 0, all zero.
    const Bytes recordPayload = {0x01, 'x', 0x00, 0x02};
    Bytes record = {0, 0, 0, 0, 0};
    AppendU32(record, uint32_t(recordPayload.size()));
    record.insert(record.end(), recordPayload.begin(), recordPayload.end());
    const uint32_t recordAt = Raw(c, record);

    const Bytes a = CodeLikeData(0x3000, 4);
    last = Module(c, last, {0, 0, 'A', Lh5, 0, 0x3000, 0, 0}, SizedLh5(a, 0x3000), a);

    const Bytes code = CodeLikeData(0x10, 5);
    last = Module(c, last, {0, 0, 'B', Lzss, 0xFF800, 0x800, 0x10, recordAt + PhysicalBase}, code, code, true, true);
    c.Lines(Line(recordAt, 4, 0, "B00", false, "00000006  " + PositionName(recordAt)))
        .File(PositionName(recordAt), {'x', 0, 0, 0, 0, 0});

    // A stated size that is not the unpacked size; LZSS that comes short.
    last = Module(c, last, {0, 0, 'D', Lh5, 0, 0x200, 0, 0}, SizedLh5(Bytes(0x200, 7), 0x201), {}, false);
    Module(c, last, {0, 0, 'E', Lzss, 0, 0x20, 0, 0}, LiteralLzss(Bytes(0x1F, 7)), {}, false);
    return c;
}

// In an image packed with lh5 the boot code's record is written as it
// stands, up to the next header; a payload that runs past the image end is
// a decompression error, and the chain ends there.
ImageCase Lh5ImageBootRecord()
{
    ImageCase c = ClassChainImage(0xE0100);
    const Bytes code = CodeLikeData(8, 6);
    const uint32_t recordAt = c.at + 0x1B + 8;
    const uint32_t boot = Module(c, 0, {0, 0, 'B', Lh5, 0xFFF00, 0x100, 8, recordAt + PhysicalBase}, code, code, true, true);
    Raw(c, BytesOf("\x01\x02\x03\x04\x05\x06\x07\x08\x09" "abc"));
    c.Lines(Line(recordAt, 3, 0, "B00", true, "00000003  " + PositionName(recordAt))).File(PositionName(recordAt), BytesOf("abc"));
    const uint32_t m = Unlinked(c, {0, 0, 'M', Lh5, 0, 0x100, 0x20000, 0x20000}, {}, boot);
    return c.Lines(Line(m, 0x20000, 0, "M00", false, DecompressErrorEn));
}

// A stream record: the physical address of the next one, a mark byte (00h),
// the payload's length, the payload.
Bytes StreamRecord(uint32_t next, const Bytes& payload, uint8_t mark = 0)
{
    Bytes record;
    AppendU32(record, next);
    record.push_back(mark);
    AppendU32(record, uint32_t(payload.size()));
    record.insert(record.end(), payload.begin(), payload.end());
    return record;
}

Bytes Slice(const Bytes& bytes, size_t from, size_t to)
{
    return Bytes(bytes.begin() + long(from), bytes.begin() + long(std::min(to, bytes.size())));
}

// lh5 modules whose stream goes on in records: the boot code, which unpacks
// to the top of segment F000h, in its payload and two records (the first
// above the chain, the second below it), and B01 in its payload and one
// record. Each is listed once, unpacked; the records have no lines.
ImageCase JoinedStreams()
{
    ImageCase c = ClassChainImage(0xE8000);
    const Bytes boot = CodeLikeData(0x1800, 21);
    const Bytes bootStream = SizedLh5(boot, 0x1800);
    const uint32_t low = 0xE0100, high = 0xFF000;
    c.Put(high, StreamRecord(low + PhysicalBase, Slice(bootStream, 0x40, 0x200)));
    c.Put(low, StreamRecord(0, Slice(bootStream, 0x200, bootStream.size())));
    uint32_t last = Module(c, 0, {0, 0, 'B', Lh5, 0xFE800, 0x1800, 0x40, high + PhysicalBase},
                           Slice(bootStream, 0, 0x40), boot);

    const Bytes b01 = TextLikeData(0x900, 22);
    const Bytes b01Stream = SizedLh5(b01, 0x900);
    const uint32_t rest = 0xF0000;
    c.Put(rest, StreamRecord(0, Slice(b01Stream, 0x10, b01Stream.size())));
    last = Module(c, last, {0, 1, 'B', Lh5, 0x60000, 0x900, 0x10, rest + PhysicalBase}, Slice(b01Stream, 0, 0x10), b01);
    const Bytes x = CodeLikeData(0x20, 23);
    Module(c, last, {0, 0, 'X', Stored, 0, 0x20, 0, 0x20}, x, x);
    return c;
}

// A boot module whose records fail as `spoil` lays them: its line shows the
// decompression error, and the chain goes on behind it.
ImageCase BrokenJoin(const std::function<uint32_t(ImageCase&, const Bytes&)>& spoil)
{
    ImageCase c = ClassChainImage(0xE8000);
    const Bytes stream = SizedLh5(CodeLikeData(0x800, 24), 0x800);
    const uint32_t first = spoil(c, Slice(stream, 0x20, stream.size()));
    const uint32_t boot =
        Module(c, 0, {0, 0, 'B', Lh5, 0xFF800, 0x800, 0x20, first}, Slice(stream, 0, 0x20), {}, false);
    const Bytes x = CodeLikeData(0x20, 25);
    Module(c, boot, {0, 0, 'X', Stored, 0, 0x20, 0, 0x20}, x, x);
    return c;
}

const E2eCase BrokenJoinCases[] = {
    // The link names an address below the image.
    {"LinkLeavesImage", [] { return BrokenJoin([](ImageCase& c, const Bytes& rest) {
                             c.Put(0xE0100, StreamRecord(0x00080000, rest));
                             return 0xE0100 + PhysicalBase; }); }},
    // Two records that name each other: the walk gives up at its bound.
    {"RecordsGoRound", [] { return BrokenJoin([](ImageCase& c, const Bytes& rest) {
                            c.Put(0xE0100, StreamRecord(0xE0200 + PhysicalBase, Slice(rest, 0, 0x10)));
                            c.Put(0xE0200, StreamRecord(0xE0100 + PhysicalBase, Slice(rest, 0x10, rest.size())));
                            return 0xE0100 + PhysicalBase; }); }},
    // The last record ends at FFFFFh, its length one byte more.
    {"LengthPastImage", [] { return BrokenJoin([](ImageCase& c, const Bytes& rest) {
                             Bytes record = StreamRecord(0, rest);
                             record[5] = uint8_t(record[5] + 1);
                             const uint32_t at = 0x100000 - uint32_t(record.size());
                             c.Put(at, record);
                             return at + PhysicalBase; }); }},
    // A record whose fifth byte is not 00h is no record.
    {"NoMark", [] { return BrokenJoin([](ImageCase& c, const Bytes& rest) {
                    c.Put(0xE0100, StreamRecord(0, rest, 0x01));
                    return 0xE0100 + PhysicalBase; }); }},
};

E2E_CASE_TABLE(Cases, ClassChainJoin, FailsOnTheLine, ::testing::ValuesIn(BrokenJoinCases));

// A 256 KiB image whose halves are two banks of FFFE0000h-FFFFFFFFh: the
// lower half's physical addresses lie 20000h above the flat model's.
constexpr uint32_t LowerBank = PhysicalBase + 0x20000;

// Each bank walked in its own window, the lower first: its chain begins with
// a header that names one of the upper bank (and nothing in its own), its
// split module's record lies in the upper bank (where the lower bank holds
// FFh at the same address); then the upper bank's chain.
ImageCase TwoBanks()
{
    ImageCase c(0x40000);
    c.Lines(TableHeaderEn);
    c.at = 0xE8000;
    const Bytes u1 = CodeLikeData(0x30, 31);
    const uint32_t first = Unlinked(c, {0, 3, 'B', Stored, 0x50000, 0x30, 0, 0}, u1, 0);
    const Bytes u2 = CodeLikeData(0x40, 32);
    const uint32_t second = Unlinked(c, {0, 0, 'X', Stored, 0, 0x40, 0, 0x40}, u2, first + PhysicalBase);
    const Bytes b01 = TextLikeData(0x700, 33);
    const Bytes stream = SizedLh5(b01, 0x700);
    const uint32_t recordAt = 0xF0000;
    c.Put(recordAt, StreamRecord(0, Slice(stream, 0x18, stream.size())));

    c.at = 0xC0100;
    const Bytes l1 = CodeLikeData(0x20, 34);
    uint32_t address = Unlinked(c, {0, 1, 'X', Stored, 0, 0x20, 0, 0x20}, l1, second + PhysicalBase);
    c.Lines(Line(address, 0x20, 0, "X01", true, "00000020  " + PositionName(address))).File(PositionName(address), l1);
    const uint32_t l1Physical = address + LowerBank;
    address = Unlinked(c, {0, 1, 'B', Lh5, 0x60000, 0x700, 0x18, recordAt + PhysicalBase}, Slice(stream, 0, 0x18),
                       l1Physical);
    c.Lines(Line(address, 0x18, 0x60000, "B01", false, "00000700  00060000.dec")).File("00060000.dec", b01);
    const Bytes l3 = CodeLikeData(0x50, 35);
    const uint32_t l3At = Unlinked(c, {0, 0, 'D', Stored, 0, 0x50, 0, 0x50}, l3, address + LowerBank);
    c.Lines(Line(l3At, 0x50, 0, "D00", true, "00000050  " + PositionName(l3At))).File(PositionName(l3At), l3);

    c.Lines(Line(first, 0x30, 0x50000, "B03", true, "00000030  00050000.dec")).File("00050000.dec", u1);
    return c.Lines(Line(second, 0x40, 0, "X00", true, "00000040  " + PositionName(second)))
        .File(PositionName(second), u2);
}

// A 256 KiB image whose links hold in the flat model keeps it: one chain
// over both halves (as banks, its second header would begin a chain that
// the walk of the lower bank passes over).
ImageCase FlatAt256KiB()
{
    ImageCase c(0x40000);
    c.Lines(TableHeaderEn);
    c.at = 0xC0100;
    const Bytes a = CodeLikeData(0x20, 36), b = CodeLikeData(0x30, 37), d = CodeLikeData(0x40, 38);
    uint32_t last = Module(c, 0, {0, 0, 'A', Stored, 0, 0x20, 0, 0x20}, a, a);
    c.at = 0xD0000;
    last = Module(c, last, {0, 0, 'C', Stored, 0, 0x30, 0, 0x30}, b, b);
    c.at = 0xE8000;
    Module(c, last, {0, 0, 'D', Stored, 0, 0x40, 0, 0x40}, d, d);
    return c;
}

// A flash set of three parts of 1000h bytes, p1.bin, p2.bin and p3.bin,
// which the loader places in the order read at FD000h, FE000h and FF000h
// (the image `c` holds them there). Their links put them in the flash in
// another order: p2 at FFFFD000h, p1 at FFFFE000h, p3 at FFFFF000h.
constexpr uint32_t SetPart[3] = {0xFD000, 0xFE000, 0xFF000};
constexpr uint32_t SetFlash[3] = {0xFFFFE000, 0xFFFFD000, 0xFFFFF000};

// The flash address of model address `address` in part `part`.
uint32_t Flash(int part, uint32_t address) { return SetFlash[part] + (address - SetPart[part]); }

E2eRun ThreePartSet(const ImageCase& c)
{
    E2eRun run;
    std::string out = BannerLines();
    for (int i = 0; i < 3; ++i) {
        FlashPart part;
        part.chainSize = 0x3000;
        part.partOffset = uint32_t(i) * 0x1000;
        part.lastPartFlag = i == 2 ? 0xFF : 0x00;
        if (i < 2) part.nextName = Cat("p", std::to_string(i + 2), ".bin");
        part.data = c.image.Slice(SetPart[i], 0x1000);
        const std::string name = Cat("p", std::to_string(i + 1), ".bin");
        run.inputs[name] = FlashPartFile(part);
        out += name + " " + Prompt(SetPart[i]);
    }
    run.arguments = {"p1.bin", "out"};
    run.stdinFromDevNull = true;
    run.out = out + c.listing;
    run.exitCode = c.exitCode;
    run.files = c.files;
    return run;
}

// The set's modules, in flash order: S00 at the start of p2, which names no
// header and which nothing names; the boot module of p1, split over a stream
// record in p2 (p2, which no header link names, takes the slot left); R00, whose
// payload runs on from the end of p1 into p3, placed above it; in p3 the
// header that names R00 and a stored L00 whose payload is a compressed
// record of lh5, listed behind it unpacked. `spoil` may add a header to p3
// whose link lands on no header under any placement.
ImageCase SetImage(bool spoil)
{
    ImageCase c(0x3000);
    c.Lines(TableHeaderEn);
    c.at = SetPart[1];
    const Bytes s00 = TextLikeData(0x40, 41);
    const uint32_t s00At = Unlinked(c, {0, 0, 'S', Stored, 0, 0x40, 0, 0x40}, s00, 0xACEDACED);
    const Bytes boot = CodeLikeData(0x900, 42);
    const Bytes bootStream = SizedLh5(boot, 0x900);
    const uint32_t recordAt = SetPart[1] + 0x800;
    c.Put(recordAt, StreamRecord(0, Slice(bootStream, 0x30, bootStream.size())));

    c.at = SetPart[0] + 0x10;
    const uint32_t bootAt = Unlinked(c, {0, 0, 'B', Lh5, 0xFF700, 0x900, 0x30, Flash(1, recordAt)},
                                     Slice(bootStream, 0, 0x30), 0);
    const Bytes r00 = CodeLikeData(0x1000 - 0x10 - 0x4B - 0x1B, 43);
    const uint32_t r00Size = uint32_t(r00.size() + 0x100);
    const uint32_t r00At = Unlinked(c, {0, 0, 'R', Stored, 0, r00Size, r00Size, r00Size}, r00, Flash(0, bootAt));
    // R00's last 100h bytes, which lie at the start of p3.
    const Bytes r00Tail = CodeLikeData(0x100, 44);
    c.at = SetPart[2];
    Raw(c, r00Tail);
    Bytes r00Whole = r00;
    r00Whole.insert(r00Whole.end(), r00Tail.begin(), r00Tail.end());
    const Bytes e00 = CodeLikeData(0x30, 45);
    const uint32_t e00At = Unlinked(c, {0, 0, 'E', Stored, 0, 0x30, 0, 0x30}, e00, Flash(0, r00At));
    const Bytes table = TextLikeData(0x1200, 46);
    const Bytes stream = Lh5Encode(table);
    Bytes record;
    AppendU32(record, uint32_t(stream.size()));
    AppendU32(record, uint32_t(table.size()));
    record.insert(record.end(), stream.begin(), stream.end());
    const uint32_t l00At = Unlinked(c, {0, 0, 'L', Stored, 0, uint32_t(record.size()), 0, 0}, record, Flash(2, e00At));
    if (spoil) {
        // A header whose link names offset 20h of p2's slot, where no part
        // holds a header: the flat model stays, in which the boot module's
        // record is not where its link names and nothing names its header.
        Unlinked(c, {0, 0, 'D', Stored, 0, 4, 0, 4}, BytesOf("junk"), SetFlash[1] + 0x20);
        return c.Lines(Line(bootAt, 0x30, 0xFF700, "B00", false, DecompressErrorEn));
    }
    c.Lines(Line(s00At, 0x40, 0, "S00", true, "00000040  " + PositionName(s00At))).File(PositionName(s00At), s00);
    c.Lines(Line(bootAt, 0x30, 0xFF700, "B00", false, "00000900  000FF700.dec")).File("000FF700.dec", boot);
    c.Lines(Line(r00At, uint32_t(r00Whole.size()), 0, "R00", true, Cat(Hex(uint32_t(r00Whole.size()), 8), "  ",
                                                                             PositionName(r00At))))
        .File(PositionName(r00At), r00Whole);
    c.Lines(Line(e00At, 0x30, 0, "E00", true, "00000030  " + PositionName(e00At))).File(PositionName(e00At), e00);
    c.Lines(Line(l00At, uint32_t(record.size()), 0, "L00", true,
                 Cat(Hex(uint32_t(record.size()), 8), "  ", PositionName(l00At))))
        .File(PositionName(l00At), record);
    return c.Positioned(l00At + 0x1B, uint32_t(stream.size()), table);
}

// Two parts that no header link names: the boot module's stream record,
// at FFFFD800h, puts p3 into the slot below p1, and p2 takes the slot left
// (in the order read, p2 would have taken it).
ImageCase RecordPlacesAPart()
{
    ImageCase c(0x3000);
    c.Lines(TableHeaderEn);
    const Bytes boot = CodeLikeData(0x900, 47);
    const Bytes bootStream = SizedLh5(boot, 0x900);
    c.Put(SetPart[2] + 0x800, StreamRecord(0, Slice(bootStream, 0x30, bootStream.size())));
    c.at = SetPart[0] + 0x10;
    const uint32_t bootAt =
        Unlinked(c, {0, 0, 'B', Lh5, 0xFF700, 0x900, 0x30, 0xFFFFD800}, Slice(bootStream, 0, 0x30), 0);
    const Bytes x = CodeLikeData(0x30, 48);
    const uint32_t xAt = Unlinked(c, {0, 0, 'X', Stored, 0, 0x30, 0, 0x30}, x, Flash(0, bootAt));
    c.Lines(Line(bootAt, 0x30, 0xFF700, "B00", false, "00000900  000FF700.dec")).File("000FF700.dec", boot);
    return c.Lines(Line(xAt, 0x30, 0, "X00", true, "00000030  " + PositionName(xAt))).File(PositionName(xAt), x);
}

// A header that names a header the image holds, and none does: no chain.
E2eRun NoFirstHeader()
{
    ImageCase c;
    c.at = 0xE0200;
    Unlinked(c, {0, 0, 'C', Stored, 0, 4, 0, 4}, BytesOf("abcd"), 0xE0000 + PhysicalBase);
    E2eRun run = c.NotABios();
    run.targetCheck = TargetCheck::Unchecked;
    return run;
}

const E2eCase ClassChainCases[] = {
    {"LzssImage", LzssImage},
    {"Lh5ImageBootRecord", Lh5ImageBootRecord},
    {"NoFirstHeader", NoFirstHeader},
    {"JoinedStreams", JoinedStreams},
    {"TwoBanks", TwoBanks},
    {"FlatAt256KiB", FlatAt256KiB},
};

E2E_CASE_TABLE(Cases, ClassChain, ListsAndWrites, ::testing::ValuesIn(ClassChainCases));

const E2eCase FlashSetCases[] = {
    {"PlacedByLinks", [] { return ThreePartSet(SetImage(false)); }},
    {"PlacementMissesAHeader", [] { return ThreePartSet(SetImage(true)); }},
    {"RecordPlacesAPart", [] { return ThreePartSet(RecordPlacesAPart()); }},
};

E2E_CASE_TABLE(Cases, ClassChainSet, ListsAndWrites, ::testing::ValuesIn(FlashSetCases));

}  // namespace
