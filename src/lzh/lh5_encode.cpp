// The lh5 encoder: LZSS over the 8 KiB dictionary, then one block of static
// Huffman codes per run of items.
//
// A stream is a series of blocks. Each block begins with its head: the
// number of items (16 bits), the pre-tree's code lengths, the literal/length
// code lengths coded through the pre-tree, and the distance-class code
// lengths; then its items, a literal/length code each and, behind a match
// length, a distance-class code with the class's extra bits. Bits go out most
// significant first into bytes of increasing address.
//
// Matches are found through hash chains over three bytes: `Head` holds the
// latest position of every hash, `Chain` (a ring as long as the dictionary)
// the position before it of the same hash. A match is taken lazily: when the
// next position starts a longer one, this position goes out as a literal.
#include "lzh/lh5_encode.h"

#include <cstring>

#include "lzh/lh5_format.h"

namespace {

constexpr int HashBits = 15;
constexpr uint32_t HashSize = 1u << HashBits;
constexpr uint32_t WindowMask = WindowSize - 1;
// How many earlier positions of a hash are tried for the longest match, and
// for a position behind a match already this long, none: it will be taken.
constexpr int ChainDepth = 4096;
constexpr uint32_t GoodEnough = 128;
// A match of three bytes this far back costs more bits than three literals
// in the codes of real modules; it goes out as literals.
constexpr uint32_t FarForShortMatch = 2048;
// Items per block. The item count field has 16 bits; smaller blocks follow
// a module's changing contents (code, then tables, then texts) more closely,
// larger ones spend less on heads.
constexpr uint32_t BlockItems = 16384;
constexpr int CountBitsPreTree = 5;
constexpr int CountBitsLiteral = 9;
constexpr int CountBitsDistance = 4;
// The pre-tree's lengths hold, after the first three, a 2-bit count of the
// zero lengths that follow.
constexpr int PreTreeZeroRunIndex = 3;

// One item of a block: a literal/length symbol (0..509) and, for a match,
// its distance (0..8191: the match copies from distance + 1 bytes back).
struct Item {
    uint16_t symbol;
    uint16_t distance;
};

// A code of one block: its lengths and canonical codes. With fewer than two
// symbols used it goes out in the one-symbol form (count 0, then the
// symbol), and its symbols take no bits.
template <int Symbols>
struct Code {
    uint32_t frequency[Symbols];
    uint8_t length[Symbols];
    uint16_t code[Symbols];
    bool single;
    int singleSymbol;
};

// The scratch of a Huffman build over at most 510 symbols: a heap of node
// numbers, the weights and parents of up to 2 x 510 - 1 nodes.
struct TreeScratch {
    uint32_t heap[LiteralSymbols + 1];
    uint32_t weight[2 * LiteralSymbols];
    int32_t parent[2 * LiteralSymbols];
    uint16_t order[LiteralSymbols];
};

struct Encoder {
    int32_t head[HashSize];
    int32_t chain[WindowSize];
    Item items[BlockItems];
    Code<LiteralSymbols> literal;
    Code<PreTreeSymbols> preTree;
    Code<DistanceSymbols> distance;
    TreeScratch scratch;
    // The output.
    uint8_t* destination;
    uint32_t capacity;
    uint32_t written;      // whole bytes written
    uint32_t bitBuffer;    // bits not yet written, at the low end
    int bitCount;
    bool overflow;
};
static_assert(sizeof(Encoder) <= Lh5EncodeWorkSize, "the work memory holds the encoder");

// ---- bits out ----------------------------------------------------------------

// Appends the low `bits` bits of `value` (0..16 bits).
void PutBits(Encoder& e, uint32_t value, int bits)
{
    if (bits == 0) return;
    e.bitBuffer = (e.bitBuffer << bits) | (value & ((1u << bits) - 1));
    e.bitCount += bits;
    while (e.bitCount >= 8) {
        e.bitCount -= 8;
        const uint8_t byte = uint8_t(e.bitBuffer >> e.bitCount);
        if (e.written < e.capacity) {
            e.destination[e.written++] = byte;
        } else {
            e.overflow = true;
        }
    }
}

// Fills the last byte with zero bits.
void FlushBits(Encoder& e)
{
    if (e.bitCount > 0) PutBits(e, 0, 8 - e.bitCount);
}

// ---- codes -------------------------------------------------------------------

// Moves heap entry `at` down to its place; the heap orders node numbers by
// weight, the lighter first.
void SiftDown(TreeScratch& t, uint32_t count, uint32_t at)
{
    const uint32_t node = t.heap[at];
    for (;;) {
        uint32_t child = 2 * at;
        if (child > count) break;
        if (child < count && t.weight[t.heap[child + 1]] < t.weight[t.heap[child]]) ++child;
        if (t.weight[node] <= t.weight[t.heap[child]]) break;
        t.heap[at] = t.heap[child];
        at = child;
    }
    t.heap[at] = node;
}

// Huffman code lengths for the frequencies of `symbols` symbols, none longer
// than MaxCodeLength: a tree built by joining the two lightest nodes, then,
// where it is too deep, the length counts of the longest codes moved up
// until the code space is exactly full again (as LHA does), the longer
// lengths given to the rarer symbols. Needs at least two used symbols.
void BuildLengths(TreeScratch& t, const uint32_t* frequency, uint8_t* length, int symbols)
{
    uint32_t count = 0;
    for (int s = 0; s < symbols; ++s) {
        t.weight[s] = frequency[s];
        t.parent[s] = -1;
        length[s] = 0;
        if (frequency[s] != 0) t.heap[++count] = uint32_t(s);
    }
    for (uint32_t at = count / 2; at >= 1; --at) SiftDown(t, count, at);
    uint32_t next = uint32_t(symbols);
    while (count > 1) {
        const uint32_t a = t.heap[1];
        t.heap[1] = t.heap[count--];
        SiftDown(t, count, 1);
        const uint32_t b = t.heap[1];
        t.weight[next] = t.weight[a] + t.weight[b];
        t.parent[next] = -1;
        t.parent[a] = int32_t(next);
        t.parent[b] = int32_t(next);
        t.heap[1] = next++;
        SiftDown(t, count, 1);
    }
    // The depth of every used symbol, and how many lie at each depth (the
    // deeper ones counted at MaxCodeLength).
    uint32_t atLength[MaxCodeLength + 1] = {};
    int used = 0;
    for (int s = 0; s < symbols; ++s) {
        if (frequency[s] == 0) continue;
        int depth = 0;
        for (int32_t p = t.parent[s]; p != -1; p = t.parent[p]) ++depth;
        atLength[depth > MaxCodeLength ? MaxCodeLength : depth]++;
        t.order[used++] = uint16_t(s);
    }
    uint32_t space = 0;
    for (int l = 1; l <= MaxCodeLength; ++l) space += atLength[l] << (MaxCodeLength - l);
    while (space > (1u << MaxCodeLength)) {
        atLength[MaxCodeLength]--;
        for (int l = MaxCodeLength - 1; l >= 1; --l) {
            if (atLength[l] != 0) {
                atLength[l]--;
                atLength[l + 1] += 2;
                break;
            }
        }
        --space;
    }
    // The used symbols from the most frequent to the rarest (insertion
    // sort, stable: among equals the lower symbol first), then the lengths
    // from the shortest on.
    for (int i = 1; i < used; ++i) {
        const uint16_t s = t.order[i];
        int j = i;
        while (j > 0 && frequency[t.order[j - 1]] < frequency[s]) {
            t.order[j] = t.order[j - 1];
            --j;
        }
        t.order[j] = s;
    }
    int at = 0;
    for (int l = 1; l <= MaxCodeLength; ++l)
        for (uint32_t k = 0; k < atLength[l]; ++k) length[t.order[at++]] = uint8_t(l);
}

// The canonical codes of the lengths: shorter codes first, and within one
// length in symbol order, as the decoder builds its tables.
void AssignCodes(const uint8_t* length, uint16_t* code, int symbols)
{
    uint32_t atLength[MaxCodeLength + 1] = {};
    for (int s = 0; s < symbols; ++s) atLength[length[s]]++;
    uint32_t start[MaxCodeLength + 2] = {};
    for (int l = 1; l <= MaxCodeLength; ++l) start[l + 1] = (start[l] + (l == 0 ? 0 : atLength[l])) << 1;
    for (int s = 0; s < symbols; ++s) {
        code[s] = 0;
        if (length[s] != 0) code[s] = uint16_t(start[length[s]]++);
    }
}

// Makes the code of a block from its frequencies.
template <int Symbols>
void MakeCode(TreeScratch& t, Code<Symbols>& c)
{
    int used = 0;
    int last = 0;
    for (int s = 0; s < Symbols; ++s) {
        if (c.frequency[s] != 0) {
            ++used;
            last = s;
        }
    }
    c.single = used < 2;
    c.singleSymbol = last;
    if (c.single) {
        std::memset(c.length, 0, sizeof c.length);
        std::memset(c.code, 0, sizeof c.code);
        return;
    }
    BuildLengths(t, c.frequency, c.length, Symbols);
    AssignCodes(c.length, c.code, Symbols);
}

template <int Symbols>
void PutSymbol(Encoder& e, const Code<Symbols>& c, int symbol)
{
    PutBits(e, c.code[symbol], c.length[symbol]);
}

// The number of lengths that go out: up to the last used symbol.
template <int Symbols>
int SentLengths(const Code<Symbols>& c)
{
    int n = Symbols;
    while (n > 0 && c.length[n - 1] == 0) --n;
    return n;
}

// A pre-tree or distance length: 0..6 in 3 bits, else 7 and a one bit for
// each step above 7, closed by a zero bit.
void PutSmallLength(Encoder& e, int length)
{
    if (length < 7) {
        PutBits(e, uint32_t(length), 3);
        return;
    }
    PutBits(e, 7, 3);
    for (int l = 7; l < length; ++l) PutBits(e, 1, 1);
    PutBits(e, 0, 1);
}

// The lengths of the pre-tree or of the distance classes: the count, then
// each length, and for the pre-tree the zero run after its third.
template <int Symbols>
void PutSmallLengths(Encoder& e, const Code<Symbols>& c, int countBits, int zeroRunIndex)
{
    if (c.single) {
        PutBits(e, 0, countBits);
        PutBits(e, uint32_t(c.singleSymbol), countBits);
        return;
    }
    const int n = SentLengths(c);
    PutBits(e, uint32_t(n), countBits);
    int i = 0;
    while (i < n) {
        PutSmallLength(e, c.length[i++]);
        if (i == zeroRunIndex) {
            int zeros = 0;
            while (zeros < 3 && i + zeros < n && c.length[i + zeros] == 0) ++zeros;
            PutBits(e, uint32_t(zeros), 2);
            i += zeros;
        }
    }
}

// Walks the literal/length lengths as pre-tree items: a length l as symbol
// l + 2; a run of zero lengths as symbol 0 (one zero), symbol 1 with 4 bits
// (3..18 zeros) or symbol 2 with 9 bits (20..531 zeros). `Emit` takes the
// symbol and its extra bits.
template <typename Emit>
void WalkLiteralLengths(const Code<LiteralSymbols>& c, Emit emit)
{
    const int n = SentLengths(c);
    int i = 0;
    while (i < n) {
        if (c.length[i] != 0) {
            emit(c.length[i] + 2, 0u, 0);
            ++i;
            continue;
        }
        int run = 0;
        while (i + run < n && c.length[i + run] == 0) ++run;
        i += run;
        while (run > 0) {
            if (run <= 2 || run == 19) {
                emit(0, 0u, 0);
                run -= 1;
            } else if (run <= 18) {
                emit(1, uint32_t(run - 3), 4);
                run = 0;
            } else {
                const int take = run < 20 + 511 ? run : 20 + 511;
                emit(2, uint32_t(take - 20), CountBitsLiteral);
                run -= take;
            }
        }
    }
}

// The distance class of a distance: 0 for 0, else its bit width.
int DistanceClass(uint32_t distance)
{
    int k = 0;
    while (distance >> k) ++k;
    return k;
}

// Sends the `count` items gathered, with their head.
void SendBlock(Encoder& e, uint32_t count)
{
    std::memset(e.literal.frequency, 0, sizeof e.literal.frequency);
    std::memset(e.distance.frequency, 0, sizeof e.distance.frequency);
    std::memset(e.preTree.frequency, 0, sizeof e.preTree.frequency);
    for (uint32_t i = 0; i < count; ++i) {
        const Item& item = e.items[i];
        e.literal.frequency[item.symbol]++;
        if (item.symbol >= ByteSymbols) e.distance.frequency[DistanceClass(item.distance)]++;
    }
    MakeCode(e.scratch, e.literal);
    MakeCode(e.scratch, e.distance);
    if (!e.literal.single) {
        WalkLiteralLengths(e.literal, [&](int symbol, uint32_t, int) { e.preTree.frequency[symbol]++; });
    }
    MakeCode(e.scratch, e.preTree);

    PutBits(e, count, 16);
    if (e.literal.single) {
        // No pre-tree is needed: its one-symbol form, then the literal
        // code's.
        PutBits(e, 0, CountBitsPreTree);
        PutBits(e, 0, CountBitsPreTree);
        PutBits(e, 0, CountBitsLiteral);
        PutBits(e, uint32_t(e.literal.singleSymbol), CountBitsLiteral);
    } else {
        PutSmallLengths(e, e.preTree, CountBitsPreTree, PreTreeZeroRunIndex);
        PutBits(e, uint32_t(SentLengths(e.literal)), CountBitsLiteral);
        WalkLiteralLengths(e.literal, [&](int symbol, uint32_t extra, int extraBits) {
            PutSymbol(e, e.preTree, symbol);
            PutBits(e, extra, extraBits);
        });
    }
    PutSmallLengths(e, e.distance, CountBitsDistance, -1);

    for (uint32_t i = 0; i < count; ++i) {
        const Item& item = e.items[i];
        PutSymbol(e, e.literal, item.symbol);
        if (item.symbol < ByteSymbols) continue;
        const int k = DistanceClass(item.distance);
        PutSymbol(e, e.distance, k);
        if (k >= 2) PutBits(e, item.distance - (1u << (k - 1)), k - 1);
    }
}

// ---- matches -----------------------------------------------------------------

struct Match {
    uint32_t length;     // 0: none of MinMatch bytes or more
    uint32_t distance;
};

uint32_t HashAt(const uint8_t* source, uint32_t at)
{
    const uint32_t v = uint32_t(source[at]) << 16 | uint32_t(source[at + 1]) << 8 | source[at + 2];
    return (v * 2654435761u) >> (32 - HashBits);
}

// Enters position `at` into its hash chain; a position without three bytes
// behind it starts no match and is left out.
void Insert(Encoder& e, const uint8_t* source, uint32_t size, uint32_t at)
{
    if (at + MinMatch > size) return;
    const uint32_t h = HashAt(source, at);
    e.chain[at & WindowMask] = e.head[h];
    e.head[h] = int32_t(at);
}

// The longest match for position `at` among the earlier positions of its
// hash within the dictionary (the nearest of equal length); every position
// before `at` has been entered, `at` itself not.
Match FindMatch(Encoder& e, const uint8_t* source, uint32_t size, uint32_t at)
{
    Match best{0, 0};
    if (at + MinMatch > size) return best;
    const uint32_t limit = size - at < MaxMatch ? size - at : MaxMatch;
    int depth = ChainDepth;
    for (int32_t candidate = e.head[HashAt(source, at)];
         candidate >= 0 && at - uint32_t(candidate) <= WindowSize && depth-- > 0;
         candidate = e.chain[uint32_t(candidate) & WindowMask]) {
        const uint8_t* from = source + candidate;
        const uint8_t* here = source + at;
        if (best.length != 0 && from[best.length] != here[best.length]) continue;
        uint32_t length = 0;
        while (length < limit && from[length] == here[length]) ++length;
        if (length > best.length) {
            best.length = length;
            best.distance = at - uint32_t(candidate) - 1;
            if (length == limit) break;
        }
        // A chain entry never names a later position than the one before
        // it; one that does is a stale ring entry from more than a
        // dictionary back, and the walk ends there.
        if (e.chain[uint32_t(candidate) & WindowMask] >= candidate) break;
    }
    if (best.length < MinMatch || (best.length == MinMatch && best.distance >= FarForShortMatch)) best.length = 0;
    return best;
}

// Adds an item to the block, sending the block when it is full.
void AddItem(Encoder& e, uint32_t& count, uint16_t symbol, uint16_t distance)
{
    e.items[count++] = Item{symbol, distance};
    if (count == BlockItems) {
        SendBlock(e, count);
        count = 0;
    }
}

}  // namespace

