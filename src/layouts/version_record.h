// The BIOS version record, and what the recognise steps hand to the walks.
#pragma once

#include <cstdint>

#include "runtime/text.h"

// The record: 12 characters of version text, 6 bytes the walks do not read,
// then the far pointer (offset word, segment word) of the first module
// chain header.
constexpr int32_t VersionRecordLength = 22;
constexpr int32_t VersionTextLength = 12;
constexpr int32_t VersionRecordPointerOffset = 18;
// A scanned record ends on a boundary of this many bytes.
constexpr int32_t VersionRecordBoundary = 0x800;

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

// Finds the version record (and shows its text on a line of its own).
VersionRecord FindVersionRecord();
