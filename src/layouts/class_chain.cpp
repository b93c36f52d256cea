// The 27-byte module chain of another family of BIOS images, tried where
// the scan found neither records, members nor the 18-byte block chain.
//
// A module header, 1Bh bytes, little-endian:
//   +00h  the physical address of the previous header (0 for the first);
//         the image ends at FFFFFFFFh of the 4 GiB space
//   +04h  flags
//   +05h  "11"
//   +07h  the module's index within its class
//   +08h  the class, a capital letter (B, X, C, L, S, R, E, M, T, D, A, U, G)
//   +09h  1Bh, the header's length
//   +0Ah  the method: 00h stored, 02h LZARI, 03h LZSS, 05h lh5
//   +0Bh  the load address below 1 MiB (classes B, X and G; else 0)
//   +0Fh  the unpacked size
//   +13h  the packed size: the payload bytes behind the header
//   +17h  a copy of the packed size, except in class B (below)
// LZARI and lh5 payloads begin with their unpacked size (32-bit, counted in
// the packed size). The headers are found by their "11" and length; the
// chain runs upwards, each header naming the one before it.
//
// Class B is the boot code:
// - index 00, whose load address plus unpacked size is 100000h, is code
//   stored as it stands, which runs on into the image above it. Its +17h
//   field points to a record of its own: 9 bytes (five 00h bytes and a
//   32-bit length in the images packed with LZSS) and a payload that ends
//   where the next header starts. With LZSS that payload is an LZSS stream
//   over a ring of 00h bytes, without a stated size; in other images its
//   packing is not known, and it is written as it stands.
// - another index with a non-zero +17h field is split: its stream goes on at
//   that physical address once the payload's bytes are used.
#include <cstdint>

#include "image/image.h"
#include "layouts/layout_table.h"
#include "layouts/walk_bound.h"
#include "lzh/lzh.h"
#include "lzss/lzss.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "output/records.h"
#include "runtime/runtime.h"

