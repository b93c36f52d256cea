// Throughput of LzhDecode on 1 MiB of code-like, text-like and nearly
// incompressible data (bytes of output per second), and of liblhasa's lh5
// decoder on the very same streams, so that both appear in one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

extern "C" {
#include <lha_decoder.h>
}

#include "lzh/lzh.h"
#include "support/image_builder.h"
#include "support/lh5_encoder.h"

namespace {

constexpr size_t DataSize = 1 << 20;

struct Sample {
    Bytes data;
    Bytes stream;
};

const Sample& GetSample(int kind)
{
    static Sample samples[3];
    Sample& s = samples[kind];
    if (s.data.empty()) {
        s.data = kind == 0 ? CodeLikeData(DataSize, 1) : kind == 1 ? TextLikeData(DataSize, 2)
                                                                   : RandomData(DataSize, 3);
        s.stream = Lh5Encode(s.data);
    }
    return s;
}

void SetLabel(benchmark::State& state, const Sample& s)
{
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

struct StreamSource {
    const Bytes* stream;
    size_t position;
};

size_t ReadStream(void* buffer, size_t length, void* user)
{
    auto* source = static_cast<StreamSource*>(user);
    size_t left = source->stream->size() - source->position;
    size_t n = length < left ? length : left;
    memcpy(buffer, source->stream->data() + source->position, n);
    source->position += n;
    return n;
}

void BM_Lhasa(benchmark::State& state)
{
    const Sample& s = GetSample(int(state.range(0)));
    Bytes out(s.data.size());
    LHADecoderType* type = lha_decoder_for_name(const_cast<char*>("-lh5-"));
    for (auto _ : state) {
        StreamSource source{&s.stream, 0};
        LHADecoder* decoder = lha_decoder_new(type, ReadStream, &source, out.size());
        size_t done = 0;
        while (done < out.size()) {
            size_t got = lha_decoder_read(decoder, out.data() + done, out.size() - done);
            if (got == 0) break;
            done += got;
        }
        lha_decoder_free(decoder);
        benchmark::DoNotOptimize(done);
        benchmark::ClobberMemory();
    }
    if (out != s.data) state.SkipWithError("lhasa output differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.data.size()));
    SetLabel(state, s);
}

}  // namespace

BENCHMARK(BM_LzhDecode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lhasa)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
