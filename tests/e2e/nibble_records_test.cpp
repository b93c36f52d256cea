// End-to-end runs of the records of the nibble-command LZ77: a chain from
// the load base whose first record is a video option ROM, its records that
// fail and the ways the chain ends, the bound of a run, and first records
// that fall short of the option ROM the recognise step asks for.
#include "support/image_case.h"
#include "support/nibble_lz_encoder.h"

using namespace e2e;

namespace {

// An image of `size` bytes of FFh whose records are laid from its start.
ImageCase RecordImage(uint32_t size = 0x20000)
{
    ImageCase c(size);
    c.at = 0x100000 - size;
    return c;
}

// Sets the last of the first `length` bytes so that they sum to 0.
void SumToZero(Bytes& bytes, size_t length)
{
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < length; ++i) sum = uint8_t(sum + bytes[i]);
    bytes[length - 1] = uint8_t(-sum);
}

// A video option ROM of `units` x 512 bytes whose bytes sum to 0, then
// `tail` bytes more.
Bytes VideoRom(uint8_t units, size_t tail = 0x100)
{
    Bytes rom = OptionRom(CodeLikeData(size_t(units) * 512 + tail, 9), units);
    SumToZero(rom, size_t(units) * 512);
    return rom;
}

// A record of `stream` at the cursor; with `module`, its line and file
// where the stream unpacks to it, else the line of the decompression error.
ImageCase& Record(ImageCase& c, const Bytes& stream, const Bytes* module = nullptr)
{
    c.Put(c.at, NibbleLzRecord(stream));
    if (module) {
        c.Positioned(c.at, uint32_t(stream.size()), *module);
    } else {
        c.Lines(Cat(":", Hex(c.at, 8), "  ", Hex(uint32_t(stream.size()), 5), UnknownColumns, "-> ",
                    DecompressErrorEn, "\r\n"));
    }
    c.at += 2 + uint32_t(stream.size());
    return c;
}

// A record of `module` as the encoder packs it, listed and written.
ImageCase& Packed(ImageCase& c, const Bytes& module)
{
    return Record(c, NibbleLzEncode(module), &module);
}

// The first record: the video option ROM.
ImageCase ChainImage(uint32_t size = 0x20000)
{
    ImageCase c = RecordImage(size);
    c.Lines(TableHeaderEn);
    return Packed(c, VideoRom(4));
}

// Packed and literal records; a copy before its output's start and a run of
// literals cut off by the packed size show the error, and the walk goes on;
// the chain ends at FFFFh, although a record follows, and the boot block at
// the top stays unlisted.
ImageCase ChainToItsEnd()
{
    ImageCase c = ChainImage();
    Packed(c, CodeLikeData(0x3000, 1));
    const Bytes text = TextLikeData(0x700, 2);
    Record(c, NibbleLzLiterals(text), &text);
    Record(c, {0x10, 'a', 'b', 0x01, 0x02});
    Record(c, {0x00, 'a', 0x30, 'b'});
    Packed(c, CodeLikeData(0x1800, 3));
    c.PutU16(c.at, 0xFFFF).Put(c.at + 2, NibbleLzRecord(NibbleLzLiterals(text)));
    return c.Put(0xFE000, CodeLikeData(0x1FF0, 4));
}

// A size of 0000h ends the chain as FFFFh does.
ImageCase ChainEndsAtBlankSize()
{
    ImageCase c = ChainImage();
    Packed(c, TextLikeData(0x200, 5));
    const Bytes text = TextLikeData(0x100, 6);
    return c.PutU16(c.at, 0x0000).Put(c.at + 2, NibbleLzRecord(NibbleLzLiterals(text)));
}

// A record whose stream would run past the image shows the error, and the
// chain ends with it.
ImageCase RecordRunsPastTheImage()
{
    ImageCase c = ChainImage(0x4000);
    Packed(c, CodeLikeData(0x400, 7));
    const uint32_t at = c.at;
    c.PutU16(at, uint16_t(0x100000 - at - 1));
    return c.Lines(Cat(":", Hex(at, 8), "  ", Hex(0x100000 - at - 1, 5), UnknownColumns, "-> ", DecompressErrorEn,
                       "\r\n"));
}

// 600 records of one literal each behind the option ROM: 512 modules are
// listed and written, then the bound ends the run.
ImageCase RecordsPastTheBound()
{
    ImageCase c = ChainImage(0x4000);
    for (int i = 0; i < 600; ++i) {
        const Bytes one{uint8_t(i)};
        if (i < 511) {
            Record(c, NibbleLzLiterals(one), &one);
        } else {
            c.Put(c.at, NibbleLzRecord(NibbleLzLiterals(one)));
            c.at += 4;
        }
    }
    return c
        .Lines("Stopped at the bound of a run (512 modules, 16 MiB, or the search's work): "
               "the rest of the image is not taken apart.\r\n")
        .Exit(7);
}

// An image whose first record is `record` (the rest FFh): not taken.
E2eRun NotTaken(const Bytes& record)
{
    ImageCase c = RecordImage();
    return c.Put(c.at, record).NotABios();
}

// The first record of an option ROM changed by `change`, packed.
Bytes ChangedRom(const std::function<void(Bytes&)>& change)
{
    Bytes rom = VideoRom(4);
    change(rom);
    return NibbleLzRecord(NibbleLzEncode(rom));
}

Bytes Joined(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const E2eCase NibbleRecordCases[] = {
    {"ChainToItsEnd", ChainToItsEnd},
    {"ChainEndsAtBlankSize", ChainEndsAtBlankSize},
    {"RecordRunsPastTheImage", RecordRunsPastTheImage},
    {"RecordsPastTheBound", RecordsPastTheBound},
    // The first record falls short of the option ROM in one point.
    {"RomSumNotZero", [] { return NotTaken(ChangedRom([](Bytes& rom) { ++rom[0x7FF]; })); }},
    {"RomSizeByteZero", [] { return NotTaken(ChangedRom([](Bytes& rom) { rom[2] = 0; rom[0x7FF] += 4; })); }},
    // One byte short of its 5 units, which would sum to 0 with a zero
    // byte more.
    {"RomUnitsPastTheOutput",
     [] {
         return NotTaken(ChangedRom([](Bytes& rom) {
             rom[2] = 5;
             rom.resize(0x9FF);
             SumToZero(rom, rom.size());
         }));
     }},
    {"RomWithoutItsMarks", [] { return NotTaken(ChangedRom([](Bytes& rom) { rom[1] = 0xAB; rom[0x7FF] -= 1; })); }},
    {"SizeEndsInsideACommand",
     [] {
         Bytes record = NibbleLzRecord(NibbleLzEncode(VideoRom(4)));
         record[0] = uint8_t(record[0] - 1);
         return NotTaken(record);
     }},
    {"CopyBeforeTheStart", [] { return NotTaken(NibbleLzRecord(Joined({0x01, 0x00}, NibbleLzEncode(VideoRom(4))))); }},
    {"RandomImage", [] { return ImageCase().Put(0xE0000, RandomData(0x20000, 11)).NotABios(); }},
    {"CodeImage", [] { return ImageCase().Put(0xE0000, CodeLikeData(0x20000, 12)).NotABios(); }},
};

E2E_CASE_TABLE(Cases, NibbleRecords, ListsAndWrites, ::testing::ValuesIn(NibbleRecordCases));

}  // namespace
