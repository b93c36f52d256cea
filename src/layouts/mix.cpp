// The MixBuffer: 64 KiB standing for segment F000h, into which the walkers
// place the runtime modules they extract; it is written as MIX.dec.
#include <cstring>

#include "image/image.h"
#include "layouts/layouts.h"
#include "lzh/lzh.h"
#include "output/module_file.h"
#include "runtime/runtime.h"

uint8_t MixBuffer[MixSize];

namespace {

// The MixBuffer reads as CCh until a module lands in it; the fill is made
// when the first one does or the file is written, so that a run without
// runtime modules never touches the buffer.
bool MixFilled = false;

void FillMixOnce()
{
    if (MixFilled) return;
    std::memset(MixBuffer, 0xCC, MixSize);
    MixFilled = true;
}

}  // namespace

void ResetMix()
{
    MixFilled = false;
}

void PlaceIntoMix(int64_t offset, int32_t count)
{
    if (count <= 0 || count > WorkBufferSize || offset < 0 || offset >= MixSize) return;
    FillMixOnce();
    const int64_t length = count < MixSize - offset ? count : MixSize - offset;
    std::memcpy(MixBuffer + offset, ExtractionBuffer, size_t(length));
}

void WriteMixFile()
{
    SetFixedFileName("MIX.dec");
    FlushOutput();
    FillMixOnce();
    WriteModuleFile(MixBuffer, MixSize);
}
