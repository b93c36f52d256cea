// End-to-end runs of the 18-byte block chain: blocks packed with LZSS (as the
// image's "BCPCMP" entry says, or without one), the chain's end, headers
// whose fields do not hold, and a block that does not decode to its size.
#include "support/e2e_harness.h"

using namespace e2e;

namespace {

struct Chain {
    ImageBuilder image{0x20000};
    std::string lines;
    std::map<std::string, Bytes> files;
    uint32_t at = 0xE0400;

    // A block of `payload` for `module`; written when `ok`.
    void Block(uint8_t type, uint16_t segment, const Bytes& module, const Bytes& payload, bool ok = true)
    {
        Bytes block = BlockChainHeader(type, segment, uint32_t(module.size()), uint32_t(payload.size()));
        block.insert(block.end(), payload.begin(), payload.end());
        image.Put(at, block);
        const std::string name = Hex(uint32_t(segment) << 16, 8) + ".dec";
        lines += Cat(":", Hex(at, 8), "  ", Hex(uint32_t(payload.size()), 5), "  ", Hex(segment, 4), ":0000  ",
                     Hex(type, 2), "?", std::string(17, ' '), "-> ",
                     ok ? Cat(Hex(uint32_t(module.size()), 8), "  ", name) : DecompressErrorEn, "\r\n");
        if (ok) files[name] = module;
        at += uint32_t(block.size());
    }
    E2eRun Run() const { return PlainImageRun(image.bytes, TableHeaderEn + lines, 0, files); }
};

// Blocks of literals and of a match from the ring's blanks; the magic as an
// operand before the chain (its fields do not hold) is passed over, and the
// chain ends where no header follows.
E2eRun LzssChain()
{
    Chain c;
    c.image.Put(0xE0100, {0x42, 0x43, 0xD6, 0xF1, 0x12, 0x34});
    c.Block(0x04, 0x7000, CodeLikeData(0x300, 1), LiteralLzss(CodeLikeData(0x300, 1)));
    // "ab", then 5 bytes from the ring position FEEh ("ababa"), then the
    // first of 3 blanks from position 0, where the unpacked size ends.
    c.Block(0x02, 0x4000, BytesOf("abababa "), {0x03, 'a', 'b', 0xEE, 0xF2, 0x00, 0x00});
    c.Block(0x09, 0xE823, TextLikeData(0x81, 2), LiteralLzss(TextLikeData(0x81, 2)));
    // A false header behind the chain: the payload would run past the image.
    c.image.Put(c.at, BlockChainHeader(0x05, 0x6000, 0x100, 0x100000));
    c.image.PutText(0xFFF00, "BCPCMP\x02\x01!\x00?");   // byte 0Bh: 00h, LZSS
    return c.Run();
}

// The entry says LZARI; a payload without its size, and one whose decode
// comes short, show the decompression error and write nothing.
E2eRun LzariBlocksThatFail()
{
    Chain c;
    c.Block(0x04, 0x6000, Bytes(0x100, 0), RandomData(0x40, 3), false);
    Bytes sized;
    AppendU32(sized, 0x200);
    c.Block(0x04, 0x6800, Bytes(0x200, 0), sized, false);
    c.image.PutText(0xFFF00, "BCPCMP\x02\x01!\x00?\x01");
    return c.Run();
}

E2E_CASE_TABLE(Cases, BlockChain, ListsAndWrites, ::testing::Values(E2eCase{"LzssChain", LzssChain},
                                           E2eCase{"LzariBlocksThatFail", LzariBlocksThatFail}));

}  // namespace
