// Decoder throughput on real data: the lh5 streams of LHA archive members
// laid in real ROM dumps (a few hundred bytes to 150 KiB each), every one
// decoded as a call of its own, so that what a call costs besides its bytes
// (set-up, the code tables of every block) counts as it comes.
//
// Each round decodes all streams with the program's decoder, with
// liblhasa's lh5 decoder on the same streams, and with libdeflate and zlib
// on the same unpacked bytes deflated (raw deflate, no checksum, as lh5 has
// none) by zlib at level 6, prepared once before any timing. libdeflate
// and zlib each keep one decompressor for all calls (zlib's inflateReset
// between streams), as a caller that decodes many streams would; liblhasa
// makes a decoder per stream, as its interface asks.
//
// BM_RealStreamsPaired gives every decoder's MB/s of output and the ratios
// of the program's speed to libdeflate's and to liblhasa's, all from the
// same rounds, so that the ratios hold while the machine's speed drifts:
// over the repetition's rounds (vs_libdeflate, vs_lhasa) and the median of
// the rounds' own ratios (round_vs_libdeflate, round_vs_lhasa). A round
// takes the streams by size class (small: one chunk, below 8 KiB; medium:
// below 64 KiB; large: the rest), each class with every decoder in turn,
// and gives the class's figures too (small_MB/s, small_vs_libdeflate, ...).
// BM_RealStreamsProgram runs the program's decoder alone (for profiles).
//
// The streams are the folder that ROMPEEL_PERF_STREAMS names, or else
// ../shared/perf/streams beside the source tree; its MANIFEST lists a line
// per stream: file, unpacked size, SHA-256 of the unpacked bytes. Without
// the folder the benchmark says so and runs nothing.
#include <benchmark/benchmark.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <lha_decoder.h>
}

#include "lzh/lzh.h"
#include "support/image_builder.h"
#include "support/run_program.h"

namespace {

struct RealStream {
    std::string name;
    Bytes stream;     // the raw lh5 stream
    Bytes data;       // its unpacked bytes
    Bytes deflated;   // the same bytes, raw deflate at level 6
};

// The size classes of a round, by unpacked size: a stream of one chunk (the
// decoder's 8192 bytes), one of a few chunks, one of many.
enum SizeClass { Small, Medium, Large, SizeClasses };
constexpr const char* ClassNames[SizeClasses] = {"small", "medium", "large"};
SizeClass ClassOf(size_t size)
{
    return size < 8192 ? Small : size < 65536 ? Medium : Large;
}

struct Corpus {
    std::string folder;
    std::string problem;   // why nothing can be timed, or empty
    std::vector<RealStream> streams;
    std::vector<size_t> byClass[SizeClasses];   // indices into `streams`
    double classBytes[SizeClasses] = {};
    size_t largest = 0;
    double totalBytes = 0;
};

std::string StreamFolder()
{
    if (const char* named = std::getenv("ROMPEEL_PERF_STREAMS")) return named;
    return std::string(ROMPEEL_SOURCE_DIR) + "/../shared/perf/streams";
}

// Deflates `data` raw (window bits -15) with zlib at level 6.
Bytes Deflate(const Bytes& data)
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, uLong(data.size())));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

struct LhasaSource {
    const Bytes* stream;
    size_t position;
};

size_t ReadLhasaSource(void* buffer, size_t length, void* user)
{
    auto* source = static_cast<LhasaSource*>(user);
    const size_t left = source->stream->size() - source->position;
    const size_t n = length < left ? length : left;
    memcpy(buffer, source->stream->data() + source->position, n);
    source->position += n;
    return n;
}

size_t LhasaDecode(const Bytes& stream, uint8_t* out, size_t size)
{
    LHADecoderType* type = lha_decoder_for_name(const_cast<char*>("-lh5-"));
    LhasaSource source{&stream, 0};
    LHADecoder* decoder = lha_decoder_new(type, ReadLhasaSource, &source, size);
    size_t done = 0;
    while (done < size) {
        const size_t got = lha_decoder_read(decoder, out + done, size - done);
        if (got == 0) break;
        done += got;
    }
    lha_decoder_free(decoder);
    return done;
}

// As the program decodes an archive member's stream: into a buffer whose
// bytes behind a failure it does not use.
bool ProgramDecode(const RealStream& s, uint8_t* out)
{
    uint32_t delivered = 0;
    return LzhDecodeCounted(s.stream.data(), int32_t(s.stream.size()), uint32_t(s.stream.size()), out,
                            int32_t(s.data.size()), delivered, FailedChunk::Left);
}

