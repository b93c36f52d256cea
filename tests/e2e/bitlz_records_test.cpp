// End-to-end runs of the "04 00" records of a bit-oriented LZ77: records
// back to back, padded to 16-byte boundaries and behind other data, with
// what only looks like a record passed over; records by their place that do
// not decode; the first record behind an option ROM; images whose first
// "record" does not decode, which no layout takes; and the bound of a run.
#include "support/bitlz_encoder.h"
#include "support/image_case.h"

using namespace e2e;

namespace {

const std::string BoundLine =
    "Stopped at the bound of a run (512 modules, 16 MiB, or the search's work): "
    "the rest of the image is not taken apart.\r\n";

// An image of records from its first byte on.
ImageCase RecordImage(uint32_t size = 0x20000)
{
    ImageCase c(size);
    c.at = 0x100000 - size;
    return c.Lines(TableHeaderEn);
}

// A record of `stream` at `address`, as it stands.
void Lay(ImageCase& c, uint32_t address, const Bytes& stream) { c.Put(address, BitLzRecord(stream)); }

// A record of `module` at the cursor (with `extra` bytes of 00h behind its
// stream, counted in its payload), listed and written; the cursor moves
// behind it.
ImageCase& Good(ImageCase& c, const Bytes& module, uint32_t extra = 0)
{
    Bytes stream = BitLzEncode(module);
    stream.resize(stream.size() + extra, 0x00);
    Lay(c, c.at, stream);
    c.Positioned(c.at, uint32_t(stream.size()), module);
    c.at += 4 + uint32_t(stream.size());
    return c;
}

// A record of `stream` at the cursor that the walk lists with the
// decompression error; the cursor moves behind its payload.
ImageCase& Failing(ImageCase& c, const Bytes& stream)
{
    Lay(c, c.at, stream);
    c.Lines(Cat(":", Hex(c.at, 8), "  ", Hex(uint32_t(stream.size()), 5), UnknownColumns, "-> ", DecompressErrorEn,
                "\r\n"));
    c.at += 4 + uint32_t(stream.size());
    return c;
}

// Moves the cursor to the next 16-byte boundary, `blocks` blocks further on.
ImageCase& Skip(ImageCase& c, uint32_t blocks = 0)
{
    c.at = (c.at + 15) / 16 * 16 + 16 * blocks;
    return c;
}

// Streams that do not decode as a record's must: cut short, with the end
// marker three bytes before the payload's end, of nothing but the marker.
Bytes CutShort(const Bytes& module)
{
    const Bytes stream = BitLzEncode(module);
    return Bytes(stream.begin(), stream.begin() + long(stream.size() / 2));
}
Bytes MarkerEarly(const Bytes& module)
{
    Bytes stream = BitLzEncode(module);
    stream.resize(stream.size() + 3, 0x00);
    return stream;
}
Bytes OnlyTheMarker() { return BitLzWriter().End().Stream(); }

// Records back to back, one padded to the next 16-byte boundary, and
// behind other data at later boundaries; the plain text between holds, at
// 16-byte boundaries, "04 00" records whose streams are cut short, end too
// early, unpack to nothing or run past the image: none is listed. One
// record's end marker lies in the second-to-last byte of its payload.
ImageCase RecordsInARow()
{
    ImageCase c = RecordImage();
    Good(c, CodeLikeData(0x3000, 1));
    Good(c, TextLikeData(0x1235, 2));
    EXPECT_NE(c.at % 16, 0u);
    Good(Skip(c), RandomData(0x300, 3));
    Skip(c, 1);
    const uint32_t text = c.at;
    c.Put(text, TextLikeData(0x1000, 4));
    Lay(c, text + 0x100, CutShort(CodeLikeData(0x800, 5)));
    Lay(c, text + 0x400, MarkerEarly(CodeLikeData(0x400, 6)));
    Lay(c, text + 0x800, OnlyTheMarker());
    c.Put(text + 0x900, {0x04, 0x00, 0xFF, 0xFF});
    c.at = text + 0x1000 + 0x20;
    Good(c, CodeLikeData(0x8000, 7));
    c.Put(c.at, TextLikeData(0x234, 8));
    Good(Skip(c, 0x30), TextLikeData(0x2000, 9), 1);
    // Behind the last record FFh up to the image's end, and a record far up
    // at a 16-byte boundary that the search still reaches.
    return Good(Skip(c, 0x800), CodeLikeData(0x100, 10));
}

// A record that stands right behind the one before is listed by its place,
// with the error where its stream does not decode, and the walk goes on
// behind its payload: cut short, the marker too early, nothing but the
// marker, then a good record, then a payload that runs past the image.
ImageCase RecordsByTheirPlace()
{
    ImageCase c = RecordImage(0x10000);
    Good(c, CodeLikeData(0x2000, 1));
    Failing(c, CutShort(TextLikeData(0x800, 2)));
    Failing(c, MarkerEarly(CodeLikeData(0x500, 3)));
    Failing(c, OnlyTheMarker());
    Good(c, TextLikeData(0x700, 4));
    c.Put(c.at, {0x04, 0x00, 0xFF, 0xFF});
    return c.Lines(Cat(":", Hex(c.at, 8), "  0FFFF", UnknownColumns, "-> ", DecompressErrorEn, "\r\n"));
}

// The first record stands behind the option ROM at the load base.
ImageCase BehindAnOptionRom()
{
    ImageCase c(0x20000);
    const Bytes rom = OptionRomBlock();
    c.Put(0xE0000, rom).File("000E0000.dec", rom).Lines(OptionRomLine(0xE0000) + TableHeaderEn);
    c.at = 0xE0200;
    Good(c, CodeLikeData(0x1800, 1));
    return Good(c, TextLikeData(0x900, 2));
}

// An image that begins with `first` (over `rest` from the same address),
// which no layout takes.
ImageCase NotTaken(const Bytes& first, const Bytes& rest = {})
{
    ImageCase c(0x20000);
    c.Put(0xE0000, rest).Put(0xE0000, first);
    return c.NotABios();
}

Bytes RecordOf(const Bytes& stream) { return BitLzRecord(stream); }

// "04 00" and a size at the image's start, over random, code-like or text
// bytes.
Bytes MarkOnly() { return {0x04, 0x00, 0x00, 0x20}; }

// A good record that does not stand where the scan hands over: behind text.
ImageCase FirstBehindOtherData()
{
    ImageCase c(0x20000);
    c.Put(0xE0000, TextLikeData(0x100, 3)).Put(0xE0100, RecordOf(BitLzEncode(CodeLikeData(0x400, 4))));
    return c.NotABios();
}

const E2eCase BitLzCases[] = {
    {"RecordsInARow", RecordsInARow},
    {"RecordsByTheirPlace", RecordsByTheirPlace},
    {"BehindAnOptionRom", BehindAnOptionRom},
    {"FirstCutShort", [] { return NotTaken(RecordOf(CutShort(CodeLikeData(0x1000, 1)))); }},
    {"FirstMarkerEarly", [] { return NotTaken(RecordOf(MarkerEarly(CodeLikeData(0x1000, 2)))); }},
    {"FirstOnlyTheMarker", [] { return NotTaken(RecordOf(OnlyTheMarker())); }},
    {"FirstBehindOtherData", FirstBehindOtherData},
    {"RandomBytes", [] { return NotTaken(MarkOnly(), RandomData(0x20000, 5)); }},
    {"CodeBytes", [] { return NotTaken(MarkOnly(), CodeLikeData(0x20000, 6)); }},
    {"TextBytes", [] { return NotTaken(MarkOnly(), TextLikeData(0x20000, 7)); }},
};

E2E_CASE_TABLE(Cases, BitLzRecords, ListsAndWrites, ::testing::ValuesIn(BitLzCases));

// 600 records of one byte each, back to back: 512 are listed and written,
// then the bound ends the run.
TEST(BitLzRecordsBound, EndsAfterTheMostModules)
{
    ImageCase c = RecordImage();
    for (int i = 0; i < 600; ++i) {
        const Bytes stream = BitLzWriter().Literal(uint8_t(i)).End().Stream();
        Lay(c, c.at, stream);
        if (i < 512) c.Positioned(c.at, uint32_t(stream.size()), Bytes{uint8_t(i)});
        c.at += 4 + uint32_t(stream.size());
    }
    RunE2eCase(c.Lines(BoundLine).Exit(7));
}

// Behind the first record, 80 candidates at 16-byte boundaries each unpack
// 1 MiB before a fault: the search stops at the bound of its work, and the
// good record behind them is not reached.
TEST(BitLzRecordsBound, EndsAtTheSearchsWork)
{
    ImageCase c = RecordImage();
    Good(c, CodeLikeData(0x400, 1));
    const Bytes huge = BitLzWriter().Literal(0).Copy(1, 0xFFFFF).LongCopy(0, 2).Stream();
    Skip(c);
    for (int i = 0; i < 80; ++i, c.at += 16) Lay(c, c.at, huge);
    Lay(c, c.at, BitLzEncode(CodeLikeData(0x400, 2)));
    E2eRun run = c.Lines(BoundLine).Exit(7);
    run.timeLimitSeconds = 60;
    RunE2eCase(run);
}

}  // namespace
