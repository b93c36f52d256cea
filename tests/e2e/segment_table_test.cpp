// End-to-end runs of the segment-table walker: the version line, entries
// resolved in segment E000h or F000h, the "AMIBIOS" entry, the placing of
// runtime modules into MIX.dec, the separate look at F000:1000 and the end
// for an entry whose record is nowhere.
#include "support/image_case.h"

using namespace e2e;

namespace {

const std::string Version = "AMIBIOSC0799TEST";
const std::string Blanks16(16, ' ');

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

// A 128 KiB image with the table at E0000h; every other byte FFh. The
// listing begins with the version line and the table header.
ImageCase TableImage(const std::vector<Entry>& entries)
{
    ImageCase c;
    c.PutText(0xE0000, Version).PutU16(0xE0010, uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t at = 0xE0012 + 4 * uint32_t(i);
        c.PutU8(at, entries[i].type).PutU8(at + 1, entries[i].page).PutU16(at + 2, entries[i].offset);
    }
    return c.Lines(Quoted(Version) + TableHeaderEn);
}

std::string EntryStart(uint16_t segment, uint16_t offset, uint32_t packed, const Entry& entry)
{
    return Hex(segment, 4) + ":" + Hex(offset, 4) + "  " + Hex(packed, 5) + "  ????:" +
           Hex(uint32_t(entry.page) * 256, 4) + "  T=" + Hex(entry.type, 2) + Blanks16;
}

std::string Extracted(uint16_t segment, uint16_t offset, const Packed& module)
{
    return "-> " + Hex(uint32_t(module.data.size()), 8) + "  " +
           PositionName(uint32_t(segment) * 16 + offset) + "\r\n";
}

std::string EntryLine(uint16_t segment, const Entry& entry, const Packed& module)
{
    return EntryStart(segment, entry.offset, module.packedSize(), entry) +
           Extracted(segment, entry.offset, module);
}

// Entries in both segments, the "AMIBIOS" entry, a type that is not placed,
// overlapping placements (the later wins), a placement cut at the end of
// segment F000h, and a record at F000:1000 that no entry names. An entry at
// E000:1000 does not stand for F000:1000.
ImageCase ModulesAndMix()
{
    const Entry a{0x00, 0x00, 0x4000}, b{0x02, 0x80, 0x8000}, text{0x03, 0x00, 0x2000},
        c{0x44, 0x10, 0x1000}, d{0x02, 0x20, 0xA000}, e{0x00, 0xF8, 0xC000};
    const Packed ma = Record(CodeLikeData(0x3000, 1));
    const Packed mb = Record(CodeLikeData(0x2000, 2));
    const Packed mc = Record(RandomData(0x400, 3));
    const Packed md = Record(CodeLikeData(0x1000, 4));
    const Packed me = Record(CodeLikeData(0x1800, 5));
    const Packed mf = Record(RandomData(0x600, 6));
    EXPECT_LT(0xE4000 + ma.record.size(), 0xE8000u);
    EXPECT_LT(0xEC000 + me.record.size(), 0xF0000u);
    return TableImage({a, b, text, c, d, e})
        .Put(0xE4000, ma.record)  // E8000h stays blank: b is found in F000h
        .Put(0xF8000, mb.record)
        .PutText(0xE2000, "AMIBIOS 0799")
        .Put(0xE1000, mc.record)
        .Put(0xEA000, md.record)
        .Put(0xEC000, me.record)
        .Put(0xF1000, mf.record)
        .Lines(EntryLine(0xE000, a, ma) + EntryLine(0xF000, b, mb) + EntryStart(0xE000, 0x2000, 0x94D41, text) +
               "= \"AMIBIOS \"\r\n" + EntryLine(0xE000, c, mc) + EntryLine(0xE000, d, md) + EntryLine(0xE000, e, me) +
               "F000:1000  " + Hex(mf.packedSize(), 5) + "  ????:????  T=??" + Blanks16 + Extracted(0xF000, 0x1000, mf))
        .File("r00E4000.dec", ma.data)
        .File("r00F8000.dec", mb.data)
        .File("r00E1000.dec", mc.data)
        .File("r00EA000.dec", md.data)
        .File("r00EC000.dec", me.data)
        .File("r00F1000.dec", mf.data)
        // Only the first 800h bytes of e fit.
        .File("MIX.dec", MixOf({{0x0000, ma.data}, {0x8000, mb.data}, {0x2000, md.data}, {0xF800, me.data}}));
}

// An entry resolved to F000:1000 through the fallback is the look at
// F000:1000: the record gets one line only.
ImageCase FallbackAtF0001000()
{
    const Entry g{0x00, 0x00, 0x1000};
    const Packed mg = Record(CodeLikeData(0x2400, 7));
    return TableImage({g})
        .Put(0xF1000, mg.record)
        .Lines(EntryLine(0xF000, g, mg))
        .File("r00F1000.dec", mg.data)
        .File("MIX.dec", MixOf({{0, mg.data}}));
}

// The second entry's record is in neither segment: the walk ends there,
// without MIX.dec; the first module stays written.
ImageCase NoSourceSegment()
{
    const Entry a{0x00, 0x00, 0x4000}, lost{0x00, 0x40, 0x9000};
    const Packed ma = Record(CodeLikeData(0x3000, 8));
    return TableImage({a, lost})
        .Put(0xE4000, ma.record)
        .Lines(EntryLine(0xE000, a, ma) + "Can not find source segment!\r\n")
        .File("r00E4000.dec", ma.data)
        .Exit(1);
}

// A runtime module that fails to decompress is still placed: what the
// decoder left (its first complete 8 KiB, then CCh) overwrites part of the
// module placed before it.
ImageCase BrokenRuntimeModule()
{
    const Entry a{0x00, 0x00, 0x4000}, broken{0x02, 0x10, 0x8000};
    const Packed ma = Record(CodeLikeData(0x3000, 9));
    const Broken mb = BrokenRecord(CodeLikeData(0x2400, 10), 0x3000, 0x200);
    return TableImage({a, broken})
        .Put(0xE4000, ma.record)
        .Put(0xE8000, mb.record)
        .Lines(EntryLine(0xE000, a, ma) + EntryStart(0xE000, 0x8000, mb.packedSize(), broken) + "-> " +
               DecompressErrorEn + "\r\n")
        .File("r00E4000.dec", ma.data)
        .File("MIX.dec", MixOf({{0x0000, ma.data}, {0x1000, mb.extraction}}));
}

// Two entries name one record: both lines name the one file written for it.
ImageCase OneRecordNamedTwice()
{
    const Entry a{0x03, 0x00, 0x4000}, again{0x44, 0x10, 0x4000};
    const Packed ma = Record(CodeLikeData(0x2000, 11));
    return TableImage({a, again})
        .Put(0xE4000, ma.record)
        .Lines(EntryLine(0xE000, a, ma) + EntryLine(0xE000, again, ma))
        .File("r00E4000.dec", ma.data)
        .File("MIX.dec", MixOf({}));
}

// Control bytes of the version text (clear screen and scrollback) and of
// the quoted "AMIBIOS" entry (a C1 control) are shown as "?".
ImageCase TextsWithControlBytes()
{
    const Entry text{0x03, 0x00, 0x2000};
    ImageCase c = TableImage({text}).PutText(0xE0000, "AMIBIOSC\x1b[2J\x1b[3J").PutText(0xE2000, "AMIBIOS\x9b");
    c.listing = "\"AMIBIOSC?[2J?[3J\"\r\n" + TableHeaderEn + EntryStart(0xE000, 0x2000, 0x94D41, text) +
                "= \"AMIBIOS?\"\r\n";
    return c.File("MIX.dec", MixOf({}));
}

// An image named MIX.dec in its own target directory: the run ends as
// denied rather than replace the file it read.
E2eRun InputNamedLikeMix()
{
    const Bytes image = TableImage({}).image.bytes;
    E2eRun run;
    run.inputs["MIX.dec"] = image;
    run.arguments = {"MIX.dec", "."};
    run.target = ".";
    run.out = BannerLines() + "MIX.dec \r\n" + Quoted(Version) + TableHeaderEn;
    run.exitCode = 5;
    run.failureReport = true;
    run.files = {{"MIX.dec", image}};
    return run;
}

const E2eCase SegmentTableCases[] = {
    {"ModulesAndMix", ModulesAndMix},
    {"FallbackAtF0001000", FallbackAtF0001000},
    // No entries and nothing at F000:1000: MIX.dec is still written, all CCh.
    {"EmptyTable", [] { return TableImage({}).File("MIX.dec", MixOf({})); }},
    {"NoSourceSegment", NoSourceSegment},
    {"BrokenRuntimeModule", BrokenRuntimeModule},
    {"OneRecordNamedTwice", OneRecordNamedTwice},
    {"InputNamedLikeMix", InputNamedLikeMix},
    {"TextsWithControlBytes", TextsWithControlBytes},
};

E2E_CASE_TABLE(Cases, SegmentTable, ListsAndWrites, ::testing::ValuesIn(SegmentTableCases));

}  // namespace
