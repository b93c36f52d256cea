// Loading the input: a plain ROM file, or a flash image split over several
// part files, each with a 128-byte header that names the next one.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"
#include "runtime/text.h"

extern int32_t InputFileCount;
extern File InputFile;            // the input file being read

// Places the open first input file (or the chain of flash parts it begins)
// into RomImage, which holds zero bytes before; sets LoadBase, InputSize
// and LoadedFromParts.
void LoadImage();
// Where the data of each flash part landed in the image, in the order the
// parts were read (the part of the image they cover, clipped to it).
struct PlacedPart {
    int64_t address;
    uint32_t length;
};
int PlacedPartCount();
PlacedPart PlacedPartAt(int index);
// Forgets the input files of an earlier run.
void ResetLoader();
// Prints CurrentFileName and a blank (no line end), flushes, opens the file
// as InputFile and counts it in InputFileCount. A name that was `cut` to
// fit a text ends the run as a name too long (code 206) instead: it would
// name another file.
void OpenInputFile(bool cut);
