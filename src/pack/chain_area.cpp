// Reading the chain's checksum area and laying it out anew.
#include "pack/chain_area.h"

#include "layouts/chain_header.h"
#include "layouts/version_record.h"
#include "runtime/text.h"

namespace {

// The end is exclusive: a record that ends exactly at 100000h, the top of the address space, is
// accepted.
constexpr uint32_t SpaceSize = 0x100000;

// A normalised far pointer: offset 0..Fh.
void PutFarPointer(AddressSpace& space, uint32_t at, uint32_t address)
{
    // Offset word first, segment word after it, as ReadChainArea reads them: address E40E5h
    // becomes 0005h, then E40Eh.
    PutWord(space, at, uint16_t(address & 0xF));
    PutWord(space, at + 2, uint16_t(address >> 4));
}

}  // namespace

std::string Hex(uint32_t value, int digits)
{
    return std::string(TextView(HexStr(value, digits)));
}

uint16_t ReadWord(const AddressSpace& space, uint32_t address)
{
    // A word that would run past the end reads as 0, so callers may follow unchecked addresses.
    // PutWord has no such guard; its callers must stay inside the space.
    if (address + 2 > space.size()) return 0;
    return uint16_t(space[address] | space[address + 1] << 8);
}

uint32_t ReadDword(const AddressSpace& space, uint32_t address)
{
    return ReadWord(space, address) | uint32_t(ReadWord(space, address + 2)) << 16;
}

void PutWord(AddressSpace& space, uint32_t address, uint16_t value)
{
    space[address] = uint8_t(value);
    space[address + 1] = uint8_t(value >> 8);
}

void PutDword(AddressSpace& space, uint32_t address, uint32_t value)
{
    PutWord(space, address, uint16_t(value));
    PutWord(space, address + 2, uint16_t(value >> 16));
}

std::string ReadChainArea(const AddressSpace& space, uint32_t recordEnd, ChainArea& area)
{
    area = ChainArea{};
    // 0 is a multiple of the boundary too, so the lower bound is what keeps the subtraction of the
    // record's length from wrapping.
    if (recordEnd % VersionRecordBoundary != 0 || recordEnd < uint32_t(VersionRecordBoundary) || recordEnd > SpaceSize)
        return "its version record does not end on a 2 KiB boundary";
    area.recordEnd = recordEnd;
    area.record = recordEnd - VersionRecordLength;
    const uint32_t units = ReadWord(space, area.record + AreaLengthField);
    // The length is a 16-bit word, so the product is at most 524280 and cannot overflow. A length
    // of 0 puts the start at recordEnd, and the first header is then refused.
    if (units * AreaUnit > recordEnd) return "its checksum area would begin below address 0";
    area.start = recordEnd - units * AreaUnit;

    // From the record down: each module ends where the one before began.
    uint16_t offset = ReadWord(space, area.record + VersionRecordPointerOffset);
    uint16_t segment = ReadWord(space, area.record + VersionRecordPointerOffset + 2);
    uint32_t end = area.record;
    for (;;) {
        const uint32_t header = uint32_t(segment) * 16 + offset;
        ChainModule m{segment, offset, header, 0, 0, 0, 0, 0};
        // Every header must lie below the one before it, so the walk ends even when the pointers
        // form a loop. The test also stops far pointers beyond 1 MiB (FFFF:FFFF is 10FFEFh) before
        // the unchecked byte reads below.
        if (header >= end || header < area.start)
            return "the module header at " + Hex(segment, 4) + ":" + Hex(offset, 4) +
                   " does not lie inside the checksum area below the module before it";
        m.size = ReadWord(space, header + ChainSizeField);
        m.type = space[header + ChainTypeField];
        m.flags = space[header + ChainFlagsField];
        m.targetOffset = ReadWord(space, header + ChainTargetOffsetField);
        m.targetSegment = ReadWord(space, header + ChainTargetSegmentField);
        // With no gap or overlap allowed between modules, LayChain can rebuild the area from the
        // modules alone without losing bytes.
        if (m.size == 0 || header + ChainBodyOffset + m.size != end)
            return "the module at " + Hex(segment, 4) + ":" + Hex(offset, 4) + " does not end where " +
                   (area.modules.empty() ? std::string("the version record begins") : "the module before it begins");
        area.modules.push_back(m);
        end = header;
        offset = ReadWord(space, header + ChainNextOffsetField);
        segment = ReadWord(space, header + ChainNextSegmentField);
        // The segment alone ends the chain; the offset is then held to FFFFh as well, since
        // LayChain writes that form.
        if (segment == ChainEndSegment) {
            if (offset != 0xFFFF) return "its last next pointer is not FFFF:FFFF";
            break;
        }
    }
    area.lowest = end;
    // Rounding down to 8 leaves 0 to 7 filler bytes: a lowest header at E40E5h needs a start of
    // E40E0h and five fillers.
    if ((area.lowest & ~(AreaUnit - 1)) != area.start)
        return "its checksum area does not begin at the lowest module (the area starts at " + Hex(area.start, 5) +
               ", the lowest module at " + Hex(area.lowest, 5) + ")";
    for (uint32_t at = area.start; at < area.lowest; ++at)
        if (space[at] != AreaFiller) return "the bytes between the area's start and the lowest module are not \"0\"";
    if (AreaSum(space, area.start, recordEnd) != 0) return "its checksum area does not sum to 0";
    return "";
}

