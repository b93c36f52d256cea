// Module files when the run is cut off or its target changes under it: a
// run killed while it writes, two runs at once into one directory, and the
// target directory swapped for a link in the middle of a run. Every name
// must hold an old file or a complete new one, and nothing may land
// outside the directory the run began with.
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "e2e_harness.h"
#include "runtime/runtime_posix.h"

using namespace e2e;

namespace {

// An image of `blocks` option ROMs of `units` x 512 bytes each, ending at
// FFFFFh: the last-resort scan writes each block as it is, under its
// address name, in order. `seed` varies their bytes.
struct OptionRomImage {
    Bytes image;
    std::map<std::string, Bytes> modules;
};

OptionRomImage LargeOptionRoms(int blocks, uint8_t units, uint32_t seed)
{
    const uint32_t size = uint32_t(units) * 512;
    const uint32_t first = 0x100000 - uint32_t(blocks) * size;
    OptionRomImage rom;
    for (int i = 0; i < blocks; ++i) {
        Bytes block = RandomData(size, seed * 100 + uint32_t(i));
        block[0] = 0x55;
        block[1] = 0xAA;
        block[2] = units;
        rom.modules[Hex(first + uint32_t(i) * size, 8) + ".dec"] = block;
        rom.image.insert(rom.image.end(), block.begin(), block.end());
    }
    return rom;
}

bool IsTemporaryName(const std::string& name)
{
    return name.size() == 12 && name.rfind(".rp", 0) == 0 && name.substr(8) == ".tmp";
}

// Every entry of `directory`: a module name holding one of the `allowed`
// contents, or (when `temporariesAllowed`) a temporary file a killed run
// left behind.
void ExpectEveryNameWhole(const std::string& directory, const std::vector<std::map<std::string, Bytes>>& allowed,
                          bool temporariesAllowed)
{
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (IsTemporaryName(name)) {
            EXPECT_TRUE(temporariesAllowed) << name;
            continue;
        }
        const Bytes bytes = ReadFileBytes(entry.path().string());
        bool whole = false;
        for (const auto& set : allowed) {
            auto found = set.find(name);
            whole = whole || (found != set.end() && found->second == bytes);
        }
        EXPECT_TRUE(whole) << name << " holds " << bytes.size() << " bytes of neither file";
    }
}

}  // namespace

// Killed at a moment anywhere in its run, the program leaves every module
// name with the file of the run before or the complete new one.
TEST(ModuleFiles, RunKilledWhileItWritesLeavesOldOrWholeFiles)
{
    if (TestsOtherProgram()) GTEST_SKIP() << "a signal sent to the POSIX program";
    TempDir dir;
    const OptionRomImage rom = LargeOptionRoms(15, 0x80, 1);
    WriteFileBytes(dir / "bios.rom", rom.image);
    std::map<std::string, Bytes> old;
    for (const auto& [name, bytes] : rom.modules) old[name] = Bytes(0x12000, 'o');

    int killed = 0;
    for (int round = 0; round < 40; ++round) {
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directory(dir / "out");
        for (const auto& [name, bytes] : old) WriteFileBytes(dir / ("out/" + name), bytes);
        RunOptions options;
        options.workingDirectory = dir.path();
        const useconds_t delay = useconds_t(round) * 250;
        // A helper process kills the program after the delay; it lets go of
        // the standard streams so that the run's end is seen.
        options.beforeExec = [delay] {
            const pid_t program = getpid();
            if (fork() == 0) {
                for (int fd = 0; fd <= 2; ++fd) close(fd);
                usleep(delay);
                kill(program, SIGKILL);
                _exit(0);
            }
        };
        const ProgramRun run = RunRompeel({"bios.rom", "out"}, options);
        if (run.exitCode == 128 + SIGKILL) ++killed;
        SCOPED_TRACE("killed after " + std::to_string(delay) + " us");
        ExpectEveryNameWhole(dir / "out", {old, rom.modules}, true);
        EXPECT_EQ(ListFiles(dir / "out").size() >= rom.modules.size(), true);
    }
    EXPECT_GT(killed, 0) << "no run was killed before its end";
}

// Two runs at once into one directory, of two images whose modules share
// their names (the second one's modules are twice as long, and every other
// name of the first is one of the second's): each file ends up as one run's
// module, never a mix.
TEST(ModuleFiles, TwoRunsAtOnceLeaveEachFileAsOneRunWroteIt)
{
    if (TestsOtherProgram()) GTEST_SKIP() << "timing of two POSIX processes";
    TempDir dir;
    const OptionRomImage first = LargeOptionRoms(16, 0x40, 2), second = LargeOptionRoms(8, 0x80, 3);
    WriteFileBytes(dir / "first.rom", first.image);
    WriteFileBytes(dir / "second.rom", second.image);
    RunOptions options;
    options.workingDirectory = dir.path();
    for (int round = 0; round < 20; ++round) {
        ProgramRun runs[2];
        std::thread other([&] { runs[1] = RunRompeel({"second.rom", "out"}, options); });
        runs[0] = RunRompeel({"first.rom", "out"}, options);
        other.join();
        for (const ProgramRun& run : runs) {
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "");
        }
        ExpectEveryNameWhole(dir / "out", {first.modules, second.modules}, false);
        EXPECT_EQ(ListFiles(dir / "out").size(), first.modules.size());
    }
}

namespace {

std::string SwapTarget, SwapMoved, SwapElsewhere;

// After the first module file: the target directory is moved away and a
// link to another directory put in its place.
void SwapTargetForALink()
{
    SetAfterModuleFileHook(nullptr);
    std::filesystem::rename(SwapTarget, SwapMoved);
    std::filesystem::create_directory_symlink(SwapElsewhere, SwapTarget);
}

}  // namespace

// The target directory swapped for a link while the run goes: the later
// module files still go into the directory the run began with.
TEST(ModuleFiles, TargetSwappedForALinkMidRunWritesNothingOutside)
{
    if (TestsOtherProgram()) GTEST_SKIP() << "a run of the POSIX program inside the test process";
    TempDir dir;
    const OptionRomImage rom = LargeOptionRoms(4, 0x80, 4);
    WriteFileBytes(dir / "bios.rom", rom.image);
    SwapTarget = dir / "out";
    SwapMoved = dir / "moved";
    SwapElsewhere = dir / "elsewhere";
    std::filesystem::create_directory(SwapElsewhere);

    SetAfterModuleFileHook(SwapTargetForALink);
    const InProcessResult run = RunInProcess({dir / "bios.rom", SwapTarget}, "");
    SetAfterModuleFileHook(nullptr);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(ReadAllFiles(SwapMoved), rom.modules);
    EXPECT_TRUE(std::filesystem::is_empty(SwapElsewhere));
}
