// Generated dumps for the map page's tests (map_support.h).
#include "map_support.h"

#include <cstdio>

#include "samples.h"
#include "samples_more.h"
#include "support/e2e_harness.h"
#include "support/lha_member.h"

namespace batchtest {

Bytes RecordOf(const Bytes& data, bool padded)
{
    Bytes record = MakeCompressedRecord(data, true);
    if (padded) {
        record.push_back(0x00);
        const uint32_t packed = U32At(record, 0) + 1;
        for (int k = 0; k < 4; ++k) record[size_t(k)] = uint8_t(packed >> (8 * k));
    }
    return record;
}

std::string HiddenLine(uint32_t address, const Bytes& record)
{
    char line[96];
    std::snprintf(line, sizeof line, "hidden\t%05X\t%X\t%X\t%X", address, U32At(record, 0), U32At(record, 4),
                  unsigned(record.size()));
    return line;
}

// A module chain in F000h; a record lies below it in E000h, another one
// inside a stored module of the chain (listed as part of that module), a
// third one right behind the chain's last module. A header with plausible
// sizes and no stream in front of it names nothing.
HidingImage BelowTheChain()
{
    ImageBuilder image(0x20000);
    const Bytes below = RecordOf(CodeLikeData(0x1800, 11), true);
    const Bytes inside = RecordOf(CodeLikeData(0x800, 12));
    const Bytes behind = RecordOf(CodeLikeData(0x900, 13));
    Bytes stored = CodeLikeData(0x100, 14);
    stored.insert(stored.end(), inside.begin(), inside.end());
    image.PutVersionRecord(0xFFFEA, "AMIBIOSC0627", 0xF000, 0x1000);
    image.PutModuleChain(0xF1000, {{0x02, false, 0xF000, 0x8000, CodeLikeData(0x2000, 15)},
                                   {0x0C, true, 0x0000, 0x0000, stored}});
    image.PutU32(0xE7FF0, 0x400);
    image.PutU32(0xE7FF4, 0x800);
    image.Put(0xE8000, below);
    image.Put(0xF9000, behind);
    return {image.bytes, {HiddenLine(0xE8000, below), HiddenLine(0xF9000, behind)}};
}

// A segment table that names a record in E000h; one more record at
// F000:9000 and one in E000h behind the named one are named by nothing.
HidingImage BesideTheTable()
{
    ImageBuilder image(0x20000);
    const Bytes named = RecordOf(CodeLikeData(0x2000, 21));
    const Bytes unnamed = RecordOf(CodeLikeData(0x1000, 22), true);
    const Bytes behind = RecordOf(TextLikeData(0x1400, 23));
    image.PutText(0xE0000, "AMIBIOSC0123ABCD");
    image.PutU16(0xE0010, 1);
    image.PutU8(0xE0012, 0x00);
    image.PutU8(0xE0013, 0x00);
    image.PutU16(0xE0014, 0x4000);
    image.Put(0xE4000, named);
    const uint32_t behindAt = (0xE4000 + uint32_t(named.size()) + 0x20) & ~0xFu;
    image.Put(behindAt, behind);
    image.Put(0xF9000, unnamed);
    return {image.bytes, {HiddenLine(behindAt, behind), HiddenLine(0xF9000, unnamed)}};
}

const char* const MarkupName = "<b>&amp;\"x'";

std::map<std::string, Bytes> MapCollection()
{
    // One LHA member named with markup, behind an option ROM.
    LhaMemberFields fields;
    fields.name = BytesOf(MarkupName);
    fields.stamp = 0x50000000;
    fields.data = CodeLikeData(0x3000, 41);
    const LhaMember member = MakeLhaMember(fields);
    ImageBuilder members(0x10000);
    members.Put(0xF0000, member.bytes);

    const e2e::Broken broken = e2e::BrokenRecord({}, 0x2000, 0x300);
    ImageBuilder failed(0x18000);
    failed.Put(0xE8000, broken.record);
    failed.Put(0xE8000 + broken.packedSize(), e2e::Pack(CodeLikeData(0x2000, 71)).record);

    return {
        {"tables/hiding-chain.rom", BelowTheChain().image},
        {"tables/hiding-table.rom", BesideTheTable().image},
        {"samples/chain.rom", BuildChainSample()},
        {"samples/swapped.rom", BuildSwappedFlashSample()},
        {"members/markup.rom", members.bytes},
        {"set/flash.bin", BuildFlashBootPart()},
        {"set/flash.BIO", BuildFlashBioPart()},
        {"set/flash.BI1", BuildFlashBi1Part()},
        {"damaged/failed-module.rom", failed.bytes},
        {"other/noise.rom", RandomData(0x10000, 9)},
        {"other/a <i>&amp; \"b\".rom", BuildScanSample()},
    };
}

}  // namespace batchtest
