/*
 * Builds test fixtures in memory: BIOS images whose addresses end at 100000h, single headers and
 * records, flash part files, and repeatable filler data, along with a SHA-256 digest to compare
 * bytes by. The image methods assemble their fields as little-endian byte strings and hand them to
 * Put, which does the bounds check and the copy into the shared buffer. Later writes replace
 * earlier ones, so the order of calls matters where fields overlap. The free functions keep no
 * state and return new byte strings.
 */
#include "support/image_builder.h"

#include "support/lh5_encoder.h"

#include <cstdio>
#include <random>
#include <stdexcept>

ImageBuilder::ImageBuilder(uint32_t size, uint8_t fill) : bytes(size, fill) {}

void ImageBuilder::Put(uint32_t address, const Bytes& data)
{
    // The end may equal 100000h: four bytes fit at FFFFCh, while at FFFFDh they throw before
    // anything is written.
    if (address < base() || address + data.size() > 0x100000)
        throw std::out_of_range("ImageBuilder::Put outside the image");
    std::copy(data.begin(), data.end(), bytes.begin() + (address - base()));
}

void ImageBuilder::PutText(uint32_t address, const std::string& text) { Put(address, BytesOf(text)); }
void ImageBuilder::PutU8(uint32_t address, uint8_t value) { Put(address, Bytes{value}); }

void ImageBuilder::PutU16(uint32_t address, uint16_t value)
{
    Bytes b;
    AppendU16(b, value);
    Put(address, b);
}

void ImageBuilder::PutU32(uint32_t address, uint32_t value)
{
    Bytes b;
    AppendU32(b, value);
    Put(address, b);
}

// Both sizes are written as given and not checked against the stream, so a record can state sizes
// that disagree with its contents.
void ImageBuilder::PutRecord(uint32_t address, uint32_t packedSize, uint32_t unpackedSize, const Bytes& stream)
{
    Bytes b;
    AppendU32(b, packedSize);
    AppendU32(b, unpackedSize);
    b.insert(b.end(), stream.begin(), stream.end());
    Put(address, b);
}

// Each entry takes 24 bytes and one all-zero entry closes the table, so two entries occupy 72
// bytes.
void ImageBuilder::PutFlashTable(uint32_t address, const std::vector<FlashEntry>& entries)
{
    for (const FlashEntry& e : entries) {
        PutU16(address, 0);
        PutU16(address + 2, e.type);
        PutU32(address + 4, e.address);
        PutU32(address + 8, e.size);
        PutU32(address + 12, e.unpackedSize);
        PutU32(address + 16, e.target);
        PutU32(address + 20, 0);
        address += 24;
    }
    Put(address, Bytes(24, 0x00));
}

// The far pointer is written after the text, at offset 18, so text longer than 18 bytes loses what
// lies under the pointer.
void ImageBuilder::PutVersionRecord(uint32_t address, const std::string& text, uint16_t firstSegment,
                                    uint16_t firstOffset)
{
    PutText(address, text);
    PutU16(address + 18, firstOffset);
    PutU16(address + 20, firstSegment);
}

// Only the text's place is free; the pointer itself goes to FFFA0h whatever `textAt` is.
void ImageBuilder::PutBootRomPointer(uint32_t textAt, uint32_t value)
{
    PutText(textAt, "AMIBOOT ROM");
    PutU32(0xFFFA0, value);
}

void ImageBuilder::PutSipPointer(uint32_t value)
{
    PutText(0xFFFD4, "$SIP");
    PutU32(0xFFFD0, value);
}

// Flag 80h marks the body as stored, and the size field is taken from the body, which must
// therefore stay below 64 KiB to be stated in full.
void ImageBuilder::PutStoredModule(uint32_t address, uint16_t nextSegment, uint16_t nextOffset, uint8_t type,
                                   uint16_t targetSegment, uint16_t targetOffset, const Bytes& body)
{
    Bytes module = ChainHeader(nextSegment, nextOffset, uint16_t(body.size()), type, 0x80, targetSegment,
                               targetOffset);
    module.insert(module.end(), body.begin(), body.end());
    Put(address, module);
}

