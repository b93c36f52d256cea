// End-to-end runs of the 18-byte block chain: blocks packed with LZSS (as the
// image's "BCPCMP" entry says, or without one), the chain's end, headers
// whose fields do not hold, and a block that does not decode to its size.
#include "support/image_case.h"

using namespace e2e;

namespace {

// A chain's image: its blocks are laid from E0400h on.
ImageCase BlockChainImage()
{
    ImageCase c;
    c.at = 0xE0400;
    return c.Lines(TableHeaderEn);
}

// A block of `payload` for `module` at the cursor, with its line; its file
// is written when `ok`.
ImageCase& Block(ImageCase& c, uint8_t type, uint16_t segment, const Bytes& module, const Bytes& payload, bool ok = true)
{
    Bytes block = BlockChainHeader(type, segment, uint32_t(module.size()), uint32_t(payload.size()));
    block.insert(block.end(), payload.begin(), payload.end());
    c.Put(c.at, block);
    const std::string name = Hex(uint32_t(segment) << 16, 8) + ".dec";
    c.Lines(Cat(":", Hex(c.at, 8), "  ", Hex(uint32_t(payload.size()), 5), "  ", Hex(segment, 4), ":0000  ",
                Hex(type, 2), "?", std::string(17, ' '), "-> ",
                ok ? Cat(Hex(uint32_t(module.size()), 8), "  ", name) : DecompressErrorEn, "\r\n"));
    if (ok) c.File(name, module);
    c.at += uint32_t(block.size());
    return c;
}

// Blocks of literals and of a match from the ring's blanks; the magic as an
// operand before the chain (its fields do not hold) is passed over, and the
// chain ends where no header follows.
ImageCase LzssChain()
{
    ImageCase c = BlockChainImage();
    c.Put(0xE0100, {0x42, 0x43, 0xD6, 0xF1, 0x12, 0x34});
    Block(c, 0x04, 0x7000, CodeLikeData(0x300, 1), LiteralLzss(CodeLikeData(0x300, 1)));
    // "ab", then 5 bytes from the ring position FEEh ("ababa"), then the
    // first of 3 blanks from position 0, where the unpacked size ends.
    Block(c, 0x02, 0x4000, BytesOf("abababa "), {0x03, 'a', 'b', 0xEE, 0xF2, 0x00, 0x00});
    Block(c, 0x09, 0xE823, TextLikeData(0x81, 2), LiteralLzss(TextLikeData(0x81, 2)));
    // A false header behind the chain: the payload would run past the image.
    return c.Put(c.at, BlockChainHeader(0x05, 0x6000, 0x100, 0x100000))
        .PutText(0xFFF00, "BCPCMP\x02\x01!\x00?");  // byte 0Bh: 00h, LZSS
}

// The entry says LZARI; a payload without its size, and one whose decode
// comes short, show the decompression error and write nothing.
ImageCase LzariBlocksThatFail()
{
    ImageCase c = BlockChainImage();
    Block(c, 0x04, 0x6000, Bytes(0x100, 0), RandomData(0x40, 3), false);
    Bytes sized;
    AppendU32(sized, 0x200);
    Block(c, 0x04, 0x6800, Bytes(0x200, 0), sized, false);
    return c.PutText(0xFFF00, "BCPCMP\x02\x01!\x00?\x01");
}

const E2eCase BlockChainCases[] = {
    {"LzssChain", LzssChain},
    {"LzariBlocksThatFail", LzariBlocksThatFail},
};

E2E_CASE_TABLE(Cases, BlockChain, ListsAndWrites, ::testing::ValuesIn(BlockChainCases));

}  // namespace
