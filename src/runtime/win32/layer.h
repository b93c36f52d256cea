// What the files of the Windows runtime layer share among themselves: the
// one writer to a handle, the names handed to the system, and the steps by
// which a run starts and ends in the console and in the files. Nothing
// outside src/runtime/ includes this.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string_view>

#include "runtime/text.h"

// A name handed to the system: a text of at most 255 bytes and its zero.
constexpr int NameCapacity = TextCapacity + 1;

// A text as a zero-ended name for the system.
struct SystemName {
    char bytes[NameCapacity];
};

inline SystemName NameOf(std::string_view name)
{
    SystemName result{};
    size_t length = name.size() < size_t(TextCapacity) ? name.size() : size_t(TextCapacity);
    for (size_t i = 0; i < length; ++i) result.bytes[i] = name[i];
    return result;
}

// ---- console.cpp ----------------------------------------------------------
// Writes all `count` bytes to a handle; false with the system's error (or
// the short write) in `error` when it fails.
bool WriteAll(HANDLE handle, const char* data, DWORD count, DWORD& error);
// Takes the standard handles and their kind.
void StartConsole();
// Delivers the pending standard output once more at the end of the run; a
// failure then leaves the code that ended the run standing.
void DeliverOutputAtEnd();
// Writes the failure report to standard error in a single write.
void WriteToStandardError(const Text& report);

// ---- files.cpp ------------------------------------------------------------
// True when the byte separates directories: both slashes do on Windows.
inline bool IsNameSeparator(char c)
{
    return c == '\\' || c == '/';
}
// True when an open handle is a plain file on a disk: no directory, no
// reparse point (a symbolic link or junction opened as itself), no device
// or pipe.
bool IsPlainDiskFile(HANDLE handle);
// True when the entry is one of the files this run has read.
bool IsInputFile(const BY_HANDLE_FILE_INFORMATION& info);

// ---- target.cpp -----------------------------------------------------------
// Removes the temporary file of a module that has not taken its name, and
// lets a console end that waits for it go on.
void RemovePendingTemporary();
// Makes Ctrl+C, Ctrl+Break and the closing of the console wait for the
// module being written before they end the process.
void WatchConsoleEnd();
