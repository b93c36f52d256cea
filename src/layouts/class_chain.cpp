// The 27-byte module chain of another family of BIOS images, tried where
// the scan found neither records, members nor the 18-byte block chain.
//
// A module header, 1Bh bytes, little-endian:
//   +00h  the physical address of the previous header (0 for the first);
//         the image ends at FFFFFFFFh of the 4 GiB space (but see
//         chain_map.cpp for banks and flash sets)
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
// chain runs upwards, each header naming the one before it. The map of
// chain_map.cpp says where a physical address lies in the image; in each of
// its pieces the first header that names no header of its window begins a
// chain (one chain per piece), and a payload may run on into the piece
// above its own. Modules are shown and named by their image addresses,
// where the loader put their bytes, whatever their physical ones.
//
// A stream record, 9 bytes and a payload: the physical address of the next
// record (32-bit, 0 for the last), a 00h byte, the payload's length
// (32-bit).
//
// Class B is the boot code. Its +17h field, where it is not 0, names a
// stream record, and the method tells what that record is:
// - LZSS: index 00, whose load address plus unpacked size is 100000h, is
//   code stored as it stands, which runs on into the image above it; its
//   record (link 0) holds an LZSS stream of its own over a ring of 00h
//   bytes, without a stated size, which ends where the next header starts.
//   Another index is split: its stream goes on at the physical address in
//   +17h, with no record, once the payload's bytes are used.
// - LZARI and lh5, when the payload begins with the module's unpacked size
//   (index 00 only when it is the boot code as above): the module is split
//   over records. Its stream is the header's payload followed by the
//   payload of each record in the order of their links, from +17h on.
// - Index 00 packed with lh5 whose payload does not state its size is
//   stored code as with LZSS, and its record is written as it stands.
// Where a split module's links lead out of the image, go round (more than
// MostStreamRecords records) or name a record whose payload runs past its
// piece, the module's line shows the decompression error.
//
// A stored module whose payload is one compressed record of lh5 (packed
// size = the payload's length less 8, unpacked size, stream; the language
// tables of some sets) is listed as stored, and its record behind it on a
// line of its own as the lh5 search of flash sets lists records, unpacked.
#include <cstdint>

#include "image/image.h"
#include "layouts/class_chain.h"
#include "layouts/compressed_record.h"
#include "layouts/layout_table.h"
#include "layouts/walk_bound.h"
#include "lzh/lzh.h"
#include "lzss/lzss.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "output/records.h"
#include "runtime/runtime.h"

// The header at `address`, when its fields hold.
bool ReadModuleHeader(int64_t address, ModuleHeader& header)
{
    if (!ImageContains(address, ChainHeaderSize)) return false;
    const uint8_t kind = ReadU8(address + 8);
    if (ReadU8(address + 5) != '1' || ReadU8(address + 6) != '1' || kind < 'A' || kind > 'Z' ||
        ReadU8(address + 9) != ChainHeaderSize)
        return false;
    const int piece = header.piece;
    const uint32_t physical = header.physical;
    header = ModuleHeader{address,           ReadU32(address),        ReadU8(address + 7),
                          char(kind),        ReadU8(address + 0x0A),  ReadU32(address + 0x0B),
                          ReadU32(address + 0x0F), ReadU32(address + 0x13), ReadU32(address + 0x17),
                          piece,             physical};
    const uint8_t m = header.method;
    return (m == Stored || m == Lzari || m == Lzss || m == Lh5) && header.load < uint32_t(ImageSize) &&
           header.unpacked <= LargestUnpacked;
}

