// The linked-chain sample image, chain.rom: a 128 KiB image that rompeel
// takes through the version record scan, the module chain, MIX.dec, both
// boot-block probes and the recovery search.
//
//   E0000h ...   the module chain, one header after the other
//   EBFEAh       version record "AMIBIOSC0627", ending at the 2 KiB
//                boundary EC000h, which lies below both boot-block probes
//   F0000h       blank (FFh): the probe there finds nothing
//   F4000h       the recovery module's compressed record
//   F8000h       the boot-block module's compressed record
//   FF800h       the recovery loader code that holds the offset 4000h
//   FFFF0h       the reset jump and the BIOS date
#include <string>

#include "samples.h"
#include "support/image_builder.h"
#include "support/lh5_encoder.h"

namespace {

constexpr uint32_t ImageBase = 0xE0000;

struct ChainModule {
    uint8_t type;
    bool raw;
    uint16_t targetSegment;
    uint16_t targetOffset;
    Bytes data;  // the module as it is unpacked
};

// Lays the modules out one after the other from E0000h, each header on a
// 16-byte boundary, and links them; the last header ends the chain.
void PutChain(ImageBuilder& image, const std::vector<ChainModule>& modules)
{
    std::vector<Bytes> bodies;
    std::vector<uint32_t> places;
    uint32_t place = ImageBase;
    for (const ChainModule& module : modules) {
        Bytes body = module.raw ? module.data : MakeCompressedRecord(module.data, true);
        places.push_back(place);
        place = (place + 12 + uint32_t(body.size()) + 15) & ~15u;
        bodies.push_back(std::move(body));
    }
    for (size_t i = 0; i < modules.size(); ++i) {
        const ChainModule& module = modules[i];
        bool last = i + 1 == modules.size();
        uint32_t next = last ? 0 : places[i + 1];
        // Headers are addressed in segment E000h, so the offset is the
        // distance from E0000h.
        Bytes header = ChainHeader(last ? 0xFFFF : 0xE000, last ? 0 : uint16_t(next - ImageBase),
                                   uint16_t(bodies[i].size()), module.type,
                                   module.raw ? 0x80 : 0x00, module.targetSegment,
                                   module.targetOffset);
        header.insert(header.end(), bodies[i].begin(), bodies[i].end());
        image.Put(places[i], header);
    }
}

}  // namespace

SampleBytes BuildChainSample()
{
    ImageBuilder image(0x20000);

    std::vector<ChainModule> modules = {
        {0x0C, true, 0x0000, 0x0000, BytesOf(std::string("AMI ROM-ID 06/27/98 SAMPLE-0627\0", 32))},
        {0x02, false, 0xF000, 0x8000, CodeLikeData(0x6000, 101)},   // runtime: MIX.dec at 8000h
        {0x00, false, 0xF000, 0x0000, CodeLikeData(0x3000, 102)},   // POST in segment F000h: MIX.dec
        {0x00, false, 0xE000, 0x0000, CodeLikeData(0x2000, 103)},   // POST below F000h: not mixed
        {0x04, false, 0x0000, 0x0000, TextLikeData(0x2800, 104)},   // Setup Client, r-name
        {0x0B, true, 0x0000, 0x0000, CodeLikeData(0x180, 105)},     // Int-10, stored raw
        {0x20, false, 0xC000, 0x0000, OptionRom(CodeLikeData(0x1000, 106), 0x08)},  // PCI AddOn ROM: .pci
        {0x31, false, 0x0000, 0x0000, RandomData(0x600, 107)},      // OEM Logo Data: .oem
        {0x16, true, 0x0000, 0x0000, BytesOf("module of a type without a name")},
    };
    PutChain(image, modules);

    image.PutText(0xEBFEA, "AMIBIOSC0627");
    image.PutU16(0xEBFEA + 18, 0x0000);
    image.PutU16(0xEBFEA + 20, 0xE000);

    image.Put(0xF8000, MakeCompressedRecord(CodeLikeData(0x2000, 108), true));
    image.Put(0xF4000, MakeCompressedRecord(CodeLikeData(0x1800, 109), true));
    image.Put(0xFF800, RecoveryLoader(0x4000));

    image.PutResetJump("06/27/98");
    return image.bytes;
}
