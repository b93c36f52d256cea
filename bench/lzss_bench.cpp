// Throughput of the LZSS and LZARI decoders on the real blocks of the
// 18-byte block chains and the LZSS modules of the 27-byte header chains
// (the dumps in the folder ROMPEEL_REAL_ROMS names, or ../shared/roms):
// MB/s of decoded output, one benchmark per method over all of its blocks.
// Without the dumps the benchmarks say so and skip.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lzss/lzss.h"
#include "support/image_builder.h"
#include "support/run_program.h"

namespace {

struct Block {
    Bytes payload;
    uint32_t unpacked;
    bool lzari;
};

std::vector<Block> LoadBlocks()
{
    const char* named = std::getenv("ROMPEEL_REAL_ROMS");
    const std::string folder = named ? named : "../shared/roms";
    std::vector<Block> blocks;
    std::ifstream table(folder + "/block-chain.tsv");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string image, offset;
        if (!(fields >> image >> offset)) continue;
        const bool lzari = image.rfind("d943/", 0) == 0;
        if (!lzari && image.rfind("actiontower8400/", 0) != 0) continue;
        const Bytes file = ReadFileBytes(folder + "/" + image);
        const size_t at = std::stoul(offset, nullptr, 16);
        const uint32_t unpacked = U32At(file, at + 10), packed = U32At(file, at + 14);
        const size_t start = at + 18 + (lzari ? 4 : 0);
        blocks.push_back({Bytes(file.begin() + long(start), file.begin() + long(at + 18 + packed)), unpacked, lzari});
    }
    // The LZSS modules (method 3) of the 27-byte chains: the payload behind
    // the header, its sizes at +0Fh and +13h.
    std::ifstream chain27(folder + "/chain27.tsv");
    std::getline(chain27, line);
    while (std::getline(chain27, line)) {
        std::istringstream fields(line);
        std::string image, offset, kind, index, method;
        if (!(fields >> image >> offset >> kind >> index >> method) || method != "3") continue;
        const Bytes file = ReadFileBytes(folder + "/" + image);
        const size_t at = std::stoul(offset, nullptr, 16);
        const uint32_t unpacked = U32At(file, at + 0x0F), packed = U32At(file, at + 0x13);
        blocks.push_back({Bytes(file.begin() + long(at + 0x1B), file.begin() + long(at + 0x1B + packed)), unpacked, false});
    }
    return blocks;
}

const std::vector<Block>& Blocks()
{
    static const std::vector<Block> blocks = LoadBlocks();
    return blocks;
}

void Decode(benchmark::State& state, bool lzari)
{
    std::vector<const Block*> mine;
    for (const Block& b : Blocks())
        if (b.lzari == lzari) mine.push_back(&b);
    if (mine.empty()) {
        state.SkipWithError("no block-chain dumps (set ROMPEEL_REAL_ROMS)");
        return;
    }
    Bytes out(0x100000);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const Block* b : mine) {
            const uint32_t n = lzari ? LzariDecode(b->payload.data(), uint32_t(b->payload.size()), out.data(), b->unpacked)
                                     : LzssDecode(b->payload.data(), uint32_t(b->payload.size()), out.data(), b->unpacked);
            benchmark::DoNotOptimize(n);
            bytes += n;
        }
    }
    state.SetBytesProcessed(bytes);
}

void BM_Lzss(benchmark::State& state) { Decode(state, false); }
void BM_Lzari(benchmark::State& state) { Decode(state, true); }

}  // namespace

BENCHMARK(BM_Lzss)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lzari)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
