// The decoder's pieces reached directly: the bit reader's limits and its two
// refills, the code table build, and the agreement of the fast decoder with
// the reference decoder on broken and cut streams, and the strict reading
// of block heads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lzh/lzh.h"
#include "lzh/lzh_internal.h"
#include "support/image_builder.h"
#include "support/lh5_encoder.h"
#include "support/lzh_reference.h"
#include "support/same_bytes.h"

namespace {

// The bit at position i of `bytes` (first byte, highest bit first), zero
// past `limit`.
uint32_t StreamBit(const Bytes& bytes, size_t limit, size_t i)
{
    const size_t byte = i / 8;
    if (byte >= limit || byte >= bytes.size()) return 0;
    return (bytes[byte] >> (7 - i % 8)) & 1;
}

}  // namespace

TEST(LzhBitReader, GivesTheStreamBitsThenZerosWhicheverRefillRuns)
{
    const Bytes bytes = RandomData(64, 5);
    // Field widths 0..16 in a fixed pattern; the fast refill is used where
    // 8 bytes remain, as the fast loop does, or never.
    for (size_t limit : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(40), size_t(64)}) {
        for (bool fast : {false, true}) {
            BitReader in;
            StartBits(in, bytes.data(), bytes.data() + limit);
            size_t position = 0;
            for (int step = 0; step < 120; ++step) {
                const int n = (step * 7) % 17;
                if (fast && BytesLeft(in) >= 8) RefillFast(in);
                uint32_t expected = 0;
                for (int b = 0; b < n; ++b) expected = expected << 1 | StreamBit(bytes, limit, position + size_t(b));
                ASSERT_EQ(ReadBits(in, n), expected)
                    << "limit " << limit << (fast ? ", fast" : "") << ", step " << step;
                position += size_t(n);
                // Nothing is ever fetched at or past the end.
                ASSERT_LE(in.cursor, bytes.data() + limit);
                ASSERT_LE(in.bitCount, 63);
            }
        }
    }
}

namespace {

struct BuiltCode {
    bool ok;
    LiteralTable table;
};

BuiltCode Build(const std::vector<uint8_t>& lengths)
{
    BuiltCode built{};
    std::vector<uint8_t> all(lengths);
    all.resize(LiteralSymbols, 0);
    built.ok = BuildCodeTable(built.table, all.data());
    return built;
}

// Lengths with the codes of a complete code: `count` symbols of each length.
std::vector<uint8_t> Lengths(std::initializer_list<std::pair<int, int>> groups)
{
    std::vector<uint8_t> lengths;
    for (auto [length, count] : groups) lengths.insert(lengths.end(), size_t(count), uint8_t(length));
    return lengths;
}

}  // namespace

TEST(LzhCodeTable, DecodesEveryCanonicalCodeAndRefusesInconsistentLengths)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> lengths;
        bool ok;
    };
    const Case cases[] = {
        {"two symbols of length 1", Lengths({{1, 2}}), true},
        {"byte code of lengths 8 and 9", Lengths({{8, 2}, {9, 508}}), true},
        {"codes down to 16 bits, through the tree", Lengths({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1},
                                                          {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1},
                                                          {13, 1}, {14, 1}, {15, 1}, {16, 2}}), true},
        {"gaps between symbols", {0, 2, 0, 0, 2, 2, 0, 3, 3}, true},
        {"incomplete", Lengths({{1, 1}}), false},
        {"over-full", Lengths({{1, 3}}), false},
        {"over-full by a whole code space", Lengths({{1, 4}}), false},
        {"length above 16", {1, 17, 1}, false},
        {"one 16-bit code missing", Lengths({{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1},
                                             {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1},
                                             {16, 1}}), false},
    };
    for (const Case& c : cases) {
        const BuiltCode built = Build(c.lengths);
        ASSERT_EQ(built.ok, c.ok) << c.name;
        if (!c.ok) continue;
        // Canonical codes: by length, then by symbol. Each code, followed by
        // any bits, gives its symbol and its length.
        uint32_t code = 0;
        for (int length = 1; length <= MaxCodeLength; ++length) {
            for (size_t s = 0; s < c.lengths.size(); ++s) {
                if (c.lengths[s] != length) continue;
                for (uint64_t tail : {uint64_t(0), ~uint64_t(0) >> length}) {
                    const uint64_t bits = uint64_t(code) << (64 - length) | tail;
                    const uint32_t entry = LookUpEntry(built.table, bits);
                    EXPECT_EQ(EntryValue(entry), s) << c.name << ", symbol " << s;
                    EXPECT_EQ(EntryLength(entry), length) << c.name << ", symbol " << s;
                }
                ++code;
            }
            code <<= 1;
        }
    }
}