// Flag 00h marks a compressed body. The size field comes from the caller, not from the record, so
// the two can differ.
void ImageBuilder::PutCompressedModule(uint32_t address, uint16_t nextSegment, uint16_t nextOffset,
                                       uint16_t shownSize, uint8_t type, uint16_t targetSegment,
                                       uint16_t targetOffset, const Bytes& record)
{
    Bytes module = ChainHeader(nextSegment, nextOffset, shownSize, type, 0x00, targetSegment, targetOffset);
    module.insert(module.end(), record.begin(), record.end());
    Put(address, module);
}

void ImageBuilder::PutModuleChain(uint32_t start, const std::vector<LinkedModule>& modules)
{
    // All links share this segment and count offsets from `start`, so `start` must be a multiple
    // of 16 and the linked modules must begin within 64 KiB of it.
    const uint16_t segment = uint16_t(start >> 4);
    uint32_t place = start;
    for (size_t i = 0; i < modules.size(); ++i) {
        const LinkedModule& module = modules[i];
        const Bytes body = module.stored ? module.data : MakeCompressedRecord(module.data, true);
        // Skips the 12-byte header and the body, then rounds up to 16: a 101-byte body at F0000h
        // ends at F0071h, so the next module starts at F0080h.
        const uint32_t next = (place + 12 + uint32_t(body.size()) + 15) & ~15u;
        const bool last = i + 1 == modules.size();
        // FFFF:0000 in the last header ends the chain.
        const uint16_t nextSegment = last ? 0xFFFF : segment;
        const uint16_t nextOffset = last ? 0 : uint16_t(next - start);
        if (module.stored)
            PutStoredModule(place, nextSegment, nextOffset, module.type, module.targetSegment,
                            module.targetOffset, body);
        else
            PutCompressedModule(place, nextSegment, nextOffset, uint16_t(body.size()), module.type,
                                module.targetSegment, module.targetOffset, body);
        place = next;
    }
}

void ImageBuilder::PutResetJump(const std::string& date)
{
    // A far jump to F000:E05B, offset before segment. Its five bytes end just where the date
    // begins.
    Put(0xFFFF0, {0xEA, 0x5B, 0xE0, 0x00, 0xF0});
    if (!date.empty()) PutText(0xFFFF5, date);
}

Bytes ImageBuilder::Slice(uint32_t from, uint32_t count) const
{
    // The sum is made in 64 bits, so a huge count cannot wrap round and pass the check.
    if (from < base() || from + uint64_t(count) > 0x100000)
        throw std::out_of_range("ImageBuilder::Slice outside the image");
    const size_t start = from - base();
    return Bytes(bytes.begin() + long(start), bytes.begin() + long(start + count));
}

Bytes ImageBuilder::HalvesSwapped() const
{
    // With an odd size the upper half, which comes first in the file, is one byte longer.
    const size_t half = bytes.size() / 2;
    Bytes file(bytes.begin() + long(half), bytes.end());
    file.insert(file.end(), bytes.begin(), bytes.begin() + long(half));
    return file;
}

// Gives 12 bytes, the distance PutModuleChain adds for a header. Far pointers are stored offset
// first, as x86 loads them, although the parameters name the segment first.
Bytes ChainHeader(uint16_t nextSegment, uint16_t nextOffset, uint16_t size, uint8_t type,
                  uint8_t flags, uint16_t targetSegment, uint16_t targetOffset)
{
    Bytes b;
    AppendU16(b, nextOffset);
    AppendU16(b, nextSegment);
    AppendU16(b, size);
    b.push_back(type);
    b.push_back(flags);
    AppendU16(b, targetOffset);
    AppendU16(b, targetSegment);
    return b;
}

Bytes LiteralLzss(const Bytes& data)
{
    Bytes out;
    for (size_t i = 0; i < data.size(); ++i) {
        // One FFh flag byte marks the next eight bytes as literals, so 10 bytes become 12. In a
        // short last group the spare flag bits have no data behind them.
        if (i % 8 == 0) out.push_back(0xFF);
        out.push_back(data[i]);
    }
    return out;
}

// Gives 18 bytes, with the unpacked size before the packed one.
Bytes BlockChainHeader(uint8_t type, uint16_t segment, uint32_t unpacked, uint32_t packed)
{
    Bytes h = {0x42, 0x43, 0xD6, 0xF1, 0x00, 0x00, 0x12, type};
    AppendU16(h, segment);
    AppendU32(h, unpacked);
    AppendU32(h, packed);
    return h;
}

