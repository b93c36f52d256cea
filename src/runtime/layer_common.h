// What the runtime layers of the systems share: the places of the failure
// report, and the byte hooks that the console pieces common to every
// system (console_lines.cpp) use.
#pragma once

#include <cstdint>

#include "runtime/text.h"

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

// The temporary file a module is written into before it takes its name:
// "." (no module file name begins with it), "rp", 5 hexadecimal digits
// mixed from the process number and the attempt, ".tmp". Twelve
// characters, as many as the longest name the program gives a module, so it
// fits wherever a module's name fits. A name that is taken (another run's
// file, or anything planted) is never opened: the next attempt is made.
constexpr uint32_t TemporaryAttempts = 64;

inline Text TemporaryName(uint32_t process, uint32_t attempt)
{
    static const char digits[] = "0123456789abcdef";
    const uint32_t mixed = (process * 0x9E3779B1u) ^ (attempt * 0x85EBCA77u);
    Text name = TextOf(".rp");
    for (int shift = 28; shift >= 12; shift -= 4) AppendChar(name, digits[(mixed >> shift) & 15]);
    AppendText(name, ".tmp");
    return name;
}
