// What rompeel-pack learns of an image from the program's own layers, run
// inside this process: which layout recognises it and where its version
// record lies (the program's own recognise steps, in their order), the
// address space as loaded, and the listing and module files of a whole run
// of the program.
#pragma once

#include <string>
#include <vector>

#include "layouts/version_record.h"
#include "pack/chain_area.h"

// The layouts of the program's table, in its order, as a message names them.
extern const char* const LayoutNames[];
constexpr int ChainLayoutIndex = 2;

struct Survey {
    int exitCode = 0;            // of the survey's run: not 0 when the image could not be read
    std::string report;          // the runtime's report of such a failure
    bool tooLarge = false;       // the file is larger than the address space
    int layout = -1;             // the index of the layout that recognises it
    bool fromParts = false;      // loaded from flash part files
    bool moved = false;          // a recognise step moved bytes of the image (a swap of its halves)
    uint32_t loadBase = 0;
    VersionRecord record{};
    AddressSpace space;          // as loaded
};

// Loads `path` as the program does and runs the recognise steps of its
// layout table in turn up to the first that takes the image.
Survey SurveyImage(const std::string& path);

// A whole run of the program on `path` into the target `directory`.
struct Listing {
    int exitCode = 0;
    std::string standardOutput;
    std::string standardError;
    std::vector<std::string> lines;   // standard output cut at CR LF
};
Listing TakeApart(const std::string& path, const std::string& directory);
