// The strict lh5 decoder, for streams found by searching an image.
//
// A module found by searching an image, with no table to vouch for it, is
// taken only when its bits are plainly an encoder's: every block head
// complete (no count beyond an alphabet, no code of zero lengths only, a
// block count other than 0, which would stand for 65536), no match reaching
// before the output's first byte, and no bit fetched past the memory that
// holds it. Decoding goes one item at a time into the destination itself,
// which holds the whole output, so matches copy from there.
#include "lzh/lzh.h"
#include "lzh/lzh_internal.h"

namespace {

// LHA's encoder collects a block's items in a 16 KiB buffer (a literal takes
// a byte, a match three, every group of eight items a flag byte) and sends
// the block once fewer than 24 bytes are free at the start of a group. So
// every block but the last holds a multiple of eight items and fills the
// buffer to between 16360 and 16384 bytes.
constexpr uint32_t ItemBufferSize = 16384;
constexpr uint32_t ItemBufferReserve = 24;
// A block fills that buffer at most: all literals, one flag byte per
// eight, give at most this many items.
constexpr uint32_t MostBlockItems = ItemBufferSize * 8 / 9;

// The buffer bytes a block's items take.
uint32_t BufferBytes(uint32_t literals, uint32_t matches)
{
    return literals + 3 * matches + (literals + matches + 7) / 8;
}

// Bits taken from the stream so far.
uint64_t BitsTaken(const BitReader& in, const uint8_t* source)
{
    return (uint64_t(in.cursor - source) + in.zeroBytes) * 8 - uint64_t(in.bitCount);
}

// Reads a block head strictly; gives the block's code count, or 0 when the
// head is none an encoder writes.
uint32_t ReadStrictBlockHead(Decoder& d)
{
    const uint32_t codes = ReadBits(d.in, BlockCountBits);
    if (codes == 0 || codes > MostBlockItems || !ReadBlockCodes<true>(d)) return 0;
    // A literal code of one symbol that takes no bits makes every item the
    // same byte: an encoder would have matched a run of three or more.
    const uint32_t first = d.literals.entries[0];
    if (codes > MinMatch - 1 && EntryLength(first) == 0 && EntryValue(first) < ByteSymbols) return 0;
    return codes;
}

struct StrictBlock {
    bool complete;      // every code decoded within the rules
    uint32_t literals;
    uint32_t matches;
};

// Decodes up to `codes` items of the current block into destination from
// `out` on; stops early once `stopAt` bytes are out (a record's end). Bits
// past `limitBits` or output past `capacity` make the block incomplete.
StrictBlock DecodeStrictBlock(Decoder& d, const uint8_t* source, uint64_t limitBits, uint8_t* destination,
                              uint32_t& out, uint32_t capacity, uint32_t codes, uint32_t stopAt)
{
    StrictBlock block{false, 0, 0};
    for (uint32_t i = 0; i < codes && out < stopAt; ++i) {
        const uint32_t symbol = DecodeSymbol(d.in, d.literals);
        if (symbol < ByteSymbols) {
            if (out >= capacity) return block;
            destination[out++] = uint8_t(symbol);
            ++block.literals;
        } else {
            const uint32_t length = symbol - ByteSymbols + MinMatch;
            if (d.in.bitCount < MaxCodeLength + MaxDistanceExtraBits) Refill(d.in);
            const uint32_t back = DecodeMatchBack(d.in, d.distances);
            if (back > out || length > capacity - out) return block;
            CopyBytes(destination + out, back, length);
            out += length;
            ++block.matches;
        }
        if (BitsTaken(d.in, source) > limitBits || BufferBytes(block.literals, block.matches) > ItemBufferSize)
            return block;
    }
    block.complete = true;
    return block;
}

// True when a block's items fill LHA's item buffer as far as the encoder
// fills it before it sends a block that is not the last.
bool IsFullBlock(const StrictBlock& block)
{
    const uint32_t filled = BufferBytes(block.literals, block.matches);
    return (block.literals + block.matches) % 8 == 0 && filled >= ItemBufferSize - ItemBufferReserve &&
           filled <= ItemBufferSize;
}

}  // namespace