TEST(LzhCodeTable, AllZeroListsAndSingleSymbolsDecodeWithoutBits)
{
    // An all-zero list: symbol 0 with no bits, whatever the bits.
    const BuiltCode zeros = Build({});
    ASSERT_TRUE(zeros.ok);
    for (uint64_t bits : {uint64_t(0), ~uint64_t(0), uint64_t(0x8000) << 48}) {
        EXPECT_EQ(LookUpEntry(zeros.table, bits), MakeEntry(0, 0));
    }
    // The single-symbol form, inside and outside the alphabet.
    DistanceTable distances;
    ASSERT_TRUE(FillSingleSymbol(distances, DistanceSymbols - 1));
    EXPECT_EQ(LookUpEntry(distances, ~uint64_t(0)), MakeEntry(DistanceSymbols - 1, 0));
    EXPECT_FALSE(FillSingleSymbol(distances, DistanceSymbols));
    PreTreeTable preTree;
    EXPECT_FALSE(FillSingleSymbol(preTree, 31));
}

namespace {

struct Outcome {
    bool ok;
    uint32_t delivered;
    Bytes bytes;   // the destination, a guard past the unpacked size included
};

template <typename Decode>
Outcome Run(Decode decode, const Bytes& memory, int32_t packedSize, int32_t unpackedSize)
{
    // The caller's bytes differ from byte to byte, so that any put back at
    // the wrong place after a failure show.
    Outcome o{false, 0, Bytes(size_t(unpackedSize > 0 ? unpackedSize : 0) + 32)};
    for (size_t i = 0; i < o.bytes.size(); ++i) o.bytes[i] = uint8_t(i * 131 + 7);
    o.ok = decode(memory.empty() ? nullptr : memory.data(), packedSize, uint32_t(memory.size()),
                  o.bytes.data(), unpackedSize, o.delivered);
    return o;
}

void ExpectAgreement(const Bytes& memory, int32_t packedSize, int32_t unpackedSize, const std::string& where)
{
    const auto restoring = [](const uint8_t* source, int32_t packed, uint32_t available, uint8_t* destination,
                              int32_t unpacked, uint32_t& delivered) {
        return LzhDecodeCounted(source, packed, available, destination, unpacked, delivered);
    };
    const auto leaving = [](const uint8_t* source, int32_t packed, uint32_t available, uint8_t* destination,
                            int32_t unpacked, uint32_t& delivered) {
        return LzhDecodeCounted(source, packed, available, destination, unpacked, delivered, FailedChunk::Left);
    };
    const Outcome fast = Run(restoring, memory, packedSize, unpackedSize);
    const Outcome reference = Run(ReferenceLzhDecode, memory, packedSize, unpackedSize);
    EXPECT_EQ(fast.ok, reference.ok) << where;
    EXPECT_EQ(fast.delivered, reference.delivered) << where;
    EXPECT_TRUE(SameBytes(fast.bytes, reference.bytes)) << where;
    // Leaving a failed chunk as it is changes nothing else: the same
    // verdict, count and delivered bytes, and nothing past the unpacked size.
    const Outcome left = Run(leaving, memory, packedSize, unpackedSize);
    EXPECT_EQ(left.ok, reference.ok) << where;
    EXPECT_EQ(left.delivered, reference.delivered) << where;
    const size_t unpacked = size_t(unpackedSize > 0 ? unpackedSize : 0);
    EXPECT_TRUE(SameBytes(Bytes(left.bytes.begin(), left.bytes.begin() + left.delivered),
                          Bytes(reference.bytes.begin(), reference.bytes.begin() + reference.delivered)))
        << where;
    EXPECT_TRUE(SameBytes(Bytes(left.bytes.begin() + long(unpacked), left.bytes.end()),
                          Bytes(reference.bytes.begin() + long(unpacked), reference.bytes.end())))
        << where;
}

}  // namespace