// Gives 27 bytes: the 4-byte link, seven single bytes, then four 4-byte fields.
Bytes ClassChainHeader(const ClassChainFields& f)
{
    Bytes b;
    AppendU32(b, f.previous);
    b.insert(b.end(), {0x00, '1', '1', f.index, uint8_t(f.kind), 0x1B, f.method});
    AppendU32(b, f.load);
    AppendU32(b, f.unpacked);
    AppendU32(b, f.packed);
    AppendU32(b, f.extra);
    return b;
}

// The code clears esi before loading si, so the 32-bit add brings in just the 16-bit offset, which
// is patched in low byte first.
Bytes RecoveryLoader(uint16_t recordOffset)
{
    return {0x66, 0x33, 0xF6,                                      // xor esi, esi
            0xBE, uint8_t(recordOffset), uint8_t(recordOffset >> 8),  // mov si, offset
            0x66, 0x03, 0xC6,                                      // add eax, esi
            0x66, 0x2E, 0xA3, 0x80, 0x01,                          // mov cs:[0180h], eax
            0xC3,                                                  // ret
            0x00, 0x00, 0x00, 0x00,
            0x66, 0x60,                                            // pushad
            0xE8, 0x10, 0x00};                                     // call near
}

// The first three bytes are overwritten, not inserted, so the length stays the same unless the
// body is shorter than three. The size byte is not compared with the real length.
Bytes OptionRom(Bytes body, uint8_t sizeByte)
{
    if (body.size() < 3) body.resize(3, 0x00);
    body[0] = 0x55;
    body[1] = 0xAA;
    body[2] = sizeByte;
    return body;
}

OptionRomBlocks LargeOptionRoms(int blocks, uint8_t units, uint32_t seed)
{
    const uint32_t size = uint32_t(units) * 512;
    // The blocks lie back to back and end at 100000h: two of 64 units (8000h bytes each) start at
    // F0000h and F8000h, and are named 000F0000.dec and 000F8000.dec.
    const uint32_t first = 0x100000 - uint32_t(blocks) * size;
    OptionRomBlocks rom;
    for (int i = 0; i < blocks; ++i) {
        // Every block gets a seed of its own, so contents differ and a mixed-up block shows.
        Bytes block = RandomData(size, seed * 100 + uint32_t(i));
        block[0] = 0x55;
        block[1] = 0xAA;
        block[2] = units;
        char name[16];
        snprintf(name, sizeof name, "%08X.dec", first + uint32_t(i) * size);
        rom.modules[name] = block;
        rom.image.insert(rom.image.end(), block.begin(), block.end());
    }
    return rom;
}

// An 80h-byte header, `gap` zero bytes, then the data. The title must fit the 40 bytes from 28h to
// 50h, and the next name the 32 bytes from 60h to the header's end.
Bytes FlashPartFile(const FlashPart& part)
{
    Bytes file(0x80, 0x00);
    auto putU32 = [&](size_t at, uint32_t value) {
        for (int k = 0; k < 4; ++k) file[at + size_t(k)] = uint8_t(value >> (8 * k));
    };
    putU32(0x21, part.chainSize);
    std::copy(part.title.begin(), part.title.end(), file.begin() + 0x28);
    putU32(0x50, part.partOffset);
    // A negative declared length means the real one; other values are written as they are, even if
    // they contradict the data.
    putU32(0x54, part.declaredLength < 0 ? uint32_t(part.data.size())
                                         : uint32_t(part.declaredLength));
    file[0x59] = part.lastPartFlag;
    const char signature[6] = {'F', 'L', 'A', 'S', 'H', '\0'};
    std::copy(signature, signature + 6, file.begin() + 0x5A);
    std::copy(part.nextName.begin(), part.nextName.end(), file.begin() + 0x60);
    file.insert(file.end(), part.gap, 0x00);
    file.insert(file.end(), part.data.begin(), part.data.end());
    return file;
}

uint32_t U32At(const Bytes& bytes, size_t at)
{
    // at() throws when fewer than four bytes remain. The casts come before the shifts so that a
    // high top byte does not shift into the sign of an int.
    return uint32_t(bytes.at(at)) | uint32_t(bytes.at(at + 1)) << 8 |
           uint32_t(bytes.at(at + 2)) << 16 | uint32_t(bytes.at(at + 3)) << 24;
}

void AppendU16(Bytes& bytes, uint16_t value)
{
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}