bool LibdeflateDecode(libdeflate_decompressor* decompressor, const RealStream& s, uint8_t* out)
{
    return libdeflate_deflate_decompress(decompressor, s.deflated.data(), s.deflated.size(), out,
                                         s.data.size(), nullptr) == LIBDEFLATE_SUCCESS;
}

bool ZlibDecode(z_stream& z, const RealStream& s, uint8_t* out)
{
    inflateReset(&z);
    z.next_in = const_cast<Bytef*>(s.deflated.data());
    z.avail_in = uInt(s.deflated.size());
    z.next_out = out;
    z.avail_out = uInt(s.data.size());
    return inflate(&z, Z_FINISH) == Z_STREAM_END;
}

// Loads the streams and checks, once, that every decoder restores every
// stream's bytes (the program's and liblhasa's against the MANIFEST's hash).
Corpus LoadCorpus()
{
    Corpus corpus;
    corpus.folder = StreamFolder();
    std::ifstream manifest(corpus.folder + "/MANIFEST");
    if (!manifest) {
        corpus.problem = "no MANIFEST in " + corpus.folder + " (ROMPEEL_PERF_STREAMS names the folder)";
        return corpus;
    }
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        RealStream s;
        size_t size = 0;
        std::string hash;
        if (!(fields >> s.name >> size >> hash)) continue;
        s.stream = ReadFileBytes(corpus.folder + "/" + s.name);
        // The program's decode, held to the hash, is the unpacked data.
        s.data.assign(size, 0);
        if (!ProgramDecode(s, s.data.data()) || Sha256Hex(s.data) != hash) {
            corpus.problem = "the program's decoder does not restore " + s.name;
            return corpus;
        }
        Bytes check(size);
        if (LhasaDecode(s.stream, check.data(), size) != size || check != s.data) {
            corpus.problem = "liblhasa does not restore " + s.name;
            return corpus;
        }
        s.deflated = Deflate(s.data);
        corpus.largest = std::max(corpus.largest, size);
        corpus.totalBytes += double(size);
        corpus.streams.push_back(std::move(s));
    }
    if (corpus.streams.empty()) corpus.problem = "no streams listed in " + corpus.folder + "/MANIFEST";
    for (size_t i = 0; i < corpus.streams.size(); ++i) {
        const SizeClass c = ClassOf(corpus.streams[i].data.size());
        corpus.byClass[c].push_back(i);
        corpus.classBytes[c] += double(corpus.streams[i].data.size());
    }

    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    z_stream z{};
    inflateInit2(&z, -15);
    for (const RealStream& s : corpus.streams) {
        Bytes check(s.data.size());
        if (!LibdeflateDecode(decompressor, s, check.data()) || check != s.data)
            corpus.problem = "libdeflate does not restore " + s.name;
        std::fill(check.begin(), check.end(), 0);
        if (!ZlibDecode(z, s, check.data()) || check != s.data) corpus.problem = "zlib does not restore " + s.name;
    }
    inflateEnd(&z);
    libdeflate_free_decompressor(decompressor);
    return corpus;
}

const Corpus& GetCorpus()
{
    static const Corpus corpus = LoadCorpus();
    return corpus;
}

std::string Label(const Corpus& corpus)
{
    size_t packed = 0, deflated = 0;
    for (const RealStream& s : corpus.streams) {
        packed += s.stream.size();
        deflated += s.deflated.size();
    }
    std::string classes;
    for (int c = 0; c < SizeClasses; ++c)
        classes += std::string(c == 0 ? " (" : ", ") + std::to_string(corpus.byClass[c].size()) + " " +
                   ClassNames[c] + " " + std::to_string(size_t(corpus.classBytes[c]));
    return std::to_string(corpus.streams.size()) + " streams, " + std::to_string(size_t(corpus.totalBytes)) +
           " bytes out" + classes + "), lh5 " + std::to_string(packed) + ", deflate " + std::to_string(deflated);
}

