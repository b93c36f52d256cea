// Whole runs of the built program, process start to end, on two images:
// - one-module: a 512 KiB chain image whose one module is a 1 MiB lh5
//   stream (code-like data), beside `lha x` of the same stream as a
//   one-member archive when lhasa's `lha` is on the path;
// - many-modules: a typical 128 KiB chain image of 40 small modules, some of
//   them runtime modules gathered into MIX.dec.
// Each iteration starts the program (standard output to /dev/null) and
// waits for it; the figure is wall time per run and output bytes per
// second. The image files and outputs live in a temporary directory.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
    static const std::string directory = [] {
        char pattern[] = "/tmp/rompeel-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) abort();
        std::atexit([] { std::filesystem::remove_all(WorkDirectory()); });
        return std::string(made);
    }();
    return directory;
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

}  // namespace

BENCHMARK(BM_RunOneModule)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LhaExtractOneModule)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunManyModules)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
