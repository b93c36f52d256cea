// A run whose target directory changes under it: the program calls a hook
// of the runtime layer after each module file has taken its name, and the
// test moves the directory away there.
#include <filesystem>

#include "support/e2e_harness.h"
#include "runtime/posix/entry.h"

using namespace e2e;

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
    TempDir dir;
    const OptionRomBlocks rom = LargeOptionRoms(4, 0x80, 4);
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
    EXPECT_TRUE(SameFiles(ReadAllFiles(SwapMoved), rom.modules));
    EXPECT_TRUE(std::filesystem::is_empty(SwapElsewhere));
}