Lh5EncodeStatus Lh5Encode(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t capacity,
                          void* work, uint32_t workSize, uint32_t& streamLength)
{
    streamLength = 0;
    if (workSize < Lh5EncodeWorkSize || work == nullptr) return Lh5EncodeStatus::WorkTooSmall;
    Encoder& e = *static_cast<Encoder*>(work);
    for (uint32_t h = 0; h < HashSize; ++h) e.head[h] = -1;
    for (uint32_t w = 0; w < WindowSize; ++w) e.chain[w] = -1;
    e.destination = destination;
    e.capacity = capacity;
    e.written = 0;
    e.bitBuffer = 0;
    e.bitCount = 0;
    e.overflow = false;

    // The lazy parse: a match found at `at - 1` (`pending`) goes out unless
    // the match at `at` is longer, in which case the byte at `at - 1` goes
    // out as a literal and the match at `at` waits in its turn.
    uint32_t count = 0;
    Match pending{0, 0};
    bool literalPending = false;
    uint32_t at = 0;
    while (at < sourceLength) {
        Match here{0, 0};
        if (pending.length < GoodEnough) here = FindMatch(e, source, sourceLength, at);
        if (pending.length != 0 && here.length <= pending.length) {
            // The match of at - 1 goes out; its bytes from `at` on enter
            // the chains without a search.
            AddItem(e, count, uint16_t(ByteSymbols + pending.length - MinMatch), uint16_t(pending.distance));
            const uint32_t end = at - 1 + pending.length;
            for (; at < end; ++at) Insert(e, source, sourceLength, at);
            pending = Match{0, 0};
            literalPending = false;
            continue;
        }
        if (literalPending) AddItem(e, count, source[at - 1], 0);
        pending = here;
        literalPending = true;
        Insert(e, source, sourceLength, at);
        ++at;
    }
    if (pending.length != 0) {
        AddItem(e, count, uint16_t(ByteSymbols + pending.length - MinMatch), uint16_t(pending.distance));
    } else if (literalPending) {
        AddItem(e, count, source[sourceLength - 1], 0);
    }
    if (count != 0) SendBlock(e, count);
    FlushBits(e);
    if (e.overflow) return Lh5EncodeStatus::NoRoom;
    streamLength = e.written;
    return Lh5EncodeStatus::Done;
}
