// The layout table: every layout this program knows, in the order in which
// a run tries them, and the table of what the signature scan tries behind
// the option ROM lines. Each layout has a recognise step, which looks at
// the image and says whether the layout is the image's, and a walk, which
// lists and writes its modules and gives the exit code of the run. A walk
// that ends early returns its code; nothing here ends the run itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "layouts/version_record.h"

// ---- the first stage: the layouts of the image as a whole ------------------

struct Layout {
    // The layout's name in the record file ("module-chain").
    std::string_view name;
    // Looks at the image; may fill `found` (and print what it finds on the
    // way, as the version record search does) or put the image right (as
    // the flash layout's swap of the halves does). Runs only when every
    // layout before it in the table has declined.
    bool (*recognise)(VersionRecord& found);
    // Lists and writes the modules; gives the exit code of the run.
    int (*walk)(const VersionRecord& found);
};

constexpr int LayoutCount = 5;
extern const Layout LayoutOrder[LayoutCount];

// ---- the second stage: what the signature scan tries -----------------------

struct ScanLayout {
    // The entry's name in the record file ("lha-members").
    std::string_view name;
    // Looks at the image; `behindOptionRoms` is the first address behind
    // the option ROM lines and the blank filler after them. Runs only when
    // every entry before it in the table has declined.
    bool (*holds)(int64_t behindOptionRoms);
    // Lists and writes the modules below the table header, which the scan
    // has printed; gives the exit code of the run.
    int (*walk)(int64_t behindOptionRoms);
};

constexpr int ScanLayoutCount = 7;
extern const ScanLayout ScanOrder[ScanLayoutCount];

// Where the searches of the second stage for members, chains and streams
// begin: the load base, or address 0 for a flash part placed below the
// image (nothing lies below 0). They go over the option ROMs again.
int64_t FirstSearchAddress();

// ---- the entries, each defined in its walker's file ------------------------

// ibm_rom.cpp: IBM ROM entry tables ("COPR. IBM 1981" at FE008h).
bool RecogniseIbmRom(VersionRecord& found);
int WalkIbmRom(const VersionRecord& found);
// flash_table.cpp: the flash module table at FE000h of an image loaded from
// part files or stored with its 64 KiB halves swapped (the recognise step
// swaps them back).
bool RecogniseFlashTable(VersionRecord& found);
int WalkFlashTable(const VersionRecord& found);
// module_chain.cpp: the linked module chain that a version record points to.
bool RecogniseModuleChain(VersionRecord& found);
int WalkModuleChain(const VersionRecord& found);
// segment_table.cpp: the segment table at E0000h.
bool RecogniseSegmentTable(VersionRecord& found);
int WalkSegmentTable(const VersionRecord& found);
// signature_scan.cpp: the signature scan, which takes any image: the option
// ROM lines, then the first entry of ScanOrder that holds, else "This file
// is not an AMI-BIOS?" with exit code 1.
bool RecogniseAnyImage(VersionRecord& found);
int ScanImage(const VersionRecord& found);

// signature_scan.cpp: compressed records from the first plausible one at or
// one 16-byte block behind `behindOptionRoms` on (exit code 0).
bool HoldsCompressedRecord(int64_t behindOptionRoms);
int WalkCompressedRecords(int64_t behindOptionRoms);
// lha_members.cpp: modules kept as LHA archive members (headers of level 0,
// 1 or 2, "-lh5-" or "-lh0-") from FirstSearchAddress on (exit code 0).
bool HoldsArchiveMember(int64_t behindOptionRoms);
int WalkArchiveMembers(int64_t behindOptionRoms);
// block_chain.cpp: blocks of another family, packed with LZSS or LZARI,
// that follow one another behind 18-byte headers (exit code 0).
bool HoldsBlockChain(int64_t behindOptionRoms);
int WalkBlockChain(int64_t behindOptionRoms);
// class_chain.cpp: modules of the same family (stored, or packed with
// LZARI, LZSS or lh5) behind 27-byte headers that each name the header
// before them (exit code 0).
bool HoldsClassChain(int64_t behindOptionRoms);
int WalkClassChain(int64_t behindOptionRoms);
// lh5_search.cpp: lh5 modules that no table lists in an image loaded from
// flash part files: compressed records at any byte address and headerless
// streams in the parts' data (exit code 0).
bool HoldsLh5Module(int64_t behindOptionRoms);
int WalkLh5Modules(int64_t behindOptionRoms);
// nibble_records.cpp: records of a nibble-command LZ77 laid back to back
// from the load base, the first of them a video option ROM (exit code 0).
bool HoldsNibbleLzRecord(int64_t behindOptionRoms);
int WalkNibbleLzRecords(int64_t behindOptionRoms);
// bitlz_records.cpp: "04 00" records of a bit-oriented LZ77, the first at
// `behindOptionRoms`, each further one right behind the one before or at a
// 16-byte boundary above it (exit code 0).
bool HoldsBitLzRecord(int64_t behindOptionRoms);
int WalkBitLzRecords(int64_t behindOptionRoms);

// ---- the folder's work areas -----------------------------------------------

// module_chain.cpp: forgets the chain headers visited by an earlier walk.
void ResetChainWalk();
// Makes every work area of the layouts (the MixBuffer and its state, the
// chain headers visited) as a run expects to find it; called at the start
// of every run.
void ResetLayouts();
