// The test suite's lh5 encoder: greedy LZSS with hash chains over the 8 KiB
// dictionary, then one block per `blockCodes` items, each with static
// Huffman codes (lengths limited to 16) for literals/lengths and distance
// classes, and a pre-tree that codes the literal/length code lengths.
#include "support/lh5_encoder.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <utility>

namespace {

// Turns bytes into an lh5 bit stream in two stages that can also be used apart: Lh5Tokenize finds
// literals and matches, and Lh5WriteBlock counts their symbols, derives the codes from the counts
// and writes the block head and then the items. The blocks of a stream share one bit writer, so a
// block starts at the very bit where the one before it ended, with no alignment to a byte.
// Lh5Expand goes from tokens straight back to bytes without the bit stream, which shows what a
// hand-made token list stands for.
constexpr int LiteralSymbols = 510;   // 256 bytes and match lengths 3..256
// Symbols 0 to 2 stand for runs of zero lengths, 3 to 18 for the code lengths 1 to 16.
constexpr int PreTreeSymbols = 19;
// One class per bit width from 0 to 13, as the largest distance, 8191, has 13 bits.
constexpr int DistanceSymbols = 14;
constexpr int MaxCodeLength = 16;
constexpr int WindowSize = 8192;
constexpr int MinMatch = 3;
constexpr int MaxMatch = 256;

// Huffman code lengths for `freq`, none longer than `limit`. Symbols of
// frequency 0 get length 0. With fewer than two used symbols the caller
// decides (single-symbol form or a padded code).
std::vector<uint8_t> HuffmanLengths(std::vector<uint32_t> freq, int limit)
{
    const int n = int(freq.size());
    std::vector<uint8_t> lengths(n, 0);
    // Each round builds a whole tree. If it is too deep, the frequencies are halved and the next
    // round starts over. Halving evens out the weights, so the tree gets flatter, and the floor of
    // 1 keeps a used symbol from dropping to 0 and losing its code.
    for (;;) {
        using Item = std::pair<uint64_t, int>;  // weight, node
        // The smallest weight comes out first; equal weights are ordered by node number, so the
        // same input gives the same lengths every time.
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
        // Leaves are nodes 0 to n - 1 and merged nodes follow from n on. At most n - 1 merges
        // happen, so 2 * n entries are enough; -1 marks the root.
        std::vector<int> parent(2 * n, -1);
        int nodes = n;
        for (int s = 0; s < n; ++s)
            if (freq[s] != 0) heap.push({freq[s], s});
        if (heap.size() < 2) {
            if (!heap.empty()) lengths[heap.top().second] = 1;
            return lengths;
        }
        while (heap.size() > 1) {
            Item a = heap.top(); heap.pop();
            Item b = heap.top(); heap.pop();
            int node = nodes++;
            parent[a.second] = node;
            parent[b.second] = node;
            heap.push({a.first + b.first, node});
        }
        int longest = 0;
        for (int s = 0; s < n; ++s) {
            if (freq[s] == 0) { lengths[s] = 0; continue; }
            int depth = 0;
            for (int p = s; parent[p] != -1; p = parent[p]) ++depth;
            // The cap only makes the depth fit a byte; the limit is checked against the uncapped
            // depth in `longest`.
            lengths[s] = uint8_t(std::min(depth, 255));
            longest = std::max(longest, depth);
        }
        if (longest <= limit) return lengths;
        for (auto& f : freq)
            if (f != 0) f = std::max<uint32_t>(1, f / 2);
    }
}

// Canonical codes: by length, then by symbol.
std::vector<uint16_t> CanonicalCodes(const std::vector<uint8_t>& lengths)
{
    uint32_t count[MaxCodeLength + 2] = {};
    for (uint8_t l : lengths) count[l]++;
    count[0] = 0;
    uint32_t start[MaxCodeLength + 2] = {};
    uint32_t code = 0;
    for (int l = 1; l <= MaxCodeLength; ++l) {
        start[l] = code;
        // Codes are counted left-aligned in 16 bits. Lengths 1, 2, 2 start at 0 and 8000h and give
        // the codes 0, 10 and 11 in binary; the sum then reaches 10000h, which needs more than 16
        // bits.
        code += count[l] << (MaxCodeLength - l);
    }
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s) {
        int l = lengths[s];
        if (l == 0) continue;
        codes[s] = uint16_t(start[l] >> (MaxCodeLength - l));
        start[l] += 1u << (MaxCodeLength - l);
    }
    return codes;
}

// A code for one block: lengths, codes, and whether it goes out in the
// single-symbol form.
struct BlockCode {
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;
    bool single = false;
    int singleSymbol = 0;
};