TEST(LzhDecode, AgreesWithTheReferenceOnDamagedAndCutStreams)
{
    Lh5Options smallBlocks;
    smallBlocks.blockCodes = 500;
    struct Sample {
        const char* name;
        Bytes data;
        Lh5Options options;
    };
    const Sample samples[] = {
        {"code", CodeLikeData(30000, 21), {}},
        {"text, small blocks", TextLikeData(30000, 22), smallBlocks},
        {"random", RandomData(20000, 23), {}},
    };
    for (const Sample& sample : samples) {
        const Bytes stream = Lh5Encode(sample.data, sample.options);
        const int32_t size = int32_t(sample.data.size());
        const int32_t length = int32_t(stream.size());
        // Cut by the packed size or by the memory, near the start, in the
        // middle and within the fast loop's input room of the end.
        for (int32_t cut : {0, 1, 6, 100, length / 2, length - 16, length - 15, length - 8, length - 1}) {
            const std::string where = std::string(sample.name) + ", cut at " + std::to_string(cut);
            ExpectAgreement(stream, cut, size, where + " by the packed size");
            ExpectAgreement(Bytes(stream.begin(), stream.begin() + cut), length, size, where + " by the memory");
        }
        // Sizes around the chunks, and output beyond the stream's end.
        for (int32_t unpacked : {1, 255, 258, 8191, 8192, 8193, size - 1, size + 20000})
            ExpectAgreement(stream, length, unpacked, std::string(sample.name) + ", " + std::to_string(unpacked) + " bytes");
        // Single bits flipped all over the stream: heads that fail, codes
        // that change, matches that reach before the output.
        uint32_t seed = 7;
        for (int flip = 0; flip < 60; ++flip) {
            seed = seed * 1103515245 + 12345;
            const size_t bit = size_t(seed >> 8) % (stream.size() * 8);
            Bytes damaged = stream;
            damaged[bit / 8] ^= uint8_t(0x80 >> bit % 8);
            ExpectAgreement(damaged, length, size, std::string(sample.name) + ", bit " + std::to_string(bit));
        }
    }
}

namespace {

// A pre-tree of one symbol, which gives every literal/length the same
// length with no bits: symbol 3 gives length 1.
void OnlyPreTreeSymbol(Lh5BitWriter& w, uint32_t symbol)
{
    w.Put(0, 5);
    w.Put(symbol, 5);
}

// A pre-tree of 1-bit codes for symbol 0 (a zero length, code 0) and
// symbol 3 (length 1, code 1), sent as [1, 0, 0, zero run of 0, 1].
void ZeroAndOnePreTree(Lh5BitWriter& w)
{
    w.Put(4, 5);
    for (uint32_t length : {1, 0, 0}) w.Put(length, 3);
    w.Put(0, 2);
    w.Put(1, 3);
}

// Lengths below 7 in the small-length form, as the distance classes send them.
void DistanceLengths(Lh5BitWriter& w, std::vector<uint32_t> lengths)
{
    w.Put(uint32_t(lengths.size()), 4);
    for (uint32_t length : lengths) w.Put(length, 3);
}

void OnlyDistanceClass(Lh5BitWriter& w)
{
    w.Put(0, 4);
    w.Put(0, 4);
}

}  // namespace

TEST(LzhBlockHead, StrictReadsRefuseWhatNoEncoderWrites)
{
    // Each head is one the tolerant read takes; `strict` says whether the
    // strict read takes it too.
    struct HeadCase {
        const char* name;
        void (*write)(Lh5BitWriter&);
        bool strict;
    };
    const HeadCase cases[] = {
        {"two 1-bit literals from a pre-tree of one symbol",
         [](Lh5BitWriter& w) { OnlyPreTreeSymbol(w, 3); w.Put(2, 9); OnlyDistanceClass(w); }, true},
        {"a distance list that ends in a zero length",
         [](Lh5BitWriter& w) { OnlyPreTreeSymbol(w, 3); w.Put(2, 9); DistanceLengths(w, {1, 1, 0}); }, false},
        {"a distance count beyond the alphabet",
         [](Lh5BitWriter& w) {
             OnlyPreTreeSymbol(w, 3);
             w.Put(2, 9);
             DistanceLengths(w, {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
         },
         false},
        {"every coded pre-tree symbol used",
         [](Lh5BitWriter& w) { ZeroAndOnePreTree(w); w.Put(3, 9); w.Put(0b011, 3); OnlyDistanceClass(w); }, true},
        {"a coded pre-tree symbol the literal list never uses",
         [](Lh5BitWriter& w) { ZeroAndOnePreTree(w); w.Put(2, 9); w.Put(0b11, 2); OnlyDistanceClass(w); }, false},
        {"a literal list that ends in a zero length",
         [](Lh5BitWriter& w) { ZeroAndOnePreTree(w); w.Put(3, 9); w.Put(0b110, 3); OnlyDistanceClass(w); }, false},
    };
    for (const HeadCase& c : cases) {
        Lh5BitWriter w;
        c.write(w);
        const Bytes bytes = w.Bytes();
        Decoder tolerant;
        StartDecoder(tolerant, bytes.data(), bytes.data() + bytes.size());
        EXPECT_TRUE(ReadBlockCodes<false>(tolerant)) << c.name;
        Decoder strict;
        StartDecoder(strict, bytes.data(), bytes.data() + bytes.size());
        EXPECT_EQ(ReadBlockCodes<true>(strict), c.strict) << c.name;
    }
}
