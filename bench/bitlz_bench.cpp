// Throughput of the decoder of the bit-oriented LZ77 on the real "04 00"
// records of lzs04.tsv (the dumps in the folder ROMPEEL_REAL_ROMS names, or
// ../shared/roms): MB/s of decoded output over all of them. Without the
// dumps it decodes a stream of the test encoder (64 KiB of code-like bytes)
// instead, and says so in its label.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lzss/bitlz.h"
#include "support/bitlz_encoder.h"
#include "support/image_builder.h"
#include "support/run_program.h"

namespace {

// The payloads of the table's records (file offset in the second column).
std::vector<Bytes> LoadPayloads()
{
    const char* named = std::getenv("ROMPEEL_REAL_ROMS");
    const std::string folder = named ? named : "../shared/roms";
    std::vector<Bytes> payloads;
    std::ifstream table(folder + "/lzs04.tsv");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string image, offset;
        if (!std::getline(fields, image, '\t') || !std::getline(fields, offset, '\t')) continue;
        const Bytes file = ReadFileBytes(folder + "/" + image);
        const size_t at = std::stoul(offset, nullptr, 16);
        if (at + 4 > file.size()) continue;
        const size_t size = file[at + 2] | size_t(file[at + 3]) << 8;
        if (at + 4 + size > file.size()) continue;
        payloads.emplace_back(file.begin() + long(at + 4), file.begin() + long(at + 4 + size));
    }
    return payloads;
}

void BM_BitLz(benchmark::State& state)
{
    std::vector<Bytes> payloads = LoadPayloads();
    if (payloads.empty()) {
        payloads.push_back(BitLzEncode(CodeLikeData(0x10000, 1)));
        state.SetLabel("a generated stream (no lzs04.tsv)");
    } else {
        state.SetLabel(std::to_string(payloads.size()) + " real records");
    }
    Bytes out(0x100000);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const Bytes& payload : payloads) {
            const BitLzResult result = BitLzDecode(payload.data(), uint32_t(payload.size()), out.data(), uint32_t(out.size()));
            benchmark::DoNotOptimize(result);
            bytes += result.written;
        }
    }
    state.SetBytesProcessed(bytes);
}

}  // namespace

BENCHMARK(BM_BitLz)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
