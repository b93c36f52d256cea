// A run that ends while a module takes its name: the stopping signals that
// the runtime layer holds over that span are let through again when the run
// ends, so that the test process (or the program's own, at its exit) is not
// left deaf to them.
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "support/e2e_harness.h"
#include "runtime/layer_common.h"
#include "runtime/posix/entry.h"

using namespace e2e;

TEST(HeldSignals, RunEndingWhileAModuleTakesItsNameLetsThemThrough)
{
    TempDir dir;
    WriteFileBytes(dir / "bios.rom", BlankData(0x20000, 0xFF, true));
    std::filesystem::create_directory(dir / "out");
    // Another file at the module's name, and every temporary name the run
    // tries taken: the run ends with the new module complete, about to be
    // exchanged with the old file.
    WriteFileBytes(dir / "out/000E0000.dec", Bytes{'o'});
    for (uint32_t attempt = 0; attempt < TemporaryAttempts; ++attempt) {
        const std::string name(TextView(TemporaryName(uint32_t(getpid()), attempt)));
        WriteFileBytes(dir / ("out/" + name), Bytes{'t'});
    }
    const InProcessResult run = RunInProcess({dir / "bios.rom", dir / "out"}, "");
    EXPECT_EQ(run.exitCode, 183);
    sigset_t mask;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &mask), 0);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) EXPECT_FALSE(sigismember(&mask, signal)) << signal;
    EXPECT_TRUE(SameFileBytes(dir / "out/000E0000.dec", Bytes{'o'}));
    EXPECT_EQ(AllEntries(dir / "out").size(), size_t(TemporaryAttempts) + 1);
}
