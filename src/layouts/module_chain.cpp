// The linked module chain: every module starts with a 12-byte header
// (layouts/chain_header.h) whose first field is the far pointer to the next
// header; for a compressed module the compressed record follows, whose
// packed and unpacked sizes are read with the header, which is why 20 bytes
// are read per header.
//
// Runtime modules (types 00h and 02h) that are loaded at F000h or above are
// also gathered into the MixBuffer, an image of segment F000h written as
// "MIX.dec" at the end of the walk.
#include <cstring>

#include "image/image.h"
#include "layouts/boot_block.h"
#include "layouts/chain_header.h"
#include "layouts/compressed_record.h"
#include "layouts/layout_table.h"
#include "layouts/mix.h"
#include "messages/messages.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "output/records.h"
#include "runtime/runtime.h"

namespace {

constexpr const char* ModuleTypeName[64] = {
    "POST",            "Setup Server",      "Runtime",           "DIM",
    "Setup Client",    "Remote Server",     "DMI Data",          "GreenPC",
    "Interface",       "MP",                "Notebook",          "Int-10",
    "ROM-ID",          "Int-13",            "OEM Logo",          "ACPI Table",
    "ACPI AML",        "P6 MicroCode",      "Configuration",     "DMI Code",
    "System Health",   "UserDefined",       "",                  "",
    "? Menu/VGA code", "Text mode font",    "Graphics",          "? Setup code",
    "",                "",                  "",                  "",
    "PCI AddOn ROM",   "Multilanguage",     "UserDefined",       "",
    "",                "",                  "",                  "",
    "",                "",                  "LANG",              "? PXE ROM",
    "FONT",            "",                  "? Code+revision",   "",
    "Font Database",   "OEM Logo Data",     "Graphic Logo Code", "Graphic Logo Data",
    "Action Logo Code", "Action Logo Data", "Virus",             "Online Menu",
    "",                "",                  "",                  "",
    "",                "GRFX",              "",                  "TDSS",
};

struct ChainHeader {
    uint16_t nextOffset;
    uint16_t nextSegment;
    uint16_t size;
    uint8_t type;
    uint8_t flags;
    uint16_t targetOffset;
    uint16_t targetSegment;
    int32_t unpackedSize;  // second field of the compressed record
};

constexpr int64_t BodyOffset = ChainBodyOffset;
constexpr uint8_t RawModuleFlag = ChainRawModuleFlag;
constexpr uint16_t EndOfChain = ChainEndSegment;

// Header addresses are segment * 16 + offset of 16-bit values, so they stay
// below 10FFF0h; one bit per address marks the headers already visited. A
// chain that comes back to one of them would never reach its end, and is
// reported as a broken chain.
constexpr int32_t HeaderAddressLimit = 0x110000;
uint8_t VisitedHeaders[HeaderAddressLimit / 8];
// Set once a header is marked: a run that marked none leaves the bitmap as
// a fresh process finds it, all zero, and the next run need not clear it.
bool HeadersMarked = false;

bool VisitHeader(int64_t address)
{
    uint8_t& cell = VisitedHeaders[address >> 3];
    uint8_t bit = uint8_t(1u << (address & 7));
    if (cell & bit) return false;
    cell |= bit;
    HeadersMarked = true;
    return true;
}

// Ends the listing of a chain that is broken; gives the exit code.
int ReportBrokenChain()
{
    WriteMessage(MsgChainError);
    WriteLineEnd();
    RecordMessage(MessageText(MsgChainError));
    return 1;
}

// The header is read through the image helpers: bytes past FFFFFh read as
// zero, so a header there shows size 0 and ends the walk as a broken chain.
ChainHeader ReadHeader(int64_t address)
{
    ChainHeader header;
    header.nextOffset = ReadU16(address + ChainNextOffsetField);
    header.nextSegment = ReadU16(address + ChainNextSegmentField);
    header.size = ReadU16(address + ChainSizeField);
    header.type = ReadU8(address + ChainTypeField);
    header.flags = ReadU8(address + ChainFlagsField);
    header.targetOffset = ReadU16(address + ChainTargetOffsetField);
    header.targetSegment = ReadU16(address + ChainTargetSegmentField);
    header.unpackedSize = RecordUnpackedSize(address + BodyOffset);
    return header;
}

// The module type's name ("16?" when unnamed).
Text TypeName(uint8_t type)
{
    Text name{};
    if (type < 64 && ModuleTypeName[type][0] != '\0') {
        AppendText(name, ModuleTypeName[type]);
    } else {
        AppendText(name, TextView(HexStr(type, 2)));
        AppendChar(name, '?');
    }
    return name;
}

// The file extension of a module type.
std::string_view TypeExtension(uint8_t type)
{
    switch (type) {
    case 0x0C: return ".ver";
    case 0x20: return ".pci";
    case 0x31: return ".oem";
    case 0x36: return ".vir";
    default: return ".dec";
    }
}

void WriteModuleLine(uint16_t segment, uint16_t offset, const ChainHeader& header)
{
    WriteHex(header.size, 5);
    WriteText("  ");
    const Text target = SegOffText(header.targetSegment, header.targetOffset);
    WriteText(TextView(target));
    WriteText("  ");
    const Text name = TypeName(header.type);
    WriteTypeColumn(TextView(name));
    FlushOutput();

    const int64_t position = SegAddress(segment, offset);
    const bool raw = (header.flags & RawModuleFlag) != 0;
    BeginModuleRecord(uint32_t(position), header.size, TextView(target), TextView(name), !raw);
    const bool placed = header.targetSegment != 0 || header.targetOffset != 0;
    const ModuleFileName fileName =
        AddressFileName(placed ? (uint32_t(header.targetSegment) << 16) | header.targetOffset : uint32_t(position),
                        !placed, TypeExtension(header.type), position);

    if (raw) {
        WriteText("=> ");
        FlushOutput();
        // Staged, so that a body that runs past FFFFFh reads on as zeros.
        const uint8_t* staged = StageFromImage(SegAddress(segment, offset));
        WriteStoredModule(fileName, ByteSpan{staged + BodyOffset, header.size}, "");
    } else {
        WriteText("-> ");
        FlushOutput();
        // Both sizes of the extraction come from the record itself; the
        // header's size is only shown. The record is read in place: what
        // lies past FFFFFh reads as zero, as it would from a staged copy.
        ExtractModule(fileName, SpanOfImage(SegAddress(segment, offset) + BodyOffset, ToImageEnd));
        if (header.targetSegment >= 0xF000 && (header.type == 0x00 || header.type == 0x02)) {
            WriteText(" +mix");
            FlushOutput();
            // The module counts as placed even when nothing could be copied.
            PlaceIntoMix((int64_t(header.targetSegment) - 0xF000) * 16 + header.targetOffset,
                         header.unpackedSize);
        }
    }
    EndModuleLine();
}

// Lists the chain from the header the version record points to; gives the
// exit code: 0 when the chain ends as it should, 1 when it is broken.
int ListChain(uint16_t offset, uint16_t segment)
{
    WriteMessage(MsgTableHeader);
    WriteLineEnd();

    for (;;) {
        if (segment == 0 || segment == EndOfChain) return ReportBrokenChain();
        int64_t address = SegAddress(segment, offset);
        if (!VisitHeader(address)) return ReportBrokenChain();

        WriteSegOff(segment, offset);
        WriteText("  ");
        FlushOutput();

        ChainHeader header = ReadHeader(address);
        if (header.size == 0) return ReportBrokenChain();
        WriteModuleLine(segment, offset, header);

        offset = header.nextOffset;
        segment = header.nextSegment;
        if (segment == EndOfChain) return 0;
    }
}

}  // namespace

bool RecogniseModuleChain(VersionRecord& found)
{
    found = FindVersionRecord();
    return found.position > 0;
}

int WalkModuleChain(const VersionRecord& found)
{
    // 1. The chain, module by module.
    const int code = ListChain(found.firstModuleOffset, found.firstModuleSegment);
    if (code != 0) return code;
    // 2. The runtime modules gathered on the way.
    if (MixHoldsModule()) WriteMixFile();
    // 3. The modules no header points to: the boot block's, at F8000h and at
    //    F0000h when the version record lies no higher, and the recovery
    //    module.
    if (found.position <= 0xF8000) ProbeBootBlock(0xF8000);
    if (found.position <= 0xF0000) ProbeBootBlock(0xF0000);
    FindRecoveryModule();
    return 0;
}

void ResetChainWalk()
{
    if (HeadersMarked) std::memset(VisitedHeaders, 0, sizeof VisitedHeaders);
    HeadersMarked = false;
}
