// Whole runs of the built program, process start to end, on two images:
// - one-module: a 512 KiB chain image whose one module is a 1 MiB lh5
//   stream (code-like data), beside `lha x` of the same stream as a
//   one-member archive when lhasa's `lha` is on the path;
// - many-modules: a typical 128 KiB chain image of 40 small modules, some of
//   them runtime modules gathered into MIX.dec;
// - long-archive: a chain image whose one module is the first 1 MiB of the
//   lh5 stream of an archive made by an independent packer (LHA 2.13, one
//   member of 1,241,658 bytes of text), beside `lha x` of that archive,
//   paired: both in turn in every iteration, with their ratio per process
//   and per output byte (a process's peak memory is not seen from here: a
//   spawned child counts its parent's pages until it starts the program;
//   `/usr/bin/time -v` shows it). The archive is the
//   file ROMPEEL_PERF_LONG names, or else ../shared/perf/lh5_long.lzh beside
//   the source tree; without it (or without lha) that benchmark is skipped.
// Each iteration starts the program (standard output to /dev/null) and
// waits for it; the figure is wall time per run and output bytes per
// second. The image files and outputs live in a temporary directory.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/image_builder.h"
#include "support/lh5_encoder.h"
#include "support/lha_member.h"

extern char** environ;

namespace {

constexpr size_t BigModuleSize = 1 << 20;

std::string WorkDirectory()
{
    // The path is kept in a plain array, which outlives the exit handler
    // that removes the directory (a std::string would be destroyed first).
    static char made[] = "/tmp/rompeel-bench-XXXXXX";
    static const bool ready = [] {
        if (!mkdtemp(made)) abort();
        std::atexit([] { std::filesystem::remove_all(made); });
        return true;
    }();
    (void)ready;
    return made;
}

void WriteFile(const std::string& name, const Bytes& bytes)
{
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// The version record that hands the chain walker its first module, ending
// at the 2 KiB boundary FC000h, and the reset jump.
void PutVersionRecord(ImageBuilder& image, uint16_t firstSegment, uint16_t firstOffset)
{
    image.PutText(0xFBFEA, "AMIBIOSC0627");
    image.PutU16(0xFBFEA + 18, firstOffset);
    image.PutU16(0xFBFEA + 20, firstSegment);
    image.Put(0xFFFF0, {0xEA, 0x5B, 0xE0, 0x00, 0xF0});
}

struct Images {
    std::string oneModule;
    std::string oneModuleArchive;
    std::string manyModules;
    size_t manyModulesOutput = 0;
};

const Images& GetImages()
{
    static const Images images = [] {
        Images made;
        const std::string dir = WorkDirectory();
        // One 1 MiB module, its chain header at 80000h.
        const Bytes data = CodeLikeData(BigModuleSize, 31);
        const Bytes stream = Lh5Encode(data);
        ImageBuilder big(0x80000);
        Bytes module = ChainHeader(0xFFFF, 0, 0xFFFF, 0x00, 0x00, 0, 0);
        const Bytes record = MakeCompressedRecord(data, true);
        module.insert(module.end(), record.begin(), record.end());
        big.Put(0x80000, module);
        PutVersionRecord(big, 0x8000, 0);
        made.oneModule = dir + "/one-module.rom";
        WriteFile(made.oneModule, big.bytes);

        LhaMemberFields member;
        member.name = BytesOf("module.bin");
        member.data = data;
        member.stream = stream;
        Bytes archive = MakeLhaMember(member).bytes;
        archive.push_back(0);   // the end of the archive
        made.oneModuleArchive = dir + "/one-module.lzh";
        WriteFile(made.oneModuleArchive, archive);

        // 40 modules of 1 to 3 KiB from E0000h, every fourth a runtime
        // module for segment F000h.
        ImageBuilder chain(0x20000);
        uint32_t place = 0xE0000;
        for (int i = 0; i < 40; ++i) {
            const size_t size = 1024 + size_t(i % 5) * 512;
            const Bytes body = MakeCompressedRecord(
                i % 2 ? TextLikeData(size, uint32_t(i)) : CodeLikeData(size, uint32_t(i)), true);
            const uint32_t next = (place + 12 + uint32_t(body.size()) + 15) & ~15u;
            const bool last = i == 39;
            const bool runtime = i % 4 == 0;
            Bytes header = ChainHeader(last ? 0xFFFF : 0xE000, last ? 0 : uint16_t(next - 0xE0000),
                                       uint16_t(body.size()), runtime ? 0x02 : 0x04, 0x00,
                                       runtime ? 0xF000 : 0, runtime ? uint16_t(i * 0x400) : 0);
            header.insert(header.end(), body.begin(), body.end());
            chain.Put(place, header);
            made.manyModulesOutput += size;
            place = next;
        }
        PutVersionRecord(chain, 0xE000, 0);
        made.manyModules = dir + "/many-modules.rom";
        WriteFile(made.manyModules, chain.bytes);
        return made;
    }();
    return images;
}

// Starts a program in `directory` with standard output and error to
// /dev/null and waits for it; false when it cannot be started or fails.
bool RunProcess(const std::vector<std::string>& arguments, const std::string& directory)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(directory);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    std::filesystem::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void RunWhole(benchmark::State& state, const std::vector<std::string>& arguments, size_t outputBytes)
{
    const std::string out = WorkDirectory() + "/out";
    std::filesystem::create_directories(out);
    for (auto _ : state) {
        if (!RunProcess(arguments, out)) {
            state.SkipWithError("the run failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(outputBytes));
}

void BM_RunOneModule(benchmark::State& state)
{
    RunWhole(state, {ROMPEEL_BINARY, GetImages().oneModule, "."}, BigModuleSize);
}

void BM_LhaExtractOneModule(benchmark::State& state)
{
    if (std::system("command -v lha >/dev/null 2>&1") != 0) {
        state.SkipWithError("lha (lhasa) is not installed");
        return;
    }
    RunWhole(state, {"lha", "xf", GetImages().oneModuleArchive}, BigModuleSize);
}

void BM_RunManyModules(benchmark::State& state)
{
    RunWhole(state, {ROMPEEL_BINARY, GetImages().manyModules, "."}, GetImages().manyModulesOutput);
}

// ---- the long archive of an independent packer ----------------------------

constexpr size_t LongModuleSize = 1 << 20;

std::string LongArchivePath()
{
    if (const char* named = std::getenv("ROMPEEL_PERF_LONG")) return named;
    return std::string(ROMPEEL_SOURCE_DIR) + "/../shared/perf/lh5_long.lzh";
}

// The lh5 data of the first member of a level 0 or level 1 archive: the
// header (its size byte + 2), then for level 1 the extended headers, each
// ending in the size of the next and counted in the packed size.
Bytes FirstMemberStream(const Bytes& archive, size_t& originalSize)
{
    if (archive.size() < 24) return {};
    size_t at = size_t(archive[0]) + 2;
    uint32_t packed = U32At(archive, 7);
    originalSize = U32At(archive, 11);
    if (archive[20] == 1) {
        uint32_t next = uint32_t(archive[at - 2]) | uint32_t(archive[at - 1]) << 8;
        while (next != 0 && at + next <= archive.size() && next <= packed) {
            packed -= next;
            at += next;
            next = uint32_t(archive[at - 2]) | uint32_t(archive[at - 1]) << 8;
        }
    }
    if (at + packed > archive.size()) return {};
    return Bytes(archive.begin() + long(at), archive.begin() + long(at + packed));
}

struct LongRun {
    std::string problem;       // why the pair cannot run, or empty
    std::string image;         // the chain image of the first 1 MiB
    std::string archive;
    size_t lhaOutput = 0;      // the member's original size
};

// Builds the image and checks once that the program's module is the first
// 1 MiB of what `lha x` gives.
const LongRun& GetLongRun()
{
    static const LongRun run = [] {
        LongRun made;
        made.archive = LongArchivePath();
        if (!std::filesystem::exists(made.archive)) {
            made.problem = "no " + made.archive + " (ROMPEEL_PERF_LONG names the archive)";
            return made;
        }
        if (std::system("command -v lha >/dev/null 2>&1") != 0) {
            made.problem = "lha (lhasa) is not installed";
            return made;
        }
        const Bytes stream = FirstMemberStream(ReadFileBytes(made.archive), made.lhaOutput);
        if (stream.empty() || made.lhaOutput < LongModuleSize) {
            made.problem = made.archive + " holds no lh5 member of 1 MiB or more";
            return made;
        }
        // The record: packed size (counting its 8 header bytes), unpacked
        // size, the stream; behind a chain header at 80000h of a 512 KiB
        // image.
        Bytes record;
        AppendU32(record, uint32_t(stream.size() + 8));
        AppendU32(record, uint32_t(LongModuleSize));
        record.insert(record.end(), stream.begin(), stream.end());
        Bytes module = ChainHeader(0xFFFF, 0, 0xFFFF, 0x00, 0x00, 0, 0);
        module.insert(module.end(), record.begin(), record.end());
        ImageBuilder image(0x80000);
        image.Put(0x80000, module);
        PutVersionRecord(image, 0x8000, 0);
        made.image = WorkDirectory() + "/long-archive.rom";
        WriteFile(made.image, image.bytes);

        const std::string ours = WorkDirectory() + "/long-ours", theirs = WorkDirectory() + "/long-lha";
        std::filesystem::create_directories(ours);
        std::filesystem::create_directories(theirs);
        if (!RunProcess({ROMPEEL_BINARY, made.image, "."}, ours) || !RunProcess({"lha", "xf", made.archive}, theirs)) {
            made.problem = "a first run failed";
            return made;
        }
        Bytes module0, member;
        for (const auto& entry : std::filesystem::directory_iterator(ours))
            if (entry.file_size() == LongModuleSize) module0 = ReadFileBytes(entry.path());
        for (const auto& entry : std::filesystem::directory_iterator(theirs)) member = ReadFileBytes(entry.path());
        if (member.size() != made.lhaOutput || module0.empty() ||
            !std::equal(module0.begin(), module0.end(), member.begin()))
            made.problem = "the program's module is not the first 1 MiB of lha's output";
        return made;
    }();
    return run;
}

void BM_PairedLongArchive(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const LongRun& run = GetLongRun();
    if (!run.problem.empty()) {
        state.SkipWithError(run.problem.c_str());
        return;
    }
    const std::string ours = WorkDirectory() + "/long-ours", theirs = WorkDirectory() + "/long-lha";
    double oursSeconds = 0, theirSeconds = 0;
    for (auto _ : state) {
        // Each run writes its files anew (the program leaves a file alone
        // that already holds the module's bytes).
        state.PauseTiming();
        std::filesystem::remove_all(ours);
        std::filesystem::remove_all(theirs);
        std::filesystem::create_directories(ours);
        std::filesystem::create_directories(theirs);
        state.ResumeTiming();
        const auto start = Clock::now();
        const bool oursOk = RunProcess({ROMPEEL_BINARY, run.image, "."}, ours);
        const auto middle = Clock::now();
        const bool theirsOk = RunProcess({"lha", "xf", run.archive}, theirs);
        const auto end = Clock::now();
        if (!oursOk || !theirsOk) {
            state.SkipWithError("a run failed");
            return;
        }
        oursSeconds += std::chrono::duration<double>(middle - start).count();
        theirSeconds += std::chrono::duration<double>(end - middle).count();
    }
    const double runs = double(state.iterations());
    state.counters["rompeel_ms"] = oursSeconds / runs * 1e3;
    state.counters["lha_ms"] = theirSeconds / runs * 1e3;
    state.counters["per_process"] = oursSeconds / theirSeconds;
    state.counters["per_byte"] = (oursSeconds / double(LongModuleSize)) / (theirSeconds / double(run.lhaOutput));
    state.SetLabel("rompeel 1 MiB, lha " + std::to_string(run.lhaOutput) + " bytes");
}

}  // namespace

BENCHMARK(BM_PairedLongArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_RunOneModule)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LhaExtractOneModule)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunManyModules)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
