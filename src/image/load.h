// Loading the input: a plain ROM file, or a flash image split over several
// part files, each with a 128-byte header that names the next one.
#pragma once

#include <cstdint>
#include <string_view>

// Prints the first file's `name` and a blank (no line end), flushes and
// opens it for LoadImage; gives its size. A name that was `cut` to fit a
// text ends the run as a name too long (code 206) instead: it would name
// another file.
uint64_t OpenFirstFile(std::string_view name, bool cut);
// Closes the first file without loading it (a file too large for the
// image).
void CloseFirstFile();
// Places the open first file `firstName` of `size` bytes (or the chain of
// flash parts it begins) into RomImage, which holds zero bytes before; sets
// LoadBase, InputSize and LoadedFromParts.
void LoadImage(std::string_view firstName, int32_t size);
// Where the data of each flash part landed in the image, in the order the
// parts were read (the part of the image they cover, clipped to it).
struct PlacedPart {
    int64_t address;
    uint32_t length;
};
// One placement per part file at most: the set's files, and the ".BIO" file
// that a boot block part leads to.
constexpr int MostPartFiles = 64;
constexpr int MostPlacedParts = MostPartFiles + 1;
int PlacedPartCount();
PlacedPart PlacedPartAt(int index);
// Forgets the input files and part placements of an earlier run (beside
// ResetImage, at the start of every run).
void ResetLoader();
