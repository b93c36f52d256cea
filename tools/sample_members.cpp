// The sample image whose modules are LHA archive members, laid as BIOS
// images lay them: level-1 headers whose time stamp field holds a load
// segment or a type code, a 00h byte behind most members, a checksum byte
// and FFh fill up to a 64 KiB boundary, and an uncompressed tail with the
// boot block.
#include "samples_more.h"

#include <string>

#include "support/image_builder.h"
#include "support/lha_member.h"

namespace {

LhaMemberFields Member(const std::string& name, uint32_t stamp, Bytes data, bool stored = false)
{
    LhaMemberFields fields;
    fields.name = BytesOf(name);
    fields.stamp = stamp;
    fields.data = std::move(data);
    fields.stored = stored;
    return fields;
}

}  // namespace

SampleBytes BuildMemberSample()
{
    ImageBuilder image(0x20000);  // E0000h-FFFFFh, FFh fill
    const LhaMemberFields members[] = {
        Member("original.tmp", 0x50000000, CodeLikeData(0xA000, 401)),
        Member("awardext.rom", 0x41000000, CodeLikeData(0x3000, 402)),
        Member("AwardBmp.bmp", 0x40020000, TextLikeData(0x1200, 403)),
        Member("awardeyt.rom", 0x400E0000, RandomData(0x10, 404), true),
    };
    uint32_t at = 0xE0000;
    for (const LhaMemberFields& fields : members) {
        const Bytes bytes = MakeLhaMember(fields).bytes;
        image.Put(at, bytes);
        at += uint32_t(bytes.size());
        image.PutU8(at++, 0x00);
    }
    image.PutU8(at, 0x5A);  // checksum byte; FFh up to F0000h
    image.Put(0xF0000, MakeLhaMember(Member("ncr_307.pci", 0x40860000, CodeLikeData(0x2000, 405))).bytes);
    // The uncompressed tail: boot block code and the reset jump.
    image.Put(0xFE000, CodeLikeData(0x1FF0, 406));
    image.PutResetJump("07/15/97");
    return image.bytes;
}
