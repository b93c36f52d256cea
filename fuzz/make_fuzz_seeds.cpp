// Writes a seed corpus for a fuzz target into a directory:
//   make_fuzz_seeds <target> <directory>
// The seeds are built from the project's lh5 encoder, so that the fuzzer
// starts from streams that decode.
#include <cstdio>
#include <string>
#include <vector>

#include "support/bitlz_encoder.h"
#include "support/image_builder.h"
#include "support/lh5_encoder.h"
#include "support/nibble_lz_encoder.h"

namespace {

int written = 0;

void WriteSeed(const std::string& directory, const Bytes& bytes)
{
    const std::string name = directory + "/seed-" + std::to_string(written++);
    FILE* file = fopen(name.c_str(), "wb");
    if (!file) return;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

std::vector<Bytes> SampleData()
{
    std::vector<Bytes> samples;
    for (size_t size : {size_t(1), size_t(40), size_t(700), size_t(8193), size_t(20000)}) {
        samples.push_back(CodeLikeData(size, uint32_t(size)));
        samples.push_back(TextLikeData(size, uint32_t(size) + 1));
        samples.push_back(RandomData(size, uint32_t(size) + 2));
        samples.push_back(Bytes(size, 0x41));
    }
    return samples;
}

// Seeds for fuzz_decoder (both entries) or, without records, for
// fuzz_differential (whose input is the direct entry's).
void DecoderSeeds(const std::string& directory, bool withRecords)
{
    std::vector<Lh5Options> shapes(4);
    shapes[1].blockCodes = 100;
    shapes[2].singleSymbolForms = false;
    shapes[3].useMatches = false;
    for (const Bytes& data : SampleData()) {
        for (size_t s = 0; s < shapes.size(); ++s) {
            if (data.size() > 1000 && s != 0) continue;
            const Bytes stream = Lh5Encode(data, shapes[s]);
            // LzhDecode entry: packed size as the stream length.
            Bytes direct = {uint8_t(1 | 1 << 1)};
            AppendU32(direct, uint32_t(stream.size()));
            AppendU32(direct, uint32_t(data.size()));
            direct.insert(direct.end(), stream.begin(), stream.end());
            WriteSeed(directory, direct);
            if (!withRecords) {
                // The packed size with the header counted, and 3 bytes short.
                direct[0] = uint8_t(1 | 2 << 1);
                WriteSeed(directory, direct);
                direct[0] = uint8_t(1 | 3 << 1);
                direct[1] = 3;
                WriteSeed(directory, direct);
                continue;
            }
            // Record entry, both packed-size conventions.
            for (bool countsHeader : {true, false}) {
                Bytes record = {0};
                const Bytes body = MakeCompressedRecord(data, countsHeader, shapes[s]);
                record.insert(record.end(), body.begin(), body.end());
                WriteSeed(directory, record);
            }
        }
    }
}

// Seeds for fuzz_nibble_lz: the capacity (3 bytes), then a stream of the
// fixture encoder, with room for exactly its output and for a byte less.
void NibbleLzSeeds(const std::string& directory)
{
    for (const Bytes& data : {CodeLikeData(700, 1), TextLikeData(300, 2), Bytes(40, 0x41), RandomData(40, 3)}) {
        const Bytes stream = NibbleLzEncode(data);
        for (size_t room : {data.size(), data.size() - 1}) {
            Bytes seed = {uint8_t(room), uint8_t(room >> 8), uint8_t(room >> 16)};
            seed.insert(seed.end(), stream.begin(), stream.end());
            WriteSeed(directory, seed);
        }
    }
}

// Seeds for fuzz_bitlz: the capacity (the data's size), then the stream of
// the test encoder; and one hand-made stream of both copy forms.
void BitLzSeeds(const std::string& directory)
{
    auto seed = [&](uint32_t capacity, const Bytes& stream) {
        Bytes input;
        AppendU32(input, capacity);
        input.insert(input.end(), stream.begin(), stream.end());
        WriteSeed(directory, input);
    };
    for (const Bytes& data : {CodeLikeData(700, 1), TextLikeData(300, 2), RandomData(40, 3), Bytes(8193, 0x41)})
        seed(uint32_t(data.size()), BitLzEncode(data));
    seed(40, BitLzWriter().Literal('a').Literal('b').Copy(2, 9).LongCopy(11, 20).Copy(1, 4).End().Stream());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: make_fuzz_seeds <target> <directory>\n");
        return 2;
    }
    const std::string target = argv[1];
    if (target == "fuzz_decoder") DecoderSeeds(argv[2], true);
    if (target == "fuzz_differential") DecoderSeeds(argv[2], false);
    if (target == "fuzz_nibble_lz") NibbleLzSeeds(argv[2]);
    if (target == "fuzz_bitlz") BitLzSeeds(argv[2]);
    printf("%d seeds for %s\n", written, target.c_str());
    return 0;
}