BlockCode MakeCode(const std::vector<uint32_t>& freq, const Lh5Options& options)
{
    BlockCode code;
    int used = 0, last = 0;
    for (size_t s = 0; s < freq.size(); ++s)
        if (freq[s] != 0) { ++used; last = int(s); }
    // This also takes a code with no used symbol, such as the distances of a block without
    // matches; `last` is then still 0 and symbol 0 is named.
    if (used <= 1 && options.singleSymbolForms) {
        code.single = true;
        code.singleSymbol = last;
        code.lengths.assign(freq.size(), 0);
        code.codes.assign(freq.size(), 0);
        return code;
    }
    std::vector<uint32_t> f = freq;
    if (used <= 1) {
        // A code needs two symbols to be complete: pad with a neighbour.
        f[last] = std::max<uint32_t>(f[last], 1);
        // With only symbol 5 in use, symbol 0 is added and both get one-bit codes, 0 for symbol 0
        // and 1 for symbol 5.
        f[last == 0 ? 1 : 0] = 1;
    }
    code.lengths = HuffmanLengths(f, MaxCodeLength);
    code.codes = CanonicalCodes(code.lengths);
    return code;
}

void PutSymbol(Lh5BitWriter& w, const BlockCode& code, int symbol)
{
    // The block head has already named the only symbol, so its uses take no bits.
    if (code.single) return;
    w.Put(code.codes[symbol], code.lengths[symbol]);
}

// A length in the small-length form: 0..6 in 3 bits, else 7, a run of
// (length - 7) one bits and a closing zero bit.
void PutSmallLength(Lh5BitWriter& w, int length)
{
    if (length < 7) {
        w.Put(uint32_t(length), 3);
        return;
    }
    w.Put(7, 3);
    for (int i = 7; i < length; ++i) w.Put(1, 1);
    w.Put(0, 1);
}

// The index after the last nonzero length. It must not be 0 for a code sent in the normal form,
// since a count of 0 announces the single-symbol form; MakeCode ensures this by giving such a code
// two symbols at least.
int UsedCount(const std::vector<uint8_t>& lengths)
{
    int n = int(lengths.size());
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

// Pre-tree and distance lengths: count field, lengths, and for the
// pre-tree a 2-bit zero run after the third length.
void PutAuxLengths(Lh5BitWriter& w, const BlockCode& code, int countBits, int zeroRunIndex)
{
    if (code.single) {
        w.Put(0, countBits);
        w.Put(uint32_t(code.singleSymbol), countBits);
        return;
    }
    int n = UsedCount(code.lengths);
    w.Put(uint32_t(n), countBits);
    int i = 0;
    while (i < n) {
        PutSmallLength(w, code.lengths[i]);
        ++i;
        // Lengths 0, 0, 0, 0, 0, 4 send three zeros, then a run of 2, then the 4. The run field is
        // written even when it is 0, but not when fewer than three lengths are sent. The distance
        // code passes -1, which `i` never equals.
        if (i == zeroRunIndex) {
            int z = 0;
            while (z < 3 && i + z < n && code.lengths[i + z] == 0) ++z;
            w.Put(uint32_t(z), 2);
            i += z;
        }
    }
}

// The literal/length lengths as pre-tree items: symbol, extra bits, width.
struct PreItem {
    int symbol;
    uint32_t extra;
    int extraBits;
};

std::vector<PreItem> PreTreeItems(const std::vector<uint8_t>& lengths)
{
    std::vector<PreItem> items;
    int n = UsedCount(lengths);
    int i = 0;
    while (i < n) {
        if (lengths[i] != 0) {
            // Moved up by 2 because symbols 0 to 2 are taken by the zero runs.
            items.push_back({lengths[i] + 2, 0, 0});
            ++i;
            continue;
        }
        int run = 0;
        while (i + run < n && lengths[i + run] == 0) ++run;
        i += run;
        while (run > 0) {
            if (run <= 2) {
                items.push_back({0, 0, 0});
                run -= 1;
            } else if (run <= 18) {
                items.push_back({1, uint32_t(run - 3), 4});
                run = 0;
            } else if (run == 19) {
                // A run of 19 fits neither long form, as symbol 1 ends at 18 and symbol 2 begins
                // at 20. One single zero goes out and the next pass sends the other 18.
                items.push_back({0, 0, 0});
                run -= 1;
            } else {
                int take = std::min(run, 20 + 511);
                items.push_back({2, uint32_t(take - 20), 9});
                run -= take;
            }
        }
    }
    return items;
}

// Distance 5 falls in class 3 and 8191 in class 13. A distance of 8192 or more would give a class
// beyond the frequency table of Lh5WriteBlock.
int DistanceClass(int distance)
{
    int k = 0;
    while (distance >> k) ++k;
    return k;   // 0 for 0; else the bit width of the value
}

}  // namespace

