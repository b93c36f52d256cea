// End-to-end runs of the segment-table walker: the version line, entries
// resolved in segment E000h or F000h, the "AMIBIOS" entry, the placing of
// runtime modules into MIX.dec, the separate look at F000:1000 and the end
// for an entry whose record is nowhere.
#include "support/e2e_harness.h"

using namespace e2e;

namespace {

const std::string Version = "AMIBIOSC0799TEST";
const std::string VersionLine = "\"" + Version + "\"\r\n";
const std::string Blanks16(16, ' ');

std::string RName(uint32_t address) { return "r" + Hex(address, 8).substr(1) + ".dec"; }

Packed Record(const Bytes& data)
{
    Packed module = Pack(data);
    EXPECT_TRUE(module.packedSize() > 0x100 && module.packedSize() < 0xE000);
    return module;
}

struct Entry {
    uint8_t type;
    uint8_t page;
    uint16_t offset;
};

// A 128 KiB image with the table at E0000h; every other byte FFh.
ImageBuilder TableImage(const std::vector<Entry>& entries)
{
    ImageBuilder image(0x20000);
    image.PutText(0xE0000, Version);
    image.PutU16(0xE0010, uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t at = 0xE0012 + 4 * uint32_t(i);
        image.PutU8(at, entries[i].type);
        image.PutU8(at + 1, entries[i].page);
        image.PutU16(at + 2, entries[i].offset);
    }
    return image;
}

std::string EntryStart(uint16_t segment, uint16_t offset, uint32_t packed, const Entry& entry)
{
    return Hex(segment, 4) + ":" + Hex(offset, 4) + "  " + Hex(packed, 5) + "  ????:" +
           Hex(uint32_t(entry.page) * 256, 4) + "  T=" + Hex(entry.type, 2) + Blanks16;
}

std::string Extracted(uint16_t segment, uint16_t offset, const Packed& module)
{
    return "-> " + Hex(uint32_t(module.data.size()), 8) + "  " +
           RName(uint32_t(segment) * 16 + offset) + "\r\n";
}

std::string EntryLine(uint16_t segment, const Entry& entry, const Packed& module)
{
    return EntryStart(segment, entry.offset, module.packedSize(), entry) +
           Extracted(segment, entry.offset, module);
}

Bytes EmptyMix() { return Bytes(0x10000, 0xCC); }

void Place(Bytes& mix, uint32_t at, const Bytes& data)
{
    for (size_t k = 0; k < data.size() && at + k < mix.size(); ++k) mix[at + k] = data[k];
}

// Entries in both segments, the "AMIBIOS" entry, a type that is not placed,
// overlapping placements (the later wins), a placement cut at the end of
// segment F000h, and a record at F000:1000 that no entry names. An entry at
// E000:1000 does not stand for F000:1000.
E2eRun ModulesAndMix()
{
    const Entry a{0x00, 0x00, 0x4000}, b{0x02, 0x80, 0x8000}, text{0x03, 0x00, 0x2000},
        c{0x44, 0x10, 0x1000}, d{0x02, 0x20, 0xA000}, e{0x00, 0xF8, 0xC000};
    ImageBuilder image = TableImage({a, b, text, c, d, e});
    const Packed ma = Record(CodeLikeData(0x3000, 1));
    const Packed mb = Record(CodeLikeData(0x2000, 2));
    const Packed mc = Record(RandomData(0x400, 3));
    const Packed md = Record(CodeLikeData(0x1000, 4));
    const Packed me = Record(CodeLikeData(0x1800, 5));
    const Packed mf = Record(RandomData(0x600, 6));
    image.Put(0xE4000, ma.record);  // E8000h stays blank: b is found in F000h
    image.Put(0xF8000, mb.record);
    image.PutText(0xE2000, "AMIBIOS 0799");
    image.Put(0xE1000, mc.record);
    image.Put(0xEA000, md.record);
    image.Put(0xEC000, me.record);
    image.Put(0xF1000, mf.record);
    EXPECT_LT(0xE4000 + ma.record.size(), 0xE8000u);
    EXPECT_LT(0xEC000 + me.record.size(), 0xF0000u);

    Bytes mix = EmptyMix();
    Place(mix, 0x0000, ma.data);
    Place(mix, 0x8000, mb.data);
    Place(mix, 0x2000, md.data);
    Place(mix, 0xF800, me.data);  // only its first 800h bytes fit

    return PlainImageRun(image.bytes, VersionLine + TableHeaderEn + EntryLine(0xE000, a, ma) +
                             EntryLine(0xF000, b, mb) + EntryStart(0xE000, 0x2000, 0x94D41, text) +
                             "= \"AMIBIOS \"\r\n" + EntryLine(0xE000, c, mc) + EntryLine(0xE000, d, md) +
                             EntryLine(0xE000, e, me) + "F000:1000  " + Hex(mf.packedSize(), 5) +
                             "  ????:????  T=??" + Blanks16 + Extracted(0xF000, 0x1000, mf), 0,
                         {{"r00E4000.dec", ma.data}, {"r00F8000.dec", mb.data}, {"r00E1000.dec", mc.data},
                             {"r00EA000.dec", md.data}, {"r00EC000.dec", me.data}, {"r00F1000.dec", mf.data},
                             {"MIX.dec", mix}});
}

// An entry resolved to F000:1000 through the fallback is the look at
// F000:1000: the record gets one line only.
E2eRun FallbackAtF0001000()
{
    const Entry g{0x00, 0x00, 0x1000};
    ImageBuilder image = TableImage({g});
    const Packed mg = Record(CodeLikeData(0x2400, 7));
    image.Put(0xF1000, mg.record);
    Bytes mix = EmptyMix();
    Place(mix, 0, mg.data);

    return PlainImageRun(image.bytes, VersionLine + TableHeaderEn + EntryLine(0xF000, g, mg), 0,
                         {{"r00F1000.dec", mg.data}, {"MIX.dec", mix}});
}

// No entries and nothing at F000:1000: MIX.dec is still written, all CCh.
E2eRun EmptyTable()
{
    E2eRun run;
    run.inputs["rom.bin"] = TableImage({}).bytes;
    run.out = PlainStart() + VersionLine + TableHeaderEn;
    run.exitCode = 0;
    run.files = {{"MIX.dec", EmptyMix()}};
    return run;
}

// The second entry's record is in neither segment: the walk ends there,
// without MIX.dec; the first module stays written.
E2eRun NoSourceSegment()
{
    const Entry a{0x00, 0x00, 0x4000}, lost{0x00, 0x40, 0x9000};
    ImageBuilder image = TableImage({a, lost});
    const Packed ma = Record(CodeLikeData(0x3000, 8));
    image.Put(0xE4000, ma.record);

    return PlainImageRun(image.bytes, VersionLine + TableHeaderEn + EntryLine(0xE000, a, ma) +
                             "Can not find source segment!\r\n", 1,
                         {{"r00E4000.dec", ma.data}});
}

// A runtime module that fails to decompress is still placed: what the
// decoder left (its first complete 8 KiB, then CCh) overwrites part of the
// module placed before it.
E2eRun BrokenRuntimeModule()
{
    const Entry a{0x00, 0x00, 0x4000}, broken{0x02, 0x10, 0x8000};
    ImageBuilder image = TableImage({a, broken});
    const Packed ma = Record(CodeLikeData(0x3000, 9));
    const Broken mb = BrokenRecord(CodeLikeData(0x2400, 10), 0x3000, 0x200);
    image.Put(0xE4000, ma.record);
    image.Put(0xE8000, mb.record);
    Bytes mix = EmptyMix();
    Place(mix, 0x0000, ma.data);
    Place(mix, 0x1000, mb.extraction);

    return PlainImageRun(image.bytes, VersionLine + TableHeaderEn + EntryLine(0xE000, a, ma) +
                             EntryStart(0xE000, 0x8000, mb.packedSize(), broken) + "-> " + DecompressErrorEn +
                             "\r\n", 0,
                         {{"r00E4000.dec", ma.data}, {"MIX.dec", mix}});
}

// Two entries name one record: both lines name the one file written for it.
E2eRun OneRecordNamedTwice()
{
    const Entry a{0x03, 0x00, 0x4000}, again{0x44, 0x10, 0x4000};
    ImageBuilder image = TableImage({a, again});
    const Packed ma = Record(CodeLikeData(0x2000, 11));
    image.Put(0xE4000, ma.record);

    return PlainImageRun(image.bytes, VersionLine + TableHeaderEn + EntryLine(0xE000, a, ma) +
                             EntryLine(0xE000, again, ma), 0,
                         {{"r00E4000.dec", ma.data}, {"MIX.dec", EmptyMix()}});
}

// Control bytes of the version text (clear screen and scrollback) and of
// the quoted "AMIBIOS" entry (a C1 control) are shown as "?".
E2eRun TextsWithControlBytes()
{
    const Entry text{0x03, 0x00, 0x2000};
    ImageBuilder image = TableImage({text});
    image.PutText(0xE0000, "AMIBIOSC\x1b[2J\x1b[3J");
    image.PutText(0xE2000, "AMIBIOS\x9b");

    return PlainImageRun(image.bytes, "\"AMIBIOSC?[2J?[3J\"\r\n" + TableHeaderEn + EntryStart(0xE000, 0x2000, 0x94D41, text) +
                             "= \"AMIBIOS?\"\r\n", 0,
                         {{"MIX.dec", EmptyMix()}});
}

// An image named MIX.dec in its own target directory: the run ends as
// denied rather than replace the file it read.
E2eRun InputNamedLikeMix()
{
    const Bytes image = TableImage({}).bytes;
    E2eRun run;
    run.inputs["MIX.dec"] = image;
    run.arguments = {"MIX.dec", "."};
    run.target = ".";
    run.out = BannerLines() + "MIX.dec \r\n" + VersionLine + TableHeaderEn;
    run.exitCode = 5;
    run.failureReport = true;
    run.files = {{"MIX.dec", image}};
    return run;
}

E2E_CASE_TABLE(Cases, SegmentTable, ListsAndWrites, ::testing::Values(E2eCase{"ModulesAndMix", ModulesAndMix},
                                           E2eCase{"FallbackAtF0001000", FallbackAtF0001000},
                                           E2eCase{"EmptyTable", EmptyTable},
                                           E2eCase{"NoSourceSegment", NoSourceSegment},
                                           E2eCase{"BrokenRuntimeModule", BrokenRuntimeModule},
                                           E2eCase{"OneRecordNamedTwice", OneRecordNamedTwice},
                                           E2eCase{"InputNamedLikeMix", InputNamedLikeMix},
                                           E2eCase{"TextsWithControlBytes", TextsWithControlBytes}));

}  // namespace
