// Throughput of LzhDecode on 1 MiB of code-like, text-like and nearly
// incompressible data (bytes of output per second), and of liblhasa's lh5
// decoder on the very same streams, so that both appear in one run.
// BM_Paired decodes each stream with both decoders in turn, one after the
// other in every iteration, and gives both speeds and their ratio from the
// same iterations: on a machine whose speed drifts that ratio holds where
// two separate benchmarks run seconds apart would not.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

extern "C" {
#include <lha_decoder.h>
}

#include "lzh/lzh.h"
#include "support/image_builder.h"
#include "support/lh5_encoder.h"

namespace {

// Three inputs are built on first use and kept for the whole run, so the benchmarks that ask for
// the same kind decode the same stream. Each benchmark fetches its sample and allocates its output
// before the timing loop, decodes over the same buffer in every iteration, and compares that
// buffer with the sample's data once the loop is over. Building and checking therefore stay out of
// the measured time.
constexpr size_t DataSize = 1 << 20;

struct Sample {
    Bytes data;
    Bytes stream;
};

// `kind` must be 0, 1 or 2, as it indexes the array unchecked. The reference stays valid until the
// program ends.
const Sample& GetSample(int kind)
{
    static Sample samples[3];
    Sample& s = samples[kind];
    // Empty data marks a sample not built yet.
    if (s.data.empty()) {
        s.data = kind == 0 ? CodeLikeData(DataSize, 1) : kind == 1 ? TextLikeData(DataSize, 2)
                                                                   : RandomData(DataSize, 3);
        s.stream = Lh5Encode(s.data);
    }
    return s;
}

void SetLabel(benchmark::State& state, const Sample& s)
{
    // The order must match the kinds in GetSample, since the same argument indexes both.
    static const char* names[] = {"code-like", "text-like", "random"};
    state.SetLabel(std::string(names[state.range(0)]) + ", stream " + std::to_string(s.stream.size()) +
                   " bytes");
}

void BM_LzhDecode(benchmark::State& state)
{
    const Sample& s = GetSample(int(state.range(0)));
    Bytes out(s.data.size());
    for (auto _ : state) {
        bool ok = LzhDecode(s.stream.data(), int32_t(s.stream.size()), uint32_t(s.stream.size()),
                            out.data(), int32_t(out.size()));
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    if (out != s.data) state.SkipWithError("LzhDecode output differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.data.size()));
    SetLabel(state, s);
}

// The read cursor that liblhasa's callback advances through its `user` pointer.
struct StreamSource {
    const Bytes* stream;
    size_t position;
};

// Hands over at most what is left: with 10 bytes remaining and 4096 asked for, it gives 10, then 0
// on the next call, which signals the end of input.
size_t ReadStream(void* buffer, size_t length, void* user)
{
    auto* source = static_cast<StreamSource*>(user);
    size_t left = source->stream->size() - source->position;
    size_t n = length < left ? length : left;
    memcpy(buffer, source->stream->data() + source->position, n);
    source->position += n;
    return n;
}

size_t LhasaDecode(const Bytes& stream, Bytes& out)
{
    LHADecoderType* type = lha_decoder_for_name(const_cast<char*>("-lh5-"));
    // Must outlive the decoder, which keeps a pointer to it for its reads.
    StreamSource source{&stream, 0};
    LHADecoder* decoder = lha_decoder_new(type, ReadStream, &source, out.size());
    size_t done = 0;
    // One read may deliver less than asked, so it repeats until `out` is full; 0 means no more
    // output, and the caller gets the shorter count.
    while (done < out.size()) {
        size_t got = lha_decoder_read(decoder, out.data() + done, out.size() - done);
        if (got == 0) break;
        done += got;
    }
    lha_decoder_free(decoder);
    return done;
}

void BM_Lhasa(benchmark::State& state)
{
    const Sample& s = GetSample(int(state.range(0)));
    Bytes out(s.data.size());
    for (auto _ : state) {
        size_t done = LhasaDecode(s.stream, out);
        benchmark::DoNotOptimize(done);
        benchmark::ClobberMemory();
    }
    if (out != s.data) state.SkipWithError("lhasa output differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.data.size()));
    SetLabel(state, s);
}

void BM_Paired(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const Sample& s = GetSample(int(state.range(0)));
    Bytes ours(s.data.size()), theirs(s.data.size());
    double oursSeconds = 0, theirSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        bool ok = LzhDecode(s.stream.data(), int32_t(s.stream.size()), uint32_t(s.stream.size()),
                            ours.data(), int32_t(ours.size()));
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
        // One reading ends the first span and starts the second, so no time falls between them.
        const auto middle = Clock::now();
        size_t done = LhasaDecode(s.stream, theirs);
        benchmark::DoNotOptimize(done);
        benchmark::ClobberMemory();
        const auto end = Clock::now();
        oursSeconds += std::chrono::duration<double>(middle - start).count();
        theirSeconds += std::chrono::duration<double>(end - middle).count();
    }
    if (ours != s.data || theirs != s.data) state.SkipWithError("an output differs");
    const double bytes = double(state.iterations()) * double(s.data.size());
    // For example, 100 iterations of 1,048,576 bytes in 0.5 s give 209.7.
    state.counters["ours_MB/s"] = bytes / oursSeconds / 1e6;
    state.counters["lhasa_MB/s"] = bytes / theirSeconds / 1e6;
    // Both decoders produce equally many bytes, so the times alone suffice: 1.0 s against 0.5 s
    // gives 2, and above 1 LzhDecode is the faster.
    state.counters["ratio"] = theirSeconds / oursSeconds;
    SetLabel(state, s);
}

}  // namespace

// DenseRange includes both ends, so kinds 0, 1 and 2 each run.
BENCHMARK(BM_LzhDecode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lhasa)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paired)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
