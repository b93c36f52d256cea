// Images whose modules are LHA archive members laid one after another in
// the image, each behind its own member header (lha_header.cpp reads them),
// often with a byte or two, a title record or FFh fill between them.
//
// The walk runs only where the signature scan found no compressed record.
// It lists every valid member from the load base on and writes it
// decompressed (or copied) when its CRC-16 matches, under the member's own
// name when that name is safe to create in the target directory (the rule
// is output/module_names.cpp's).
#include <cstdint>

#include "image/image.h"
#include "layouts/layout_table.h"
#include "layouts/walk_bound.h"
#include "layouts/lha_header.h"
#include "lzh/lzh.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "output/records.h"
#include "runtime/runtime.h"

namespace {

// The columns a name gets in the listing (the last one always blank).
constexpr int NameColumns = 20;

// The name column's text: printable bytes as they are, others as "?", at
// most 19 of them (blanks fill the column to 20).
Text NameColumn(const ArchiveMember& member)
{
    Text shown{};
    for (uint32_t i = 0; i < member.nameLength && i < NameColumns - 1; ++i) {
        const uint8_t c = ReadU8(member.nameAddress + i);
        AppendChar(shown, (c >= 0x20 && c <= 0x7E) ? char(c) : '?');
    }
    return shown;
}

// Gives the member's original bytes: the stored data read in place, or the
// lh5 stream decoded into the ExtractionBuffer with the packed size as its
// input limit. False when the decoder refuses the stream.
bool UnpackMember(const ArchiveMember& member, ImageSpan& original)
{
    const ImageSpan data = SpanOfImage(member.dataAddress, member.packedSize);
    if (member.stored) {
        original = data;
        return true;
    }
    original = ImageSpan{ExtractionBuffer, member.originalSize};
    // After a failure nothing of the buffer is used.
    ReadyExtractionBuffer(member.originalSize);
    uint32_t delivered = 0;
    return LzhDecodeCounted(data.bytes, int32_t(member.packedSize), data.length, ExtractionBuffer,
                            int32_t(member.originalSize), delivered, FailedChunk::Left);
}

// One listing line: ":" and the header address, the packed size, the stamp
// as two words, the name, the marker; then the original size and the file
// name, or the decompression error.
void ListMember(const ArchiveMember& member)
{
    const Text stamp = SegOffText(uint16_t(member.stamp >> 16), uint16_t(member.stamp & 0xFFFF));
    const Text name = NameColumn(member);
    WriteFilePos(uint32_t(member.address), member.packedSize);
    WriteText("  ");
    WriteText(TextView(stamp));
    WriteText("  ");
    WriteText(TextView(name));
    WriteBlanks(NameColumns - name.length);
    WriteText(member.stored ? "=> " : "-> ");
    FlushOutput();
    BeginModuleRecord(uint32_t(member.address), member.packedSize, TextView(stamp), TextView(name), !member.stored);

    // The member's own name, or its position name where that name may not
    // be written (a name longer than a Text arrives cut, and is refused as
    // too long).
    const ModuleFileName fileName =
        ImageFileName(TextView(ImageText(member.nameAddress, int(member.nameLength))), member.address);
    // The data lies inside the image, so a stored member's span is whole;
    // the original size fits the ExtractionBuffer.
    ImageSpan original{};
    if (UnpackMember(member, original) && Crc16(0, original.bytes, original.length) == member.crc) {
        WriteStoredModule(fileName, original, "");
    } else {
        WriteDecompressError();
    }
    FlushOutput();
    EndModuleLine();
}

// Finds the first valid member header at or after `from`; a header is read
// only where the cheap test finds its method's first bytes.
bool FindMember(int64_t from, ArchiveMember& member)
{
    const ImageSpan rest = SpanOfImage(from, ToImageEnd);
    // The method's bytes must lie inside the image.
    for (uint32_t i = 0; i + MemberMethodOffset + MemberMethodLength <= rest.length; ++i) {
        if (!MayStartMemberHeader(rest.bytes + i)) continue;
        if (ReadMemberHeader(from + i, member)) return true;
    }
    return false;
}

}  // namespace

bool HoldsArchiveMember(int64_t)
{
    ArchiveMember member{};
    return FindMember(FirstSearchAddress(), member);
}

int WalkArchiveMembers(int64_t)
{
    ArchiveMember member{};
    int64_t address = FirstSearchAddress();
    while (FindMember(address, member)) {
        if (!TakeFoundModule(member.originalSize)) return EndAtBound();
        ListMember(member);
        // An archive stored inside a member is part of that member's bytes.
        address = member.dataAddress + member.packedSize;
    }
    return 0;
}