namespace {

constexpr uint32_t StreamRecordHeaderSize = 9;
// The records of one split module: the images at hand have at most three.
constexpr uint32_t MostStreamRecords = 16;
constexpr uint8_t BlankFill = 0x20;
constexpr uint8_t ZeroFill = 0x00;

int WindowOf(const ChainMap& map, const ModuleHeader& header) { return map.pieces[header.piece].window; }

int64_t PayloadEnd(const ModuleHeader& header) { return header.address + ChainHeaderSize + header.packed; }

// True when the header's payload lies in its piece.
bool PayloadInPiece(const ChainMap& map, const ModuleHeader& header)
{
    return PayloadEnd(header) <= PieceEnd(map.pieces[header.piece]);
}

// True when the header's payload lies in its piece, or runs on over the
// pieces of its window that follow it with no gap in the physical space (a
// module of a flash set that goes on in the part placed above).
bool PayloadHeld(const ChainMap& map, const ModuleHeader& header)
{
    int piece = header.piece;
    uint64_t need = header.packed;
    uint64_t here = uint64_t(PieceEnd(map.pieces[piece]) - (header.address + ChainHeaderSize));
    while (here < need) {
        need -= here;
        const ChainPiece& last = map.pieces[piece];
        if (++piece >= map.count) return false;
        const ChainPiece& next = map.pieces[piece];
        if (next.window != last.window || next.physical != uint64_t(last.physical) + last.length) return false;
        here = next.length;
    }
    return true;
}

// Copies a held payload into the StagingBuffer from its start on (zero
// bytes behind it); a held payload is no longer than the image.
void StagePayload(const ChainMap& map, const ModuleHeader& header)
{
    int piece = header.piece;
    const int64_t start = header.address + ChainHeaderSize;
    const int64_t first = PieceEnd(map.pieces[piece]) - start;
    uint32_t staged = header.packed < first ? header.packed : uint32_t(first);
    StageFromImage(start, int32_t(staged));
    while (staged < header.packed && ++piece < map.count) {
        const ChainPiece& next = map.pieces[piece];
        const uint32_t left = header.packed - staged;
        const uint32_t take = left < next.length ? left : next.length;
        CopyFromImage(StagingBuffer + staged, WorkBufferSize - staged, next.address, int32_t(take));
        staged += take;
    }
}

// A held payload's bytes: read in place where it lies in its piece, else
// gathered in the StagingBuffer.
ByteSpan Payload(const ChainMap& map, const ModuleHeader& header)
{
    if (PayloadInPiece(map, header)) return SpanOfImage(header.address + ChainHeaderSize, header.packed);
    StagePayload(map, header);
    return ByteSpan{StagingBuffer, header.packed};
}

bool IsBootCode(const ModuleHeader& header)
{
    return header.kind == 'B' && header.index == 0 && header.load + uint64_t(header.unpacked) == uint64_t(ImageSize);
}

// A class B module whose stream goes on in stream records: LZARI or lh5
// whose payload begins with its unpacked size.
bool IsJoined(const ChainMap& map, const ModuleHeader& header)
{
    return header.kind == 'B' && header.extra != 0 && (header.method == Lzari || header.method == Lh5) &&
           (header.index != 0 || IsBootCode(header)) && header.packed >= 4 && PayloadHeld(map, header) &&
           header.address + ChainHeaderSize + 4 <= PieceEnd(map.pieces[header.piece]) &&
           ReadU32(header.address + ChainHeaderSize) == header.unpacked;
}

// A class B module whose stream goes on at its +17h address, with no record.
bool IsSplit(const ChainMap& map, const ModuleHeader& header)
{
    return header.kind == 'B' && header.index != 0 && header.extra != 0 && !IsJoined(map, header);
}

// The first header in [from, to) of piece `piece` that `accept` takes, with
// its place in the map.
template <typename Accept>
bool FindHeader(const ChainMap& map, int piece, int64_t from, int64_t to, ModuleHeader& header, Accept accept)
{
    const ChainPiece& p = map.pieces[piece];
    if (from < p.address) from = p.address;
    if (from < FirstSearchAddress()) from = FirstSearchAddress();
    if (to > PieceEnd(p)) to = PieceEnd(p);
    return FindHeaderIn(from, to, header, [&](ModuleHeader& h) {
        h.piece = piece;
        h.physical = PhysicalIn(p, h.address);
        return accept(h);
    });
}

// True when `header` names no header of its window: its link is 0, lies
// outside the window, or names a header of another window only (a bank's
// chain that goes on from the other bank).
bool StartsChain(const ChainMap& map, const ModuleHeader& header)
{
    if (header.previous == 0) return true;
    const int window = WindowOf(map, header);
    int piece = 0;
    const int64_t previous = MappedAddress(map, window, header.previous, ChainHeaderSize, piece);
    if (previous < 0) return true;
    ModuleHeader there{};
    if (ReadModuleHeader(previous, there)) return false;
    for (int other = 0; other <= map.pieces[map.count - 1].window; ++other) {
        if (other == window) continue;
        const int64_t elsewhere = MappedAddress(map, other, header.previous, ChainHeaderSize, piece);
        if (elsewhere >= 0 && ReadModuleHeader(elsewhere, there)) return true;
    }
    return false;
}

// The first header of a piece that begins a chain: one whose payload lies
// in the piece and which names no header of its window (a chain that
// began in a part not loaded, or in the other bank).
bool FindChainStart(const ChainMap& map, int piece, ModuleHeader& header)
{
    return FindHeader(map, piece, 0, ImageSize, header,
                      [&map](const ModuleHeader& h) { return PayloadHeld(map, h) && StartsChain(map, h); });
}

// The header that names `header` as the one before it, above its payload
// in the physical order of its window: in its piece or a piece above it.
bool FindNextHeader(const ChainMap& map, const ModuleHeader& header, ModuleHeader& next)
{
    const uint32_t physical = header.physical;
    const auto names = [physical](const ModuleHeader& h) { return h.previous == physical; };
    const uint64_t end = uint64_t(header.physical) + uint64_t(ChainHeaderSize) + header.packed;
    for (int piece = header.piece; piece < map.count; ++piece) {
        const ChainPiece& p = map.pieces[piece];
        if (p.window != WindowOf(map, header)) break;
        if (uint64_t(p.physical) + p.length <= end) continue;
        const int64_t from = end > p.physical ? p.address + int64_t(end - p.physical) : p.address;
        if (FindHeader(map, piece, from, ImageSize, next, names)) return true;
    }
    return false;
}

// The stream record at `physical` in a piece of `window`, or, where that
// holds none, of another window (a bank's module may go on in the other
// bank): its 00h byte in place and its payload within the piece.
bool FindStreamRecord(const ChainMap& map, int window, uint32_t physical, int64_t& record, uint32_t& length)
{
    const int windows = map.pieces[map.count - 1].window + 1;
    for (int i = 0; i < windows; ++i) {
        const int w = i == 0 ? window : (i <= window ? i - 1 : i);
        int piece = 0;
        record = MappedAddress(map, w, physical, StreamRecordHeaderSize, piece);
        if (record < 0 || ReadU8(record + 4) != 0) continue;
        length = ReadU32(record + 5);
        if (length <= uint64_t(PieceEnd(map.pieces[piece]) - record - StreamRecordHeaderSize)) return true;
    }
    return false;
}

// Gathers a joined module's stream in the StagingBuffer: the header's
// payload, then each record's payload along the links. False when a link
// names no record, the records go round, or the stream passes the buffer.
bool JoinStream(const ChainMap& map, const ModuleHeader& header, uint32_t& total)
{
    StagePayload(map, header);
    total = header.packed;
    uint32_t link = header.extra;
    for (uint32_t records = 0; link != 0; ++records) {
        int64_t record = 0;
        uint32_t length = 0;
        if (records == MostStreamRecords || !FindStreamRecord(map, WindowOf(map, header), link, record, length) ||
            length > WorkBufferSize - total)
            return false;
        CopyFromImage(StagingBuffer + total, WorkBufferSize - total, record + StreamRecordHeaderSize, int32_t(length));
        total += length;
        link = ReadU32(record);
    }
    return true;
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

// Decodes a packed module: its payload in place; a joined one's stream
// gathered from its records; a split one's payload followed by the bytes
// from the continuation on to the end of its piece, gathered in the
// StagingBuffer.
bool UnpackModule(const ChainMap& map, const ModuleHeader& header)
{
    if (!PayloadHeld(map, header)) return false;
    if (IsJoined(map, header)) {
        uint32_t total = 0;
        return JoinStream(map, header, total) && UnpackPayload(header, StagingBuffer, total);
    }
    if (!IsSplit(map, header)) {
        const ByteSpan payload = Payload(map, header);
        return UnpackPayload(header, payload.bytes, payload.length);
    }
    int piece = 0;
    const int64_t continuation = MappedAddress(map, WindowOf(map, header), header.extra, 1, piece);
    if (continuation < 0) return false;
    // The bytes from the continuation on go behind the payload (the buffer
    // holds 1 MiB; the image no more).
    StagePayload(map, header);
    const ImageSpan rest = SpanOfImage(continuation, PieceEnd(map.pieces[piece]) - continuation);
    const uint32_t room = WorkBufferSize - header.packed;
    const uint32_t more = rest.length < room ? rest.length : room;
    CopyFromImage(StagingBuffer + header.packed, room, continuation, int32_t(more));
    return UnpackPayload(header, StagingBuffer, header.packed + more);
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
    WriteModuleColumns(uint32_t(address), packed, TextView(target), TextView(type), !stored);
}

// The name of a module: its load address where it has one, else "r" and
// the header's address.
ModuleFileName NameModule(const ModuleHeader& header)
{
    const bool loaded = header.load != 0;
    return AddressFileName(loaded ? header.load : uint32_t(header.address), !loaded, ".dec", header.address);
}

// The boot code's own record, behind the 9 bytes at its +17h field up to
// the next header (or the end of its piece). False when it would pass the
// run's bound (walk_bound.h): nothing of it is listed then. Its stream
// states no size, so it is decoded before its line, to count what it gives.
bool ListBootRecord(const ChainMap& map, const ModuleHeader& boot)
{
    int piece = 0;
    const int64_t record = MappedAddress(map, WindowOf(map, boot), boot.extra, StreamRecordHeaderSize, piece);
    if (record < 0) return true;
    const int64_t payload = record + StreamRecordHeaderSize;
    ModuleHeader next{};
    const bool bounded = FindHeader(map, piece, payload, ImageSize, next, [](const ModuleHeader&) { return true; });
    const ImageSpan bytes = SpanOfImage(payload, (bounded ? next.address : PieceEnd(map.pieces[piece])) - payload);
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

// The line of a compressed record of lh5 that is the whole payload of a
// stored module, and its file, unpacked. False when it would pass the run's
// bound (walk_bound.h); true, listing nothing, when the payload is no such
// record.
bool ListRecordInside(int64_t address, ByteSpan payload)
{
    if (payload.length < RecordHeaderSize) return true;
    const uint32_t packed = LoadU32(payload.bytes + RecordPackedSizeOffset);
    const uint32_t unpacked = LoadU32(payload.bytes + RecordUnpackedSizeOffset);
    int32_t size = 0;
    if (packed != payload.length - RecordHeaderSize || unpacked == 0 || unpacked > LargestUnpacked ||
        !UnpackRecord(payload.bytes, payload.length, size))
        return true;
    if (!TakeFoundModule(unpacked)) return false;
    WriteModuleColumns(uint32_t(address), packed, UnknownTarget, UnknownType, true);
    WriteStoredModule(AddressFileName(uint32_t(address), true, ".dec", address), ByteSpan{ExtractionBuffer, unpacked},
                      "");
    FlushOutput();
    EndModuleLine();
    return true;
}

// One module's line, and its file or the decompression error, and the boot
// code's record or the compressed record inside behind it. False when the
// module or the record would pass the run's bound (walk_bound.h): nothing
// of that one is listed.
bool ListModule(const ChainMap& map, const ModuleHeader& header)
{
    const bool boot = IsBootCode(header) && !IsJoined(map, header);
    const bool stored = boot || header.method == Stored;
    // Counted by what it may write: a stored module whose payload runs past
    // what the map holds writes nothing (its line shows the error).
    const bool held = PayloadHeld(map, header);
    if (!TakeFoundModule(stored ? (held ? header.packed : 0) : header.unpacked)) return false;
    ListColumns(header.address, header.packed, header, header.load != 0, stored);
    if (stored && held) {
        const ByteSpan payload = Payload(map, header);
        WriteStoredModule(NameModule(header), payload, "");
        FlushOutput();
        EndModuleLine();
        if (boot) return ListBootRecord(map, header);
        return header.method != Stored || ListRecordInside(header.address + ChainHeaderSize, Payload(map, header));
    }
    if (!stored && UnpackModule(map, header)) {
        WriteStoredModule(NameModule(header), ByteSpan{ExtractionBuffer, header.unpacked}, "");
    } else {
        WriteDecompressError();
    }
    FlushOutput();
    EndModuleLine();
    return !boot || ListBootRecord(map, header);
}

}  // namespace

bool HoldsClassChain(int64_t)
{
    ChainMap map{};
    MapChainImage(map);
    ModuleHeader header{};
    for (int piece = 0; piece < map.count; ++piece)
        if (FindChainStart(map, piece, header)) return true;
    return false;
}

// Each piece's first chain start begins a chain, followed over its window.
// Each next header lies above the payload before it, in the physical order
// of the window, so every chain ends.
int WalkClassChain(int64_t)
{
    ChainMap map{};
    MapChainImage(map);
    for (int piece = 0; piece < map.count; ++piece) {
        ModuleHeader header{};
        if (!FindChainStart(map, piece, header)) continue;
        for (;;) {
            if (!ListModule(map, header)) return EndAtBound();
            ModuleHeader next{};
            if (!FindNextHeader(map, header, next)) break;
            header = next;
        }
    }
    return 0;
}