// The decoders of a paired round, in the order they run.
enum Contender { Program, Lhasa, Libdeflate, Zlib, Contenders };
constexpr const char* ContenderNames[Contenders] = {"program", "lhasa", "libdeflate", "zlib"};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_RealStreamsPaired(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const Corpus& corpus = GetCorpus();
    if (!corpus.problem.empty()) {
        state.SkipWithError(corpus.problem.c_str());
        return;
    }
    Bytes out(corpus.largest);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    z_stream z{};
    inflateInit2(&z, -15);
    // Seconds per class and decoder over all rounds, and each round's ratios.
    double seconds[SizeClasses][Contenders] = {};
    std::vector<double> roundVsLibdeflate, roundVsLhasa;
    std::vector<const RealStream*> classStreams[SizeClasses];
    for (int c = 0; c < SizeClasses; ++c)
        for (size_t i : corpus.byClass[c]) classStreams[c].push_back(&corpus.streams[i]);
    bool allOk = true;
    for (auto _ : state) {
        double round[Contenders] = {};
        for (int c = 0; c < SizeClasses; ++c) {
            const std::vector<const RealStream*>& streams = classStreams[c];
            if (streams.empty()) continue;
            const auto t0 = Clock::now();
            for (const RealStream* s : streams) allOk &= ProgramDecode(*s, out.data());
            benchmark::ClobberMemory();
            const auto t1 = Clock::now();
            for (const RealStream* s : streams)
                allOk &= LhasaDecode(s->stream, out.data(), s->data.size()) == s->data.size();
            benchmark::ClobberMemory();
            const auto t2 = Clock::now();
            for (const RealStream* s : streams) allOk &= LibdeflateDecode(decompressor, *s, out.data());
            benchmark::ClobberMemory();
            const auto t3 = Clock::now();
            for (const RealStream* s : streams) allOk &= ZlibDecode(z, *s, out.data());
            benchmark::ClobberMemory();
            const auto t4 = Clock::now();
            const double taken[Contenders] = {std::chrono::duration<double>(t1 - t0).count(),
                                              std::chrono::duration<double>(t2 - t1).count(),
                                              std::chrono::duration<double>(t3 - t2).count(),
                                              std::chrono::duration<double>(t4 - t3).count()};
            for (int k = 0; k < Contenders; ++k) {
                seconds[c][k] += taken[k];
                round[k] += taken[k];
            }
        }
        roundVsLibdeflate.push_back(round[Libdeflate] / round[Program]);
        roundVsLhasa.push_back(round[Lhasa] / round[Program]);
    }
    inflateEnd(&z);
    libdeflate_free_decompressor(decompressor);
    if (!allOk) state.SkipWithError("a decoder failed on a stream");
    const double rounds = double(state.iterations());
    double total[Contenders] = {};
    for (int c = 0; c < SizeClasses; ++c) {
        if (corpus.byClass[c].empty()) continue;
        for (int k = 0; k < Contenders; ++k) total[k] += seconds[c][k];
        const std::string name = ClassNames[c];
        state.counters[name + "_MB/s"] = rounds * corpus.classBytes[c] / seconds[c][Program] / 1e6;
        state.counters[name + "_vs_libdeflate"] = seconds[c][Libdeflate] / seconds[c][Program];
        state.counters[name + "_vs_lhasa"] = seconds[c][Lhasa] / seconds[c][Program];
    }
    for (int k = 0; k < Contenders; ++k)
        state.counters[std::string(ContenderNames[k]) + "_MB/s"] = rounds * corpus.totalBytes / total[k] / 1e6;
    state.counters["vs_libdeflate"] = total[Libdeflate] / total[Program];
    state.counters["vs_lhasa"] = total[Lhasa] / total[Program];
    state.counters["round_vs_libdeflate"] = Median(roundVsLibdeflate);
    state.counters["round_vs_lhasa"] = Median(roundVsLhasa);
    state.SetLabel(Label(corpus));
}

void BM_RealStreamsProgram(benchmark::State& state)
{
    const Corpus& corpus = GetCorpus();
    if (!corpus.problem.empty()) {
        state.SkipWithError(corpus.problem.c_str());
        return;
    }
    Bytes out(corpus.largest);
    for (auto _ : state) {
        for (const RealStream& s : corpus.streams) benchmark::DoNotOptimize(ProgramDecode(s, out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(double(state.iterations()) * corpus.totalBytes));
    state.SetLabel(Label(corpus));
}

}  // namespace

BENCHMARK(BM_RealStreamsPaired)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BM_RealStreamsProgram)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Without the streams there is nothing to time: say so and succeed.
    if (!std::filesystem::exists(StreamFolder() + "/MANIFEST")) {
        std::printf("real_streams_bench: skipped: no MANIFEST in %s (ROMPEEL_PERF_STREAMS names the folder)\n",
                    StreamFolder().c_str());
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
