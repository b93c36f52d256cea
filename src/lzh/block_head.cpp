// Reading the codes of an lh5 block head: the pre-tree and the distance
// classes in the small-length form, the literal/lengths coded with the
// pre-tree, each list built into its table (code_table.cpp). One template
// serves both decoders; `Strict` adds the refusals of what no encoder
// writes, for streams found by search.
#include "lzh/lzh_internal.h"

namespace {

constexpr int PreTreeCountBits = 5;       // pre-tree lengths sent (up to 31; 19 take part)
constexpr int LiteralCountBits = 9;       // literal/length lengths sent (up to 511; 510 take part)
constexpr int DistanceCountBits = 4;      // distance-class lengths sent (up to 15; 14 take part)

// The small-length form: a 3-bit length; 7 goes on with a run of one bits,
// each adding 1, closed by a zero bit and looked for in the next 13 bits
// only (lengths up to 20, which no complete code takes).
constexpr int SmallLengthBits = 3;
constexpr uint32_t SmallLengthEscape = 7;
constexpr int SmallLengthRunBits = 13;
// After the third pre-tree length, a 2-bit count of further zero lengths.
constexpr int PreTreeZeroRunAfter = 3;
constexpr int PreTreeZeroRunBits = 2;
constexpr int NoZeroRun = -1;             // the distance classes have none

// Pre-tree symbols: 0 is one zero length, 1 and 2 runs of zero lengths
// (a 4-bit count + 3, a 9-bit count + 20), t from 3 on the length t - 2.
constexpr uint32_t OneZeroLength = 0;
constexpr uint32_t ShortZeroRun = 1;
constexpr int ShortZeroRunBits = 4;
constexpr uint32_t ShortZeroRunBase = 3;
constexpr uint32_t LongZeroRun = 2;
constexpr int LongZeroRunBits = 9;
constexpr uint32_t LongZeroRunBase = 20;
constexpr uint32_t LengthSymbolBias = PreTreeRunForms - 1;

// Reads one length of the small-length form.
inline uint32_t ReadSmallLength(BitReader& in)
{
    Refill(in);
    uint32_t v = PeekBits(in, SmallLengthBits);
    if (v != SmallLengthEscape) {
        DropBits(in, SmallLengthBits);
        return v;
    }
    const uint32_t run = PeekBits(in, SmallLengthBits + SmallLengthRunBits);
    for (uint32_t probe = 1u << (SmallLengthRunBits - 1); probe != 0 && (run & probe); probe >>= 1) ++v;
    DropBits(in, int(v - SmallLengthEscape) + SmallLengthBits + 1);   // the run and its zero
    return v;
}

// Reads a small-length form (the pre-tree or the distance classes) and
// builds its table; zeroRunAfter is the length after which a zero run
// follows, or NoZeroRun. `coded`, when given, receives a bit per symbol
// that has a code.
template <bool Strict, typename Table>
bool ReadSmallLengths(BitReader& reader, Table& table, int countBits, int zeroRunAfter, uint32_t* coded)
{
    // The reader and the count of coded symbols as locals, which the stores
    // of the lengths cannot touch, so that they stay in registers.
    BitReader in = reader;
    const uint32_t n = ReadBits(in, countBits);
    if (n == 0) {
        const uint32_t only = ReadBits(in, countBits);
        reader = in;
        return FillSingleSymbol(table, only);
    }
    reader = in;   // (again at the end: the reader's place after a refusal as well)
    if (Strict && n > uint32_t(Table::SymbolCount)) return false;
    GatheredLengths gathered;
    StartGathering(gathered);
    uint32_t codedCount = 0;
    uint32_t i = 0;
    uint32_t lastCoded = ~0u;   // the last symbol with a code; none yet
    while (i < n) {
        const uint32_t v = ReadSmallLength(in);
        // Lengths beyond the alphabet (a count up to 31 or 15) take no part.
        if (i < uint32_t(Table::SymbolCount) && v != 0) {
            GatherLength(gathered, codedCount, i, v);
            if (coded) *coded |= 1u << i;
            lastCoded = i;
        }
        ++i;
        if (int(i) == zeroRunAfter) i += ReadBits(in, PreTreeZeroRunBits);
    }
    reader = in;
    gathered.codedCount = codedCount;
    // An encoder sends a list up to its last length that is not zero (the
    // pre-tree's zero run may reach past it).
    if (Strict && lastCoded != n - 1) return false;
    return BuildCodeTable(table, gathered);
}

// True when a pre-tree of one symbol, which gives every length the same
// value, can make a complete code of `n` literal/lengths: only n = 2^l
// lengths l can.
bool OnlyFormFits(const PreTreeTable& preTree, uint32_t n)
{
    const uint32_t onlyForm = preTree.entries[0];
    if (EntryLength(onlyForm) != 0) return true;
    const uint32_t t = EntryValue(onlyForm);
    return t > LongZeroRun && n == (1u << (t - LengthSymbolBias));
}

// Reads the literal/length lengths, coded with the pre-tree, and builds
// their table. `preTreeCoded` (strict reads only) holds a bit per pre-tree
// symbol with a code: an encoder gives a code only to a symbol it uses.
template <bool Strict>
bool ReadLiteralLengths(BitReader& reader, const PreTreeTable& preTree, LiteralTable& literals,
                        uint32_t preTreeCoded)
{
    // The reader and the count of coded symbols as locals, as above.
    BitReader in = reader;
    const uint32_t n = ReadBits(in, LiteralCountBits);
    if (n == 0) {
        const uint32_t only = ReadBits(in, LiteralCountBits);
        reader = in;
        return FillSingleSymbol(literals, only);
    }
    reader = in;   // (again at the end: the reader's place after a refusal as well)
    if (Strict && (n > uint32_t(LiteralSymbols) || !OnlyFormFits(preTree, n))) return false;
    GatheredLengths gathered;
    StartGathering(gathered);
    uint32_t codedCount = 0;
    uint32_t i = 0;
    uint32_t lastCoded = ~0u;   // the last symbol with a code; none yet
    // The 16-bit code space the lengths so far take: past all of it no
    // complete code can follow, which ends a strict read at once.
    uint32_t space = 0;
    uint32_t used = 0;
    while (i < n) {
        const uint32_t t = DecodeSymbol(in, preTree);
        if (Strict) used |= 1u << t;
        if (t == OneZeroLength) {
            i += 1;
        } else if (t == ShortZeroRun) {
            i += ReadBits(in, ShortZeroRunBits) + ShortZeroRunBase;
        } else if (t == LongZeroRun) {
            i += ReadBits(in, LongZeroRunBits) + LongZeroRunBase;
        } else {
            // Lengths past symbol 509 (a count of 511) take no part.
            if (i < uint32_t(LiteralSymbols)) {
                GatherLength(gathered, codedCount, i, t - LengthSymbolBias);
                lastCoded = i;
            }
            i += 1;
            if (Strict) {
                space += (1u << MaxCodeLength) >> (t - LengthSymbolBias);
                if (space > (1u << MaxCodeLength)) {
                    reader = in;
                    return false;
                }
            }
        }
    }
    reader = in;
    gathered.codedCount = codedCount;
    // An encoder sends a list up to its last length that is not zero, and
    // no zero run past it.
    if (Strict && (i > n || lastCoded != n - 1 || (used & preTreeCoded) != preTreeCoded)) return false;
    return BuildCodeTable(literals, gathered);
}

}  // namespace

template <bool Strict>
bool ReadBlockCodes(Decoder& d)
{
    uint32_t preTreeCoded = 0;
    return ReadSmallLengths<Strict>(d.in, d.preTree, PreTreeCountBits, PreTreeZeroRunAfter,
                                    Strict ? &preTreeCoded : nullptr) &&
           ReadLiteralLengths<Strict>(d.in, d.preTree, d.literals, preTreeCoded) &&
           ReadSmallLengths<Strict>(d.in, d.distances, DistanceCountBits, NoZeroRun, nullptr);
}

template bool ReadBlockCodes<false>(Decoder& d);
template bool ReadBlockCodes<true>(Decoder& d);