void AppendU32(Bytes& bytes, uint32_t value)
{
    // Low half first, so 12345678h is stored as 78 56 34 12.
    AppendU16(bytes, uint16_t(value));
    AppendU16(bytes, uint16_t(value >> 16));
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The generator's sequence is fixed by the C++ standard and used without a distribution, so a size
// and seed give the same bytes on every platform. Adding or reordering draws changes the data for
// existing seeds.
Bytes CodeLikeData(size_t size, uint32_t seed)
{
    // Short instruction-like patterns with recurring opcodes, near offsets
    // and repeated sequences, as in real-mode BIOS code.
    std::mt19937 rng(seed);
    static const uint8_t opcodes[] = {0x8B, 0x89, 0xE8, 0xEB, 0x74, 0x75, 0x50, 0x58, 0xB8, 0xBA,
                                      0xCD, 0x3C, 0x80, 0xC3, 0x2E, 0x26, 0x66, 0x0F, 0xE6, 0xEC};
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        // Once there is some history, about one round in four repeats 3 to 26 bytes from at most
        // 4000 back, which gives an LZ encoder matches to find.
        if (out.size() > 64 && rng() % 4 == 0) {
            size_t length = 3 + rng() % 24;
            size_t back = 1 + rng() % std::min<size_t>(out.size() - 1, 4000);
            size_t from = out.size() - back;
            // Reads bytes it has just appended when `length` exceeds `back`: 2 back for 6 bytes
            // repeats a pair three times.
            for (size_t i = 0; i < length && out.size() < size; ++i) out.push_back(out[from + i]);
        } else {
            out.push_back(opcodes[rng() % sizeof opcodes]);
            if (rng() % 2 && out.size() < size) out.push_back(uint8_t(rng() % 64));
            if (rng() % 3 == 0 && out.size() < size) out.push_back(uint8_t(rng()));
        }
    }
    return out;
}

Bytes TextLikeData(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    static const char* words[] = {"BIOS", "setup", "memory", "the", "of", "disk", "keyboard", "error",
                                  "press", "F1", "to", "continue", "CMOS", "checksum", "bad", "video",
                                  "drive", "failure", "system", "halted", "boot", "sector", "\r\n"};
    Bytes out;
    while (out.size() < size) {
        const char* word = words[rng() % (sizeof words / sizeof *words)];
        // The last word is cut off where needed, so the result has exactly `size` bytes.
        for (const char* c = word; *c && out.size() < size; ++c) out.push_back(uint8_t(*c));
        if (out.size() < size) out.push_back(' ');
    }
    return out;
}

// Takes the low byte of each draw; with hardly any repeats, the data barely compresses.
Bytes RandomData(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = uint8_t(rng());
    return out;
}

namespace {
// `n` must be 1 to 31, since a shift by 32 is undefined.
uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
}  // namespace

std::string Sha256Hex(const Bytes& input)
{
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    Bytes data = input;
    uint64_t bitLength = uint64_t(input.size()) * 8;
    // Padding is 80h, zeros up to 56 modulo 64, then the 8-byte bit length: 55 input bytes fit one
    // block, 56 need two.
    data.push_back(0x80);
    while (data.size() % 64 != 56) data.push_back(0);
    // SHA-256 is big-endian throughout, unlike the Append helpers.
    for (int i = 7; i >= 0; --i) data.push_back(uint8_t(bitLength >> (i * 8)));
    for (size_t chunk = 0; chunk < data.size(); chunk += 64) {
        uint32_t w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(data[chunk + 4 * i]) << 24 | uint32_t(data[chunk + 4 * i + 1]) << 16 |
                   uint32_t(data[chunk + 4 * i + 2]) << 8 | data[chunk + 4 * i + 3];
        for (int i = 16; i < 64; ++i) {
            uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            uint32_t S1 = Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25);
            uint32_t ch = (e & f) ^ (~e & g);
            // These sums rely on unsigned arithmetic wrapping at 32 bits.
            uint32_t t1 = hh + S1 + ch + k[i] + w[i];
            uint32_t S0 = Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22);
            uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
            uint32_t t2 = S0 + maj;
            // Assigned from the last variable back, so each takes its neighbour's old value; `e`
            // must read `d` before `d` changes.
            hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    }
    char hex[65];
    // Each call writes eight digits and a terminator that the next call overwrites; the last
    // terminator needs the 65th byte.
    for (int i = 0; i < 8; ++i) snprintf(hex + 8 * i, 9, "%08x", h[i]);
    return std::string(hex, 64);
}
