// The program's lh5 encoder on the compressed modules of the real chain
// dumps beside the checkout (5aa/GA-5AA.F7b of ../shared/roms, or the folder
// ROMPEEL_REAL_ROMS names, and the sbc490 BIOS of ../shared/emu): each
// module unpacked by the program's decoder, then packed again, one call per
// module. Reports MB/s of unpacked input and `ratio`, the sum of the
// encoder's stream lengths over the sum of the original streams' lengths.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lzh/lh5_encode.h"
#include "lzh/lzh.h"
#include "support/run_program.h"

namespace {

struct Module {
    Bytes unpacked;
    size_t originalStream;
};

// The compressed modules of a chain image: from the version record on its
// 2 KiB boundary along the next pointers.
void ChainModules(const Bytes& file, std::vector<Module>& modules)
{
    Bytes image(0x100000 - file.size());
    image.insert(image.end(), file.begin(), file.end());
    auto u16 = [&](uint32_t at) { return at + 1 < image.size() ? uint32_t(image[at] | image[at + 1] << 8) : 0u; };
    auto u32 = [&](uint32_t at) { return u16(at) | u16(at + 2) << 16; };
    uint32_t end = 0x100000;
    while (end > 0x800 && std::memcmp(&image[end - 22], "AMIBIOSC0", 9) != 0) end -= 0x800;
    uint32_t header = u16(end - 22 + 20) * 16 + u16(end - 22 + 18);
    for (int guard = 0; guard < 256 && header + 20 < image.size(); ++guard) {
        if (!(image[header + 7] & 0x80)) {
            const int32_t packed = int32_t(u32(header + 12));
            const int32_t size = int32_t(u32(header + 16));
            Module m{Bytes(size_t(size > 0 ? size : 0)), size_t(packed - 8)};
            if (packed > 8 && size > 0 &&
                LzhDecode(&image[header + 20], packed - 8, uint32_t(image.size() - header - 20), m.unpacked.data(), size))
                modules.push_back(std::move(m));
        }
        if (u16(header + 2) == 0xFFFF) break;
        header = u16(header + 2) * 16 + u16(header);
    }
}

std::vector<Module> RealModules()
{
    const char* roms = std::getenv("ROMPEEL_REAL_ROMS");
    const std::string shared = std::string(ROMPEEL_SOURCE_DIR) + "/../shared";
    const std::string folder = roms && *roms ? roms : shared + "/roms";
    std::vector<Module> modules;
    for (const std::string& dump : {folder + "/5aa/GA-5AA.F7b", folder + "/../emu/roms/machines/sbc490/07159589.rom"})
        if (FileExists(dump)) ChainModules(ReadFileBytes(dump), modules);
    return modules;
}

void BM_EncodeRealModules(benchmark::State& state)
{
    static const std::vector<Module> modules = RealModules();
    if (modules.empty()) {
        state.SkipWithError("no real chain dumps beside the checkout (../shared/roms, ../shared/emu)");
        return;
    }
    std::vector<uint8_t> work(Lh5EncodeWorkSize);
    Bytes stream(0x110000);
    size_t input = 0, ours = 0, original = 0;
    for (auto _ : state) {
        input = ours = original = 0;
        for (const Module& m : modules) {
            uint32_t length = 0;
            Lh5Encode(m.unpacked.data(), uint32_t(m.unpacked.size()), stream.data(), uint32_t(stream.size()),
                      work.data(), uint32_t(work.size()), length);
            benchmark::DoNotOptimize(stream.data());
            input += m.unpacked.size();
            ours += length;
            original += m.originalStream;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input));
    state.counters["modules"] = double(modules.size());
    state.counters["ratio"] = double(ours) / double(original);
}
BENCHMARK(BM_EncodeRealModules)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
