// Module files when the run is cut off: a run killed while it writes, and
// two runs at once into one directory. Every name must hold an old file or
// a complete new one. (The target directory swapped for a link in the
// middle of a run is an in-process test.)
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/e2e_harness.h"

using namespace e2e;

// Killed at a moment anywhere in its run, the program leaves every module
// name with the file of the run before or the complete new one.
TEST(ModuleFiles, RunKilledWhileItWritesLeavesOldOrWholeFiles)
{
    if (TestsOtherProgram()) GTEST_SKIP() << "a signal sent to the POSIX program";
    TempDir dir;
    const OptionRomBlocks rom = LargeOptionRoms(15, 0x80, 1);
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
    const OptionRomBlocks first = LargeOptionRoms(16, 0x40, 2), second = LargeOptionRoms(8, 0x80, 3);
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
