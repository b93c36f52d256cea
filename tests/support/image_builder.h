// Building ROM images for tests: bytes are put at image addresses of the
// 1 MiB address-space model; the file holds the top `size` bytes, so the
// last byte of the file is image address FFFFFh.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"

// One 24-byte entry of a flash module table.
struct FlashEntry {
    uint16_t type;
    uint32_t address;       // flat address; FFFFFFFFh marks an empty entry
    uint32_t size;
    uint32_t unpackedSize;  // 0: sizes in a record header in the data
    uint32_t target;
};

// One module of a linked module chain, as PutModuleChain lays it out.
struct LinkedModule {
    uint8_t type;
    bool stored;            // flags 80h: the body is the module; else a compressed record of it
    uint16_t targetSegment;
    uint16_t targetOffset;
    Bytes data;             // the module as it is unpacked
};

struct ImageBuilder {
    explicit ImageBuilder(uint32_t size, uint8_t fill = 0xFF);
    uint32_t base() const { return 0x100000 - uint32_t(bytes.size()); }
    void Put(uint32_t address, const Bytes& data);
    void PutText(uint32_t address, const std::string& text);
    void PutU8(uint32_t address, uint8_t value);
    void PutU16(uint32_t address, uint16_t value);
    void PutU32(uint32_t address, uint32_t value);
    // A compressed module record: packed size, unpacked size, stream.
    void PutRecord(uint32_t address, uint32_t packedSize, uint32_t unpackedSize, const Bytes& stream);
    // A flash module table at `address`, closed by an entry of size 0.
    void PutFlashTable(uint32_t address, const std::vector<FlashEntry>& entries);
    // The 22-byte version record of the module chain: 12 characters of
    // version text (put as given), 6 bytes left as they are, then the offset
    // and the segment of the first module header.
    void PutVersionRecord(uint32_t address, const std::string& text, uint16_t firstSegment,
                          uint16_t firstOffset);
    // A stored module of the linked chain (flags 80h): its header, whose
    // size field is the body's length, and the body. A next segment of
    // FFFFh ends the chain.
    void PutStoredModule(uint32_t address, uint16_t nextSegment, uint16_t nextOffset, uint8_t type,
                         uint16_t targetSegment, uint16_t targetOffset, const Bytes& body);
    // A compressed module (flags 00h): its header, whose size field
    // `shownSize` only the listing uses, and the record.
    void PutCompressedModule(uint32_t address, uint16_t nextSegment, uint16_t nextOffset, uint16_t shownSize,
                             uint8_t type, uint16_t targetSegment, uint16_t targetOffset, const Bytes& record);
    // Lays `modules` out one after the other from `start` (a paragraph
    // address), each header on a 16-byte boundary and addressed in segment
    // start / 16, each linked to the next; the last one ends the chain. A
    // compressed module's size field is its record's length.
    void PutModuleChain(uint32_t start, const std::vector<LinkedModule>& modules);
    // The version record locator of a boot-block image: "AMIBOOT ROM" at
    // `textAt` and the record's offset (its low word counts) at FFFA0h.
    void PutBootRomPointer(uint32_t textAt, uint32_t value);
    // The "$SIP" locator: the text at FFFD4h and the flat address behind
    // the record at FFFD0h.
    void PutSipPointer(uint32_t value);
    uint8_t At(uint32_t address) const { return bytes.at(address - base()); }
    // The start-up jump JMP F000:E05B at FFFF0h and, when given, the BIOS
    // date behind it.
    void PutResetJump(const std::string& date = "");
    // `count` bytes from image address `from` on.
    Bytes Slice(uint32_t from, uint32_t count) const;
    // The file of the image stored with its two halves in the wrong order:
    // the upper half first.
    Bytes HalvesSwapped() const;
    Bytes bytes;
};

// The 12-byte header of a module in a linked module chain; the body follows it.
Bytes ChainHeader(uint16_t nextSegment, uint16_t nextOffset, uint16_t size, uint8_t type,
                  uint8_t flags, uint16_t targetSegment, uint16_t targetOffset);

// `data` as LZSS of literals only (the 18-byte block chain's and the 27-byte
// header chain's packing): a flag byte FFh before every 8 bytes.
Bytes LiteralLzss(const Bytes& data);

// The 18-byte header of a block of the block chain: its magic, the block's
// type, the segment it is written under, its unpacked and packed sizes.
Bytes BlockChainHeader(uint8_t type, uint16_t segment, uint32_t unpacked, uint32_t packed);

// The 27-byte header of a module of the header chain, which links each
// header to the one before it by physical address (FFF00000h + image
// address; 0 for the first).
struct ClassChainFields {
    uint32_t previous;
    uint8_t index;
    char kind;
    uint8_t method;         // 0 stored, 3 LZSS, 5 lh5
    uint32_t load;          // the load address; 0 names the module by its header's address
    uint32_t unpacked;
    uint32_t packed;
    uint32_t extra;         // a split boot module's rest, the boot code's record
};
Bytes ClassChainHeader(const ClassChainFields& fields);

// The code in segment F000h that loads the recovery module, whose record
// lies at F000:<recordOffset>.
Bytes RecoveryLoader(uint16_t recordOffset);

// An option ROM block: `body` with 55h AAh and the size byte (in 512-byte
// units, whatever the body's length) at its start.
Bytes OptionRom(Bytes body, uint8_t sizeByte);

// An image of `blocks` option ROMs of `units` x 512 bytes each, ending at
// FFFFFh: the last-resort scan writes each block as it is, under its
// address name, in order. `seed` varies their bytes.
struct OptionRomBlocks {
    Bytes image;
    std::map<std::string, Bytes> modules;   // address name -> block
};
OptionRomBlocks LargeOptionRoms(int blocks, uint8_t units, uint32_t seed);

// The 128-byte header of a flash part file and the part data behind it.
struct FlashPart {
    uint32_t chainSize = 0x20000;
    std::string title = "BIOS";
    uint32_t partOffset = 0;
    uint8_t lastPartFlag = 0xFF;
    std::string nextName;           // up to 32 bytes; 32 leaves no zero byte
    Bytes data = Bytes(0x20000, 0xFF);
    int64_t declaredLength = -1;    // part length field; -1: data size
    size_t gap = 0;                 // bytes between header and data
};
Bytes FlashPartFile(const FlashPart& part);

void AppendU16(Bytes& bytes, uint16_t value);
void AppendU32(Bytes& bytes, uint32_t value);
// The little-endian 32-bit value at `at` (a record's packed size at 0).
uint32_t U32At(const Bytes& bytes, size_t at);
Bytes BytesOf(const std::string& text);
// Bytes that look like x86 code / text / noise, reproducible by seed.
Bytes CodeLikeData(size_t size, uint32_t seed);
Bytes TextLikeData(size_t size, uint32_t seed);
Bytes RandomData(size_t size, uint32_t seed);
std::string Sha256Hex(const Bytes& bytes);
