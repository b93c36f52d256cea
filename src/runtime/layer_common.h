// What the runtime layers of the systems share: the failure codes and the
// places of the failure report, the report's text, the lookup of one
// environment entry, the name of a module's temporary file, and the byte
// hooks that the console pieces common to every system (console_common.cpp)
// use. Nothing outside src/runtime/ includes this.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/failure_codes.h"
#include "runtime/runtime.h"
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

// Ends the run as failed: the pending standard output is delivered, the
// failure report goes to standard error, `code` is the exit code. Each
// system's run file (posix/run.cpp, win32/run.cpp) gives it.
[[noreturn]] void FailureStop(int code, uint32_t location);

// The failure report, "Runtime error <code> at <8 hex digits> TID=1." CR LF.
Text FailureReport(int code, uint32_t location);

// The value of an environment entry "NAME=value" when its name is `name`
// (the letters compared without case); false for an entry of another name.
bool EntryValue(std::string_view entry, std::string_view name, Text& value);

// Takes an opened system handle as the open file `file`.
inline void TakeOpenedHandle(File& file, intptr_t handle)
{
    file.handle = handle;
    file.isOpen = true;
}

// Reads `count` bytes into `buffer` in as many pieces as the system hands
// over: `readPiece(target, wanted)` reads once and gives the bytes it got
// (it ends the run itself on a failure); a piece of none is a file that
// ended before the bytes asked for.
template <typename ReadPiece>
void ReadInPieces(void* buffer, uint32_t count, ReadPiece readPiece)
{
    auto* target = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        const uint32_t got = readPiece(target, count);
        if (got == 0) FailureStop(CodeShortRead, AtRead);
        target += got;
        count -= got;
    }
}

// Delivers the standard output collected so far.
void DeliverOutput();
// The next byte of standard input without taking it; -1 at its end.
int PeekInput();
// Takes the byte PeekInput gave.
void TakeInput();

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
