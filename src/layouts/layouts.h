// The layout walkers, tried by the program in a fixed order. A walker that
// recognises the image walks it and ends the run itself; one that does not
// returns without output.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

constexpr int32_t MixSize = 0x10000;
extern uint8_t MixBuffer[MixSize];      // stands for segment F000h

// IBM ROM entry tables ("COPR. IBM 1981" at FE008h).
void WalkIbmRom();
// Half swap of a 128 KiB image, then the flash module table at FE000h.
void WalkFlashTable();

// Version record search and the choice among the remaining walkers.
extern int32_t VersionPosition;
extern Text VersionText;
extern uint16_t FirstModuleOffset;
extern uint16_t FirstModuleSegment;
extern uint16_t EntryCount;
void FindVersionRecord();
[[noreturn]] void ChooseLayout();
// 100h < P < E000h and 100h < U < 11000h, or P = "AMIB".
bool IsPlausibleRecord(int32_t packedSize, int32_t unpackedSize);
bool IsPlausibleRecordAt(int64_t address);

// Copies the first `count` bytes of the ExtractionBuffer (the module just
// extracted, or what was decoded of it, then CCh) into the MixBuffer at
// `offset` within segment F000h, cut at the end of the 64 KiB. A count that
// is negative or larger than the ExtractionBuffer was refused by the
// extraction, which left no byte of that module in the buffer (only what an
// earlier module, or an earlier run, left there): nothing is copied then.
void PlaceIntoMix(int64_t offset, int32_t count);
// Writes the MixBuffer as the module file "MIX.dec".
void WriteMixFile();

[[noreturn]] void WalkModuleChain(uint16_t offset, uint16_t segment, int32_t versionPosition);
// Module type name padded to 20 characters ("16?" and blanks when unnamed),
// and the file extension of a module type.
Text TypeName(uint8_t type);
std::string_view TypeExtension(uint8_t type);
[[noreturn]] void WalkSegmentTable(const Text& versionText, uint16_t entryCount);
[[noreturn]] void ScanImage();
void ProbeBootBlock(int32_t address);
// Lists the compressed record at an image address on a line of its own
// (":" address, packed size, no target or type, "-> ") and writes it
// decompressed as the "r" file of that address, through the staging buffer.
void ListStagedRecord(int64_t address);
void FindRecoveryModule();