void Lh5BitWriter::Put(uint32_t value, int bits)
{
    for (int i = bits - 1; i >= 0; --i) {
        // A fresh zero byte is opened only when a bit is about to go in, so a width of 0 adds
        // nothing. Put(5, 3) on an empty writer leaves A0h.
        if ((bitCount_ & 7) == 0) bytes_.push_back(0);
        if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (bitCount_ & 7));
        ++bitCount_;
    }
}

std::vector<uint8_t> Lh5BitWriter::Bytes() const { return bytes_; }

std::vector<Lh5Token> Lh5Tokenize(const std::vector<uint8_t>& data, const Lh5Options& options)
{
    std::vector<Lh5Token> items;
    const int size = int(data.size());
    items.reserve(data.size() / 2 + 16);
    if (!options.useMatches) {
        for (uint8_t b : data) items.push_back(Lh5Literal(b));
        return items;
    }
    constexpr int HashBits = 15;
    // Bounds the time spent on repetitive data; a longer match further down the chain may be
    // missed.
    constexpr int MaxChain = 96;
    // `head` gives the newest position for a hash and `previous` leads from each position to the
    // next older one, with -1 as the end.
    std::vector<int32_t> head(1 << HashBits, -1);
    std::vector<int32_t> previous(data.size(), -1);
    auto hash = [&](int p) {
        // Reads three bytes, so both users first check that MinMatch bytes are left at the
        // position.
        uint32_t v = uint32_t(data[p]) << 16 | uint32_t(data[p + 1]) << 8 | data[p + 2];
        return (v * 2654435761u) >> (32 - HashBits);
    };
    auto insert = [&](int p) {
        if (p + MinMatch > size) return;
        uint32_t h = hash(p);
        previous[p] = head[h];
        head[h] = p;
    };
    int pos = 0;
    while (pos < size) {
        int bestLength = 0, bestDistance = 0;
        if (pos + MinMatch <= size) {
            int limit = std::min(MaxMatch, size - pos);
            int chain = MaxChain;
            // Positions only get older along the chain, so the first one outside the window ends
            // the search. `pos` itself is inserted after the search, so a candidate always lies
            // before it.
            for (int c = head[hash(pos)]; c >= 0 && pos - c <= WindowSize && chain-- > 0;
                 c = previous[c]) {
                // A candidate that differs at this byte cannot beat the best match so far. The
                // index stays inside the data because the search stops once the best length
                // reaches `limit`.
                if (data[c + bestLength] != data[pos + bestLength]) continue;
                // The comparison may run past `pos`, giving a match that overlaps itself: seven
                // equal bytes become one literal and a match of length 6 at distance 0.
                int l = 0;
                while (l < limit && data[c + l] == data[pos + l]) ++l;
                // Of equally long matches the first found stays, which is the nearest.
                if (l > bestLength) {
                    bestLength = l;
                    bestDistance = pos - c - 1;
                    if (l == limit) break;
                }
            }
        }
        if (bestLength >= MinMatch) {
            items.push_back(Lh5Match(uint16_t(bestLength), uint16_t(bestDistance)));
            // Positions inside the match are entered too, so that later matches can start there.
            for (int i = 0; i < bestLength; ++i) insert(pos + i);
            pos += bestLength;
        } else {
            items.push_back(Lh5Literal(data[pos]));
            insert(pos);
            ++pos;
        }
    }
    return items;
}

