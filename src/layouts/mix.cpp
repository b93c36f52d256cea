// The MixBuffer and the one state that says what it holds.
#include "layouts/mix.h"

#include <cstring>

#include "image/image.h"
#include "output/module_file.h"
#include "output/records.h"
#include "runtime/runtime.h"

namespace {

uint8_t MixBuffer[MixSize];

// What the MixBuffer holds in this run. The CCh fill is made when the first
// module's bytes land in it or the file is written, so that a run without
// runtime modules never touches the buffer; a module whose extraction was
// refused counts as placed without filling it.
enum class MixState {
    Untouched,  // no module placed; the bytes are an earlier run's, or zero
    Placed,     // a module placed, none of its bytes copied; not filled yet
    Filled,     // CCh where no module lies (a module copied, or the file written)
};

MixState Mix = MixState::Untouched;

void FillMixOnce()
{
    if (Mix == MixState::Filled) return;
    std::memset(MixBuffer, 0xCC, MixSize);
    Mix = MixState::Filled;
}

}  // namespace

void ResetMix()
{
    Mix = MixState::Untouched;
}

void PlaceIntoMix(int64_t offset, int32_t count)
{
    NoteModuleMixed();
    if (Mix == MixState::Untouched) Mix = MixState::Placed;
    if (count <= 0 || count > WorkBufferSize || offset < 0 || offset >= MixSize) return;
    FillMixOnce();
    const int64_t length = count < MixSize - offset ? count : MixSize - offset;
    std::memcpy(MixBuffer + offset, ExtractionBuffer, size_t(length));
}

bool MixHoldsModule()
{
    return Mix != MixState::Untouched;
}

void WriteMixFile()
{
    FlushOutput();
    FillMixOnce();
    WriteModuleFile(FixedFileName("MIX.dec"), MixBuffer, MixSize);
}
