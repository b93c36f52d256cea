// The layout walkers and the table that fixes the order in which they are
// tried. Each layout has a recognise step, which looks at the image and
// says whether the layout is the image's, and a walk, which lists and
// writes its modules and gives the exit code of the run. A walk that ends
// early returns its code; nothing here ends the run itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

// What the version record search found, and what the segment-table layout
// reads at the start of segment E000h: handed from the recognise steps to
// the walks. A position of 0 means no record was found.
struct VersionRecord {
    int32_t position;             // the first byte past the scanned record, or a located record's first byte
    Text text;                    // shown in double quotes
    uint16_t firstModuleOffset;   // far pointer to the first module chain header
    uint16_t firstModuleSegment;
    uint16_t entryCount;          // entries of a segment table
};

struct Layout {
    // Looks at the image; may fill `found` (and print what it finds on the
    // way, as the version record search does). Runs only when every layout
    // before it in the table has declined.
    bool (*recognise)(VersionRecord& found);
    // Lists and writes the modules; gives the exit code of the run.
    int (*walk)(const VersionRecord& found);
};

// IBM ROM, the flash module table (after the half swap), the module chain
// behind a version record, the segment table, and the signature scan, which
// takes any image.
constexpr int LayoutCount = 5;
extern const Layout LayoutOrder[LayoutCount];

// ---- the layouts ----------------------------------------------------------

// IBM ROM entry tables ("COPR. IBM 1981" at FE008h).
bool RecogniseIbmRom(VersionRecord& found);
int WalkIbmRom(const VersionRecord& found);
// The flash module table at FE000h of an image loaded from part files or
// stored with its 64 KiB halves swapped (recognising one swaps them back).
bool RecogniseFlashTable(VersionRecord& found);
int WalkFlashTable(const VersionRecord& found);
// The linked module chain that a version record points to.
bool RecogniseModuleChain(VersionRecord& found);
int WalkModuleChain(const VersionRecord& found);
// The segment table at E0000h.
bool RecogniseSegmentTable(VersionRecord& found);
int WalkSegmentTable(const VersionRecord& found);
// The signature scan, the last resort.
bool RecogniseAnyImage(VersionRecord& found);
int ScanImage(const VersionRecord& found);
// Images that keep their modules as LHA archive members (headers of level
// 0, 1 or 2, "-lh5-" or "-lh0-"), tried by the signature scan where it finds
// no record: whether one valid member header stands from LoadBase on, and
// the walk that lists and writes every member (exit code 0).
bool HoldsArchiveMember();
int WalkArchiveMembers();
// Images of another family whose blocks (packed with LZSS or LZARI) follow
// one another behind 18-byte headers, tried where neither records nor
// members were found: whether a header stands there, and the walk of the
// chain (exit code 0).
bool HoldsBlockChain();
int WalkBlockChain();
// Images of the same family whose modules (stored, or packed with LZARI,
// LZSS or lh5) stand behind 27-byte headers that each name the header
// before them, tried after the block chain: whether the chain's first
// header stands there, and the walk of the chain (exit code 0).
bool HoldsClassChain();
int WalkClassChain();
// lh5 modules that no table lists in an image loaded from flash part files,
// tried where neither records nor members were found: compressed records at
// any byte address and headerless streams in the parts' data. Whether one
// stands there, and the walk that lists and writes them all (exit code 0).
bool HoldsLh5Module();
int WalkLh5Modules();

// ---- shared by the walkers ------------------------------------------------

// Where the searches of an image for modules begin: the load base, or
// address 0 for a flash part placed below the image (nothing lies below 0).
int64_t FirstSearchAddress();
// Finds the version record (and shows its text on a line of its own).
VersionRecord FindVersionRecord();
// 100h < P < E000h and 100h < U < 11000h, or P = "AMIB".
bool IsPlausibleRecord(int32_t packedSize, int32_t unpackedSize);
bool IsPlausibleRecordAt(int64_t address);

constexpr int32_t MixSize = 0x10000;
extern uint8_t MixBuffer[MixSize];      // stands for segment F000h; CCh where no module lies, once the first is in
// Copies the first `count` bytes of the ExtractionBuffer (the module just
// extracted, or what was decoded of it, then CCh) into the MixBuffer at
// `offset` within segment F000h, cut at the end of the 64 KiB. A count that
// is negative or larger than the ExtractionBuffer was refused by the
// extraction, which left no byte of that module in the buffer (only what an
// earlier module, or an earlier run, left there): nothing is copied then.
void PlaceIntoMix(int64_t offset, int32_t count);
// Writes the MixBuffer as the module file "MIX.dec".
void WriteMixFile();
// Makes the MixBuffer read as CCh throughout again (at the start of a run).
void ResetMix();

// Module type name padded to 20 characters ("16?" and blanks when unnamed),
// and the file extension of a module type.
Text TypeName(uint8_t type);
std::string_view TypeExtension(uint8_t type);
// Forgets the chain headers visited by an earlier walk.
void ResetChainWalk();
void ProbeBootBlock(int32_t address);
// Lists the compressed record at an image address on a line of its own
// (":" address, packed size, no target or type, "-> ") and writes it
// decompressed as the "r" file of that address, read in place.
void ListCompressedRecord(int64_t address);
void FindRecoveryModule();
