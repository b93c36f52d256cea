// The bound of one run of the walkers that search an image (walk_bound.h).
#include "layouts/walk_bound.h"

#include "output/listing.h"
#include "output/records.h"
#include "runtime/runtime.h"

namespace {

struct WalkBound {
    uint32_t modules;
    uint64_t moduleBytes;
    uint64_t probeBytes;
    bool probesExhausted;
};

WalkBound Bound{};

}  // namespace

bool TakeFoundModule(uint32_t bytes)
{
    if (Bound.modules >= MostFoundModules || Bound.moduleBytes + bytes > MostFoundModuleBytes) return false;
    ++Bound.modules;
    Bound.moduleBytes += bytes;
    return true;
}

bool TakeProbeBytes(uint32_t bytes)
{
    Bound.probeBytes += bytes;
    if (Bound.probeBytes > MostProbeBytes) Bound.probesExhausted = true;
    return !Bound.probesExhausted;
}

bool ProbesExhausted() { return Bound.probesExhausted; }

void RestartProbeCount()
{
    Bound.probeBytes = 0;
    Bound.probesExhausted = false;
}

static_assert(MostFoundModules == 512 && MostFoundModuleBytes == 16 << 20, "the line below names the bound");

int EndAtBound()
{
    // One fixed line, the same in every language, like the listing's own
    // fragments.
    constexpr std::string_view Line = "Stopped at the bound of a run (512 modules, 16 MiB, or the search's work): "
                                      "the rest of the image is not taken apart.";
    WriteText(Line);
    WriteLineEnd();
    RecordMessage(Line);
    return ExitAtBound;
}

void ResetWalkBound() { Bound = WalkBound{}; }
