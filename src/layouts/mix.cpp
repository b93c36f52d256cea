// The MixBuffer: 64 KiB standing for segment F000h, into which the walkers
// place the runtime modules they extract; it is written as MIX.dec.
#include <cstring>

#include "image/image.h"
#include "layouts/layouts.h"
#include "lzh/lzh.h"
#include "output/module_file.h"
#include "runtime/runtime.h"

uint8_t MixBuffer[MixSize];

void PlaceIntoMix(int64_t offset, int32_t count)
{
    if (count <= 0 || count > WorkBufferSize || offset < 0 || offset >= MixSize) return;
    const int64_t length = count < MixSize - offset ? count : MixSize - offset;
    std::memcpy(MixBuffer + offset, ExtractionBuffer, size_t(length));
}

void WriteMixFile()
{
    CurrentFileName = TextOf("MIX.dec");
    FlushOutput();
    WriteModuleFile(MixBuffer, MixSize);
}
