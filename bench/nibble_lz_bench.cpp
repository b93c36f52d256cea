// Throughput of the nibble-command LZ77 decoder on the real records of
// nibble-lz.tsv (the dumps in the folder ROMPEEL_REAL_ROMS names, or
// ../shared/roms): MB/s of decoded output over all of them. Without the
// dumps it decodes streams of the fixture encoder instead, and says so.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lzss/nibble_lz.h"
#include "support/image_builder.h"
#include "support/nibble_lz_encoder.h"
#include "support/run_program.h"

namespace {

// A record's stream: behind its 16-bit packed size at the table's offset.
std::vector<Bytes> LoadStreams()
{
    const char* named = std::getenv("ROMPEEL_REAL_ROMS");
    const std::string folder = named ? named : "../shared/roms";
    std::vector<Bytes> streams;
    std::ifstream table(folder + "/nibble-lz.tsv");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string image, offset;
        if (!(fields >> image >> offset)) continue;
        const Bytes file = ReadFileBytes(folder + "/" + image);
        const size_t at = std::stoul(offset, nullptr, 16);
        if (at + 2 > file.size()) continue;
        const size_t packed = size_t(file[at]) | size_t(file[at + 1]) << 8;
        if (at + 2 + packed > file.size()) continue;
        streams.push_back(Bytes(file.begin() + long(at + 2), file.begin() + long(at + 2 + packed)));
    }
    return streams;
}

const std::vector<Bytes>& Streams()
{
    static const std::vector<Bytes> streams = LoadStreams();
    return streams;
}

const std::vector<Bytes>& GeneratedStreams()
{
    static const std::vector<Bytes> streams = {NibbleLzEncode(CodeLikeData(0x8000, 1)),
                                               NibbleLzEncode(TextLikeData(0x8000, 2)),
                                               NibbleLzEncode(CodeLikeData(0xB000, 3))};
    return streams;
}

void Decode(benchmark::State& state, const std::vector<Bytes>& streams)
{
    Bytes out(0x100000);
    int64_t bytes = 0;
    for (auto _ : state) {
        for (const Bytes& s : streams) {
            const NibbleLzResult r = NibbleLzDecode(s.data(), uint32_t(s.size()), out.data(), uint32_t(out.size()));
            benchmark::DoNotOptimize(r);
            benchmark::ClobberMemory();
            bytes += r.written;
        }
    }
    state.SetBytesProcessed(bytes);
}

void BM_NibbleLzReal(benchmark::State& state)
{
    if (Streams().empty()) {
        state.SkipWithError("no nibble-lz.tsv dumps (set ROMPEEL_REAL_ROMS)");
        return;
    }
    Decode(state, Streams());
}

void BM_NibbleLzGenerated(benchmark::State& state) { Decode(state, GeneratedStreams()); }

}  // namespace

BENCHMARK(BM_NibbleLzReal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NibbleLzGenerated)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
