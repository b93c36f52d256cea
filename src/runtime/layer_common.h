// What the runtime layers of the systems share: the places of the failure
// report, and the byte hooks that the console pieces common to every
// system (console_lines.cpp) use.
#pragma once

#include <cstdint>

// Where each failure was detected, shown as the report's location.
enum FailureLocation : uint32_t {
    AtOpen = 0x00401000,
    AtCreate = 0x00401100,
    AtSize = 0x00401200,
    AtSeek = 0x00401300,
    AtRead = 0x00401400,
    AtWrite = 0x00401500,
    AtClose = 0x00401600,
    AtOutput = 0x00401700,
    AtInput = 0x00401800,
    AtMemory = 0x00401900,
    AtRangeCheck = 0x00401A00,
};

// Delivers the standard output collected so far.
void LayerDeliverOutput();
// The next byte of standard input without taking it; -1 at its end.
int LayerPeekInput();
// Takes the byte LayerPeekInput gave.
void LayerTakeInput();