// The first 21 bits of a block head: a code count an encoder writes (1 to
// MostBlockItems) and a pre-tree count within the alphabet, read from the
// bytes as they lie. Most places of an image fail here, before a decoder
// is readied.
bool MayStartLh5Block(const uint8_t* source, uint32_t available)
{
    if (available < 3) return false;
    const uint32_t codes = uint32_t(source[0]) << 8 | source[1];
    const uint32_t preTreeCount = source[2] >> 3;
    return codes != 0 && codes <= MostBlockItems && preTreeCount <= uint32_t(PreTreeSymbols);
}

bool ProbeLh5Stream(const uint8_t* source, uint32_t available, uint8_t* destination, uint32_t capacity,
                    Lh5StreamShape& shape)
{
    shape.decodedBytes = 0;
    if (!MayStartLh5Block(source, available)) return false;
    Decoder d;
    StartDecoder(d, source, source + available);
    const uint64_t limitBits = uint64_t(available) * 8;
    uint64_t endBits = 0;
    uint32_t out = 0;
    uint32_t blocks = 0;
    bool anyMatch = false;
    for (;;) {
        const uint32_t codes = ReadStrictBlockHead(d);
        if (codes == 0 || BitsTaken(d.in, source) > limitBits) break;
        uint32_t blockOut = out;
        const StrictBlock block = DecodeStrictBlock(d, source, limitBits, destination, blockOut, capacity, codes,
                                                    UINT32_MAX);
        shape.decodedBytes = blockOut;
        if (!block.complete) break;
        out = blockOut;
        endBits = BitsTaken(d.in, source);
        ++blocks;
        anyMatch = anyMatch || block.matches > 0;
        // A block that is not full is the stream's last: should another
        // block follow all the same, the blocks are none LHA's encoder
        // writes.
        if (!IsFullBlock(block)) {
            const uint32_t more = ReadStrictBlockHead(d);
            uint32_t moreOut = out;
            const bool another = more != 0 && BitsTaken(d.in, source) <= limitBits &&
                DecodeStrictBlock(d, source, limitBits, destination, moreOut, capacity, more, UINT32_MAX).complete;
            shape.decodedBytes = moreOut;
            if (another) return false;
            break;
        }
    }
    if (blocks == 0 || !anyMatch) return false;
    // The encoder fills the last byte's unused bits with zeros.
    const uint32_t usedBits = uint32_t(endBits % 8);
    if (usedBits != 0 && (source[endBits / 8] & (0xFFu >> usedBits)) != 0) return false;
    shape.consumedBytes = uint32_t((endBits + 7) / 8);
    shape.outputBytes = out;
    return true;
}

bool ProbeLh5Record(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t unpackedSize,
                    uint32_t& decodedBytes)
{
    decodedBytes = 0;
    if (unpackedSize == 0 || !MayStartLh5Block(source, length)) return false;
    Decoder d;
    StartDecoder(d, source, source + length);
    const uint64_t limitBits = uint64_t(length) * 8;
    uint32_t out = 0;
    while (out < unpackedSize) {
        const uint32_t codes = ReadStrictBlockHead(d);
        if (codes == 0 || BitsTaken(d.in, source) > limitBits) return false;
        const bool complete =
            DecodeStrictBlock(d, source, limitBits, destination, out, unpackedSize, codes, unpackedSize).complete;
        decodedBytes = out;
        if (!complete) return false;
    }
    // The record ends where its decoder takes its last bit: in the stream's
    // last byte as the packed size gives it, or in the byte before, when
    // the size counts the encoder's final flush byte too.
    const uint64_t usedBytes = (BitsTaken(d.in, source) + 7) / 8;
    return out == unpackedSize && (usedBytes == length || usedBytes + 1 == length);
}