namespace {

constexpr int64_t HeaderSize = 0x1B;
constexpr uint32_t BootRecordHeaderSize = 9;
constexpr uint8_t BlankFill = 0x20;
constexpr uint8_t ZeroFill = 0x00;

enum Method : uint8_t { Stored = 0x00, Lzari = 0x02, Lzss = 0x03, Lh5 = 0x05 };

struct ModuleHeader {
    int64_t address;
    uint32_t previous;
    uint8_t index;
    char kind;       // the class letter
    uint8_t method;
    uint32_t load;
    uint32_t unpacked;
    uint32_t packed;
    uint32_t extra;  // +17h
};

int64_t PhysicalAddress(int64_t address) { return address + PhysicalBase; }
int64_t ImageAddress(uint32_t physical) { return int64_t(physical) - PhysicalBase; }

// The header at `address`, when its fields hold: the marks, a known method,
// a load address within the address space and an unpacked size a work
// buffer holds.
bool ReadModuleHeader(int64_t address, ModuleHeader& header)
{
    if (!ImageContains(address, HeaderSize)) return false;
    const uint8_t kind = ReadU8(address + 8);
    if (ReadU8(address + 5) != '1' || ReadU8(address + 6) != '1' || kind < 'A' || kind > 'Z' ||
        ReadU8(address + 9) != HeaderSize)
        return false;
    header = ModuleHeader{address,           ReadU32(address),        ReadU8(address + 7),
                          char(kind),        ReadU8(address + 0x0A),  ReadU32(address + 0x0B),
                          ReadU32(address + 0x0F), ReadU32(address + 0x13), ReadU32(address + 0x17)};
    const uint8_t m = header.method;
    return (m == Stored || m == Lzari || m == Lzss || m == Lh5) && header.load < uint32_t(ImageSize) &&
           header.unpacked <= LargestUnpacked;
}

int64_t PayloadEnd(const ModuleHeader& header) { return header.address + HeaderSize + header.packed; }

bool IsBootCode(const ModuleHeader& header)
{
    return header.kind == 'B' && header.index == 0 && header.load + uint64_t(header.unpacked) == uint64_t(ImageSize);
}

bool IsSplit(const ModuleHeader& header)
{
    return header.kind == 'B' && header.index != 0 && header.extra != 0;
}

// The first header at or after `from` whose fields hold and which `accept`
// takes.
template <typename Accept>
bool FindHeader(int64_t from, ModuleHeader& header, Accept accept)
{
    if (from < FirstSearchAddress()) from = FirstSearchAddress();
    const ImageSpan rest = SpanOfImage(from, ToImageEnd);
    for (uint32_t i = 5; i + 5 <= rest.length; ++i) {
        if (rest.bytes[i] != '1' || rest.bytes[i + 4] != HeaderSize) continue;
        if (ReadModuleHeader(from + i - 5, header) && accept(header)) return true;
    }
    return false;
}

// The chain's first header: one whose payload lies in the image and which
// names no header before it, or one the image does not hold (a chain that
// began in a part not loaded).
bool FindFirstHeader(ModuleHeader& header)
{
    return FindHeader(FirstSearchAddress(), header, [](const ModuleHeader& h) {
        const int64_t previous = ImageAddress(h.previous);
        return ImageContains(h.address + HeaderSize, h.packed) &&
               (h.previous == 0 || !ImageContains(previous, HeaderSize));
    });
}

// The header that names `header` as the one before it, above its payload.
bool FindNextHeader(const ModuleHeader& header, ModuleHeader& next)
{
    const uint32_t physical = uint32_t(PhysicalAddress(header.address));
    return FindHeader(PayloadEnd(header), next, [physical](const ModuleHeader& h) { return h.previous == physical; });
}

// Decodes a packed payload of `length` bytes into the ExtractionBuffer; true
// when it gives exactly the unpacked size.
bool UnpackPayload(const ModuleHeader& header, const uint8_t* payload, uint32_t length)
{
    if (header.method == Lzss)
        return LzssDecode(payload, length, ExtractionBuffer, header.unpacked, BlankFill) == header.unpacked;
    // LZARI and lh5 payloads begin with the unpacked size.
    if (length < 4 || LoadU32(payload) != header.unpacked) return false;
    if (header.method == Lzari)
        return LzariDecode(payload + 4, length - 4, ExtractionBuffer, header.unpacked) == header.unpacked;
    // After a failure nothing of the buffer is used.
    ReadyExtractionBuffer(header.unpacked);
    uint32_t delivered = 0;
    return LzhDecodeCounted(payload + 4, int32_t(length - 4), length - 4, ExtractionBuffer,
                            int32_t(header.unpacked), delivered, FailedChunk::Left) &&
           delivered == header.unpacked;
}

// Decodes a packed module: its payload in place, or, when it is split, its
// payload followed by the bytes from the continuation on, gathered in the
// StagingBuffer.
bool UnpackModule(const ModuleHeader& header)
{
    if (!ImageContains(header.address + HeaderSize, header.packed)) return false;
    const ImageSpan payload = SpanOfImage(header.address + HeaderSize, header.packed);
    if (!IsSplit(header)) return UnpackPayload(header, payload.bytes, payload.length);
    const int64_t continuation = ImageAddress(header.extra);
    if (!ImageContains(continuation, 1)) return false;
    // The bytes from the continuation on go behind the payload's place,
    // then the payload into it (the buffer holds 1 MiB; the image no more).
    const ImageSpan rest = SpanOfImage(continuation, ToImageEnd);
    const uint32_t room = WorkBufferSize - payload.length;
    const uint32_t more = rest.length < room ? rest.length : room;
    uint8_t* staged = StageFromImage(continuation, int32_t(more), payload.length);
    for (uint32_t i = 0; i < payload.length; ++i) staged[i] = payload.bytes[i];
    return UnpackPayload(header, staged, payload.length + more);
}

// The columns up to the unpacked size: address, packed size, target, type
// and the arrow of a packed or a stored module.
void ListColumns(int64_t address, uint32_t packed, const ModuleHeader& header, bool known, bool stored)
{
    Text target = known ? TextOf(":") : TextOf(UnknownTarget);
    if (known) AppendText(target, TextView(HexStr(header.load, 8)));
    Text type{};
    AppendChar(type, header.kind);
    const Text index = HexStr(header.index, 2);
    AppendText(type, TextView(index));
    WriteFilePos(uint32_t(address), packed);
    WriteText("  ");
    WriteText(TextView(target));
    WriteText("  ");
    WriteTypeColumn(TextView(type));
    WriteText(stored ? "=> " : "-> ");
    FlushOutput();
    BeginModuleRecord(uint32_t(address), packed, TextView(target), TextView(type), !stored);
}

// The name of a module: its load address where it has one, else "r" and
// the header's address.
ModuleFileName NameModule(const ModuleHeader& header)
{
    const bool loaded = header.load != 0;
    return AddressFileName(loaded ? header.load : uint32_t(header.address), !loaded, ".dec", header.address);
}

// The boot code's own record, behind the 9 bytes at its +17h field up to
// the next header. False when it would pass the run's bound (walk_bound.h):
// nothing of it is listed then. Its stream states no size, so it is decoded
// before its line, to count what it gives.
bool ListBootRecord(const ModuleHeader& boot)
{
    const int64_t record = ImageAddress(boot.extra);
    const int64_t payload = record + BootRecordHeaderSize;
    if (!ImageContains(record, BootRecordHeaderSize)) return true;
    ModuleHeader next{};
    const bool bounded = FindHeader(payload, next, [](const ModuleHeader&) { return true; });
    const ImageSpan bytes = SpanOfImage(payload, bounded ? next.address - payload : int64_t(ToImageEnd));
    const bool packed = boot.method == Lzss;
    // No size is stated: the whole payload is the stream. A stream that
    // fills the whole buffer is not taken as complete.
    const uint32_t count =
        packed ? LzssDecode(bytes.bytes, bytes.length, ExtractionBuffer, WorkBufferSize, ZeroFill) : bytes.length;
    // Counted by what is written: nothing for a stream that fails.
    const bool failed = packed && (count == 0 || count == uint32_t(WorkBufferSize));
    if (!TakeFoundModule(failed ? 0 : count)) return false;
    ModuleHeader shown = boot;
    shown.load = 0;
    ListColumns(record, bytes.length, shown, false, !packed);
    const ModuleFileName fileName = AddressFileName(uint32_t(record), true, ".dec", record);
    if (!packed) {
        WriteStoredModule(fileName, bytes, "");
    } else if (failed) {
        WriteDecompressError();
    } else {
        WriteStoredModule(fileName, ByteSpan{ExtractionBuffer, count}, "");
    }
    FlushOutput();
    EndModuleLine();
    return true;
}

// One module's line, and its file or the decompression error, and the boot
// code's record behind it. False when the module or the record would pass
// the run's bound (walk_bound.h): nothing of that one is listed.
bool ListModule(const ModuleHeader& header)
{
    const bool boot = IsBootCode(header);
    const bool stored = boot || header.method == Stored;
    // Counted by what it may write: a stored module whose payload runs past
    // the image writes nothing (its line shows the error).
    const bool contained = ImageContains(header.address + HeaderSize, header.packed);
    if (!TakeFoundModule(stored ? (contained ? header.packed : 0) : header.unpacked)) return false;
    ListColumns(header.address, header.packed, header, header.load != 0, stored);
    if (stored && contained) {
        const ImageSpan payload = SpanOfImage(header.address + HeaderSize, header.packed);
        WriteStoredModule(NameModule(header), payload, "");
    } else if (!stored && UnpackModule(header)) {
        WriteStoredModule(NameModule(header), ByteSpan{ExtractionBuffer, header.unpacked}, "");
    } else {
        WriteDecompressError();
    }
    FlushOutput();
    EndModuleLine();
    return !boot || ListBootRecord(header);
}

}  // namespace

bool HoldsClassChain(int64_t)
{
    ModuleHeader header{};
    return FindFirstHeader(header);
}

int WalkClassChain(int64_t)
{
    ModuleHeader header{};
    if (!FindFirstHeader(header)) return 0;
    for (;;) {
        if (!ListModule(header)) return EndAtBound();
        // Each next header lies above the payload before it, so the walk ends.
        ModuleHeader next{};
        if (!FindNextHeader(header, next)) return 0;
        header = next;
    }
}
