// Finding the dumps below the paths named on the command line, and the
// flash sets among them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace batch {

// The 128-byte header at the start of every part file of a flash image:
// "FLASH" and a zero byte at 5Ah, the title at 28h (40 bytes, zero-ended),
// the last part flag at 59h (FFh on the last part), the name of the next
// part file at 60h (32 bytes, zero-ended).
struct PartHeader {
    bool isPart = false;
    std::string title;
    uint8_t lastPartFlag = 0;
    std::string nextName;
};

struct Dump {
    std::string path;       // as the child is given it: the PATH joined with the rest
    std::string below;      // its path below the PATH it was found in (the file name for a PATH that is a file)
    std::string directory;  // the folder it lies in, as a path
    std::string name;       // its file name
    uint64_t size = 0;
    uint64_t device = 0, inode = 0;
    PartHeader header;
    // For a part file that another run loads: the index of the dump that
    // runs its set. -1 for a dump run on its own or as the first part of a set.
    int setFirst = -1;
    // For the first part of a set: the indexes of every part its load
    // reaches, in load order, itself first.
    std::vector<int> setParts;
};

// Folders that the search leaves out (the batch's own output and work
// folders), by device and inode.
struct Excluded {
    uint64_t device = 0, inode = 0;
};

// Every regular file below the paths (a path that is a file is taken as it
// is, even a link; inside a folder links are never followed and only
// regular files are taken), each file once, sorted by path. Paths that
// cannot be read are named in `problems`.
std::vector<Dump> CollectDumps(const std::vector<std::string>& paths, const std::vector<Excluded>& excluded,
                               std::vector<std::string>& problems);

// Reads each dump's part header and groups the flash sets: a set is run
// once, from the part that no other part names; the others get setFirst.
void FindFlashSets(std::vector<Dump>& dumps);

// The part header in the first 128 bytes of a file (isPart false for a
// shorter file or one without "FLASH").
PartHeader ReadPartHeader(const std::string& path);

}  // namespace batch