// The sum wraps at 32 bits. Up to three bytes left over at the end would not be counted, but both
// ends of an area are multiples of 8.
uint32_t AreaSum(const AddressSpace& space, uint32_t start, uint32_t end)
{
    uint32_t sum = 0;
    for (uint32_t at = start; at + 4 <= end; at += 4) sum += ReadDword(space, at);
    return sum;
}

uint32_t FreeSpaceFloor(const AddressSpace& space, const ChainArea& area, uint32_t loadBase)
{
    // When the byte just below the area is not zero, the floor is the area's start and the chain
    // cannot grow downwards.
    uint32_t floor = area.start;
    while (floor > loadBase && space[floor - 1] == 0) --floor;
    return floor;
}

// Signed 64-bit arithmetic lets an oversized set of modules give a negative address. Pack tests
// this result before it calls LayChain, whose unsigned subtraction would wrap.
int64_t LowestHeaderFor(const ChainArea& area, const std::vector<NewModule>& modules)
{
    int64_t at = area.record;
    for (const NewModule& m : modules) at -= int64_t(ChainBodyOffset) + int64_t(m.body.size());
    return at;
}

// Addresses are all worked out before any byte is written, because a header's next pointer needs
// the address of the module after it. The bodies are copies held by `modules`, so overwriting the
// old area does not disturb them.
void LayChain(AddressSpace& space, const ChainArea& area, const std::vector<NewModule>& modules, ChainArea& newArea)
{
    newArea = area;
    newArea.modules.clear();
    uint32_t end = area.record;
    for (const NewModule& m : modules) {
        const uint32_t header = end - uint32_t(ChainBodyOffset) - uint32_t(m.body.size());
        newArea.modules.push_back(ChainModule{uint16_t(header >> 4), uint16_t(header & 0xF), header,
                                              uint16_t(m.body.size()), m.type, m.flags, m.targetOffset,
                                              m.targetSegment});
        end = header;
    }
    newArea.lowest = end;
    newArea.start = end & ~(AreaUnit - 1);

    // What the old area held below the new one becomes free space again.
    for (uint32_t at = area.start; at < newArea.start; ++at) space[at] = 0;
    // Cleared space stops at the new start and the filler takes over there. When the new area
    // reaches lower than the old one, the clearing loop does nothing.
    for (uint32_t at = newArea.start; at < newArea.lowest; ++at) space[at] = AreaFiller;
    for (size_t i = 0; i < modules.size(); ++i) {
        const ChainModule& m = newArea.modules[i];
        const NewModule& source = modules[i];
        if (i + 1 < modules.size()) {
            PutFarPointer(space, m.header + ChainNextOffsetField, newArea.modules[i + 1].header);
        } else {
            PutWord(space, m.header + ChainNextOffsetField, 0xFFFF);
            PutWord(space, m.header + ChainNextSegmentField, ChainEndSegment);
        }
        PutWord(space, m.header + ChainSizeField, m.size);
        space[m.header + ChainTypeField] = source.type;
        space[m.header + ChainFlagsField] = source.flags;
        PutWord(space, m.header + ChainTargetOffsetField, source.targetOffset);
        PutWord(space, m.header + ChainTargetSegmentField, source.targetSegment);
        for (size_t b = 0; b < source.body.size(); ++b) space[m.header + ChainBodyOffset + b] = source.body[b];
    }
    PutFarPointer(space, area.record + VersionRecordPointerOffset,
                  newArea.modules.empty() ? area.record : newArea.modules.front().header);
    // The caller must keep this within 16 bits. An area from F8000h to 100000h is 8000h bytes long
    // and gives 1000h.
    PutWord(space, area.record + AreaLengthField, uint16_t((area.recordEnd - newArea.start) / AreaUnit));
    // The balance comes last, when every other byte of the area is final, and its old value is
    // zeroed so that it does not enter the sum.
    PutDword(space, area.record + AreaBalanceField, 0);
    // The field lies 8 bytes before recordEnd, so it is one whole dword of the sum and its negated
    // value cancels the rest: a sum of 12345678h gives EDCBA988h.
    PutDword(space, area.record + AreaBalanceField, 0u - AreaSum(space, newArea.start, area.recordEnd));
}