void Lh5WriteBlock(Lh5BitWriter& w, const std::vector<Lh5Token>& items, const Lh5Options& options)
{
    std::vector<uint32_t> literalFreq(LiteralSymbols, 0), distanceFreq(DistanceSymbols, 0);
    for (const Lh5Token& t : items) {
        if (t.length == 0) {
            literalFreq[t.literal]++;
        } else {
            // Lengths 3 to 256 become symbols 256 to 509, right after the literals.
            literalFreq[t.length + 253]++;
            distanceFreq[DistanceClass(t.distance)]++;
        }
    }
    BlockCode literal = MakeCode(literalFreq, options);
    BlockCode distance = MakeCode(distanceFreq, options);

    std::vector<PreItem> preItems;
    std::vector<uint32_t> preFreq(PreTreeSymbols, 0);
    if (!literal.single) {
        preItems = PreTreeItems(literal.lengths);
        for (const PreItem& p : preItems) preFreq[p.symbol]++;
    }
    // The codes are built in the reverse of the order they are sent: the pre-tree depends on the
    // literal lengths, yet stands before them. When the literal code is single, no items exist and
    // this code becomes single as well.
    BlockCode pre = MakeCode(preFreq, options);

    // A full block of 65536 items shows as 0 in the 16-bit field.
    w.Put(uint32_t(items.size() & 0xFFFF), 16);
    PutAuxLengths(w, pre, 5, 3);
    if (literal.single) {
        w.Put(0, 9);
        w.Put(uint32_t(literal.singleSymbol), 9);
    } else {
        w.Put(uint32_t(UsedCount(literal.lengths)), 9);
        for (const PreItem& p : preItems) {
            PutSymbol(w, pre, p.symbol);
            w.Put(p.extra, p.extraBits);
        }
    }
    PutAuxLengths(w, distance, 4, -1);

    for (const Lh5Token& t : items) {
        if (t.length == 0) {
            PutSymbol(w, literal, t.literal);
            continue;
        }
        PutSymbol(w, literal, t.length + 253);
        int k = DistanceClass(t.distance);
        PutSymbol(w, distance, k);
        // The class already implies the top bit. Distance 5 in class 3 sends 5 - 4 = 1 in two
        // bits, while classes 0 and 1 hold one distance each and need none.
        if (k >= 2) w.Put(uint32_t(t.distance) - (1u << (k - 1)), k - 1);
    }
}

std::vector<uint8_t> Lh5EncodeBlocks(const std::vector<std::vector<Lh5Token>>& blocks,
                                     const Lh5Options& options)
{
    Lh5BitWriter w;
    for (const auto& block : blocks) Lh5WriteBlock(w, block, options);
    return w.Bytes();
}

std::vector<uint8_t> Lh5Encode(const std::vector<uint8_t>& data, const Lh5Options& options)
{
    std::vector<Lh5Token> items = Lh5Tokenize(data, options);
    // A value of 0 would keep the loop below from advancing, and more than 65536 items would not
    // fit the count field.
    size_t perBlock = std::clamp<size_t>(options.blockCodes, 1, 65536);
    Lh5BitWriter w;
    std::vector<Lh5Token> block;
    for (size_t i = 0; i < items.size(); i += perBlock) {
        block.assign(items.begin() + long(i),
                     items.begin() + long(std::min(items.size(), i + perBlock)));
        Lh5WriteBlock(w, block, options);
    }
    return w.Bytes();
}

std::vector<uint8_t> MakeCompressedRecord(const std::vector<uint8_t>& data, bool sizeCountsHeader,
                                          const Lh5Options& options)
{
    std::vector<uint8_t> stream = Lh5Encode(data, options);
    // A stream of 100 bytes is shown as 108 when the two size fields count.
    uint32_t packed = uint32_t(stream.size()) + (sizeCountsHeader ? 8u : 0u);
    uint32_t unpacked = uint32_t(data.size());
    std::vector<uint8_t> record;
    record.reserve(8 + stream.size());
    for (uint32_t value : {packed, unpacked})
        for (int i = 0; i < 4; ++i) record.push_back(uint8_t(value >> (8 * i)));
    record.insert(record.end(), stream.begin(), stream.end());
    return record;
}

std::vector<uint8_t> Lh5Expand(const std::vector<Lh5Token>& items)
{
    std::vector<uint8_t> out;
    for (const Lh5Token& t : items) {
        if (t.length == 0) {
            out.push_back(t.literal);
            continue;
        }
        for (int i = 0; i < t.length; ++i) {
            // Copying byte by byte lets a match read bytes it has just written itself.
            long from = long(out.size()) - long(t.distance) - 1;
            out.push_back(from >= 0 ? out[size_t(from)] : 0);
        }
    }
    return out;
}

std::vector<std::vector<Lh5Token>> Lh5LhaBlocks(const std::vector<Lh5Token>& items)
{
    std::vector<std::vector<Lh5Token>> blocks(1);
    uint32_t filled = 0;
    for (const Lh5Token& item : items) {
        if (blocks.back().size() % 8 == 0) {
            // A group takes at most 1 + 8 * 3 = 25 bytes, so one begun at 16359 or less ends
            // within 16384.
            if (filled >= 16360) {
                blocks.emplace_back();
                filled = 0;
            }
            filled += 1;   // the group's flag byte
        }
        filled += item.length ? 3 : 1;
        blocks.back().push_back(item);
    }
    return blocks;
}

std::vector<uint8_t> Lh5EncodeLikeLha(const std::vector<uint8_t>& data)
{
    return Lh5EncodeBlocks(Lh5LhaBlocks(Lh5Tokenize(data)));
}
