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
#include <vector>

#include "samples.h"
#include "support/image_builder.h"
#include "support/lh5_encoder.h"

SampleBytes BuildChainSample()
{
    ImageBuilder image(0x20000);

    const std::vector<LinkedModule> modules = {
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
    // Laid out one after the other from E0000h, each header on a 16-byte
    // boundary and addressed in segment E000h.
    image.PutModuleChain(0xE0000, modules);

    image.PutVersionRecord(0xEBFEA, "AMIBIOSC0627", 0xE000, 0x0000);

    image.Put(0xF8000, MakeCompressedRecord(CodeLikeData(0x2000, 108), true));
    image.Put(0xF4000, MakeCompressedRecord(CodeLikeData(0x1800, 109), true));
    image.Put(0xFF800, RecoveryLoader(0x4000));

    image.PutResetJump("06/27/98");
    return image.bytes;
}
