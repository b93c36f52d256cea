// Decoder throughput on real data: the lh5 streams of LHA archive members
// laid in real ROM dumps (a few hundred bytes to 128 KiB each), every one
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
// same rounds, so that the ratios hold while the machine's speed drifts.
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

struct Corpus {
    std::string folder;
    std::string problem;   // why nothing can be timed, or empty
    std::vector<RealStream> streams;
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
    return std::to_string(corpus.streams.size()) + " streams, " + std::to_string(size_t(corpus.totalBytes)) +
           " bytes out, lh5 " + std::to_string(packed) + ", deflate " + std::to_string(deflated);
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
    double programSeconds = 0, lhasaSeconds = 0, libdeflateSeconds = 0, zlibSeconds = 0;
    bool allOk = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const RealStream& s : corpus.streams) allOk &= ProgramDecode(s, out.data());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        for (const RealStream& s : corpus.streams)
            allOk &= LhasaDecode(s.stream, out.data(), s.data.size()) == s.data.size();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        for (const RealStream& s : corpus.streams) allOk &= LibdeflateDecode(decompressor, s, out.data());
        benchmark::ClobberMemory();
        const auto t3 = Clock::now();
        for (const RealStream& s : corpus.streams) allOk &= ZlibDecode(z, s, out.data());
        benchmark::ClobberMemory();
        const auto t4 = Clock::now();
        programSeconds += std::chrono::duration<double>(t1 - t0).count();
        lhasaSeconds += std::chrono::duration<double>(t2 - t1).count();
        libdeflateSeconds += std::chrono::duration<double>(t3 - t2).count();
        zlibSeconds += std::chrono::duration<double>(t4 - t3).count();
    }
    inflateEnd(&z);
    libdeflate_free_decompressor(decompressor);
    if (!allOk) state.SkipWithError("a decoder failed on a stream");
    const double bytes = double(state.iterations()) * corpus.totalBytes;
    state.counters["program_MB/s"] = bytes / programSeconds / 1e6;
    state.counters["lhasa_MB/s"] = bytes / lhasaSeconds / 1e6;
    state.counters["libdeflate_MB/s"] = bytes / libdeflateSeconds / 1e6;
    state.counters["zlib_MB/s"] = bytes / zlibSeconds / 1e6;
    state.counters["vs_libdeflate"] = libdeflateSeconds / programSeconds;
    state.counters["vs_lhasa"] = lhasaSeconds / programSeconds;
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
