// The runtime layer: every contact of the program with the system goes
// through these services. A failed file, console or memory operation never
// returns to its caller: it ends the run with the failure report
//   "Runtime error <code> at <8 hex digits> TID=1." CR LF
// on standard error and the failure code (runtime/failure_codes.h) as exit
// code. Making a directory is the one operation that hands its status back.
//
// Each system's layer has its folder (posix/, win32/, os2/), split by
// service the same way for all three: console.cpp (standard streams),
// files.cpp (input files, directories, paths), target.cpp (the module files
// of the target directory; on OS/2 in files.cpp), run.cpp (the command
// line, environment, memory, and ending a run). What is the same on every
// system lives at the top of src/runtime/: console_common.cpp,
// layer_common.cpp (the failure report, the environment match), paths.cpp,
// file_names.h, and country_fixed.cpp (the country code of POSIX and
// Windows).
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/text.h"

// ---- standard streams ----------------------------------------------------
// Right-aligned in a field of `width` (a wider value is written whole).
void WriteText(std::string_view text, int width = 0);
// Text taken from an image (a version text, a date, a file name from a
// header): every control byte (00h-1Fh, 7Fh, 80h-9Fh) is shown as "?", so
// that an image cannot send the console its own control sequences.
void WriteImageText(std::string_view text);
void WriteLineEnd();  // CR LF
// Delivers everything written so far (a no-op on a terminal, where every
// step is delivered at once).
void FlushOutput();
// True when standard input holds no further byte, or its next byte is 1Ah.
bool AtEndOfInput();
// One line of standard input: bytes before the first LF or 1Ah with every CR
// left out, at most 255 bytes examined; then the rest of the line is skipped.
Text ReadLine();

// ---- command line and environment ---------------------------------------
int ArgumentCount();
Text Argument(int index);  // counted from 1, cut at 255 bytes; empty past the count
// True when argument `index` is longer than the 255 bytes of a text.
bool ArgumentIsCut(int index);
// First entry whose name matches (a-z compared without case) and is
// followed by "="; empty when absent.
Text GetEnv(std::string_view name);

// ---- files ---------------------------------------------------------------
struct File {
    intptr_t handle;
    bool isOpen;
};

void OpenForReading(File& file, std::string_view name);  // mode 40h
// Opens a file whose name was read from an image (a next flash part): only a
// regular file, reached without following a symbolic link, is opened;
// anything else (a link, a FIFO, a device, a directory) ends the run as a
// file that does not exist (code 2), without waiting.
void OpenPartForReading(File& file, std::string_view name);
// True when something stands at `name`, looked for as an input file is (on
// POSIX the name itself or the one entry of its directory that matches it
// without regard to letter case), or when the system cannot tell; false
// only when the name is surely free.
bool InputNameTaken(std::string_view name);
uint64_t FileSize(File& file);
void SeekTo(File& file, int64_t offset);  // negative: code 131
void ReadExactly(File& file, void* buffer, uint32_t count);  // short: 100
void CloseFile(File& file);
// Ends the run as a failed open of a file that does not exist (code 2):
// used for names the program refuses to follow.
[[noreturn]] void RefuseToOpen(std::string_view name);
// Ends the run as a name too long for the system (code 206): used for a
// name that a text would cut, so that it would name another file.
[[noreturn]] void RefuseLongName(std::string_view name);

// ---- module files in the target directory --------------------------------
// Every module file is made inside the one target directory, through a
// handle on it that is taken once, right after the directory is prepared:
// swapping the directory or a parent for a link later in the run cannot
// lead a file elsewhere. (Windows has no creation relative to a handle;
// there the handle is held without delete sharing, so that the directory
// cannot be renamed or removed while the run goes.) When the directory
// cannot be opened, the first file operation in it ends the run with the
// code of that open.
void OpenTargetDirectory(std::string_view path);

// What stands at a name in the target directory, looked at without
// following a link; a regular file is compared with the module's bytes.
enum class TargetEntry {
    Missing,
    SameFile,   // a regular file holding exactly the `count` bytes at `data`
    File,       // a regular file holding other bytes
    InputFile,  // a regular file that is one of the files this run has read
                // (the first file or a flash part), under whatever name
    Link,       // a symbolic link (on Windows a reparse point)
    Other,      // a directory, FIFO, device, ...
};
TargetEntry LookInTarget(std::string_view name, const void* data, uint32_t count);
// Writes `count` bytes as the file `name` of the target directory: into a
// new temporary file there, which takes the name once it is complete. The
// name holds its old file or the whole new one at every moment, and a hard
// link's other names keep their bytes. A link at the name is replaced as
// itself, never followed; nothing at the name is ever read or written.
// Every failure removes the temporary file before the run ends (a full disk
// or a write cut short: 101), and a signal or console end that would end
// the process waits until the module has its name.
void ReplaceInTarget(std::string_view name, const void* data, uint32_t count);
// Ends the run as denied (code 5): used for a file the run must not
// replace.
[[noreturn]] void RefuseToReplace(std::string_view name);
// Ends the run as a system call short of memory (code 8): used when a table
// of the program's own is full.
[[noreturn]] void FailOutOfMemory();

// ---- directories and paths ------------------------------------------------
// 0 on success, 3 when a directory above it is missing, another code else.
int MakeDirectory(std::string_view name);
// Ends the run as a path whose directory does not exist (code 3): used for
// a target directory that cannot be named in full.
[[noreturn]] void RefuseDirectory(std::string_view name);
// The absolute form of a name; false when none can be formed.
bool FullPath(std::string_view name, Text& result);
char PathSeparator();
// True when the byte separates directories in a path on this system: only
// "/" on POSIX, where a backslash is an ordinary byte of a name; "/" and
// backslash on Windows.
bool SeparatesDirectories(char c);

// ---- memory, country, ending ---------------------------------------------
void* AllocateBlock(uint32_t size);  // code 203 when it cannot be had
void ReleaseBlock(void* block);
// Asks the system for the pages of [at, at + length) now, in one request,
// rather than one at a time at their first touch, which costs a trap each.
// Only a hint: the bytes stay as they are, and a system without such a
// request (or that refuses it) leaves the pages to come on first touch.
void PrepareMemory(void* at, uint32_t length);
int QueryCountryCode();
[[noreturn]] void Stop(int exitCode);

// The program itself: the whole run, started by the runtime's entry point
// after the layer is ready. It never returns; it ends through Stop or a
// failure inside the layer.
[[noreturn]] void RomPeelMain();
