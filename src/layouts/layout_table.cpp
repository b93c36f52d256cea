// The order in which the layouts are tried, in two stages.
//
// The IBM ROM and the flash module table are told apart by marks of their
// own (the flash layout first puts a half-swapped 128 KiB image right); the
// version record search then leads to the module chain, and without a
// record the segment table at E0000h is tried. The signature scan takes
// any other image: it lists the option ROMs at the load base, then walks
// the first entry of the second stage that holds. Compressed records come
// first; only where there is none are the images searched for archive
// members, the 18-byte block chain, the 27-byte header chain, in flash
// part sets lh5 modules that no table lists, records of the
// nibble-command LZ77 from the load base, and last the "04 00" records of a
// bit-oriented LZ77, whose only mark is that their streams decode.
#include "layouts/layout_table.h"
#include "layouts/walk_bound.h"

#include "layouts/mix.h"

constinit const Layout LayoutOrder[LayoutCount] = {
    {"ibm-rom", RecogniseIbmRom, WalkIbmRom},
    {"flash-module-table", RecogniseFlashTable, WalkFlashTable},
    {"module-chain", RecogniseModuleChain, WalkModuleChain},
    {"segment-table", RecogniseSegmentTable, WalkSegmentTable},
    {"signature-scan", RecogniseAnyImage, ScanImage},
};

constinit const ScanLayout ScanOrder[ScanLayoutCount] = {
    {"compressed-records", HoldsCompressedRecord, WalkCompressedRecords},
    {"lha-members", HoldsArchiveMember, WalkArchiveMembers},
    {"block-chain-18", HoldsBlockChain, WalkBlockChain},
    {"header-chain-27", HoldsClassChain, WalkClassChain},
    {"flash-lh5-search", HoldsLh5Module, WalkLh5Modules},
    {"nibble-lz-records", HoldsNibbleLzRecord, WalkNibbleLzRecords},
    {"bitlz-records", HoldsBitLzRecord, WalkBitLzRecords},
};

void ResetLayouts()
{
    ResetMix();
    ResetChainWalk();
    ResetWalkBound();
}
