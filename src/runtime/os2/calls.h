// The OS/2 system calls the OS/2 runtime layer uses (DOSCALLS and NLS),
// declared here from what each call does: 32-bit handles and counts, a
// return value of 0 for success or the system's error number. Only the
// types, flags and error numbers the layer needs are named.
//
// The OS/2 program imports these from DOSCALLS.DLL; the test program of
// this build links the stand-in of tests/os2/, which provides them over
// POSIX.
#pragma once

#include <cstdint>

namespace os2 {

using ULONG = uint32_t;
using LONG = int32_t;
using APIRET = ULONG;
using HFILE = ULONG;

// The standard handles every process starts with.
constexpr HFILE StandardInput = 0;
constexpr HFILE StandardOutput = 1;
constexpr HFILE StandardError = 2;

// Error numbers (the ones the layer tells apart; every other passes on).
constexpr APIRET NoError = 0;
constexpr APIRET ErrorFileNotFound = 2;
constexpr APIRET ErrorPathNotFound = 3;
constexpr APIRET ErrorTooManyOpenFiles = 4;
constexpr APIRET ErrorAccessDenied = 5;
constexpr APIRET ErrorInvalidHandle = 6;
constexpr APIRET ErrorNotEnoughMemory = 8;
constexpr APIRET ErrorSharingViolation = 32;
constexpr APIRET ErrorBrokenPipe = 109;
constexpr APIRET ErrorOpenFailed = 110;       // the open action asked to fail
constexpr APIRET ErrorBufferOverflow = 111;
constexpr APIRET ErrorDiskFull = 112;
constexpr APIRET ErrorNegativeSeek = 131;
constexpr APIRET ErrorFilenameExceedsRange = 206;
constexpr APIRET ErrorNoData = 232;

// DosOpen's open flags: what happens when the file exists, and when not.
constexpr ULONG OpenActionFailIfExists = 0x0000;
constexpr ULONG OpenActionOpenIfExists = 0x0001;
constexpr ULONG OpenActionReplaceIfExists = 0x0002;
constexpr ULONG OpenActionFailIfNew = 0x0000;
constexpr ULONG OpenActionCreateIfNew = 0x0010;
// DosOpen's open mode: the access in bits 0-2, the sharing in bits 4-6
// (40h: others may read and write meanwhile), and no inheritance.
constexpr ULONG OpenAccessReadOnly = 0x0000;
constexpr ULONG OpenAccessWriteOnly = 0x0001;
constexpr ULONG OpenAccessReadWrite = 0x0002;
constexpr ULONG OpenShareDenyReadWrite = 0x0010;
constexpr ULONG OpenShareDenyNone = 0x0040;
constexpr ULONG OpenFlagsNoInherit = 0x0080;
// What DosOpen did.
constexpr ULONG FileExisted = 1;
constexpr ULONG FileCreated = 2;
constexpr ULONG FileTruncated = 3;
constexpr ULONG FileNormal = 0x0000;

// DosSetFilePtr's origins.
constexpr ULONG FileBegin = 0;
constexpr ULONG FileCurrent = 1;
constexpr ULONG FileEnd = 2;

// DosQueryHType's kinds of handle.
constexpr ULONG HandleTypeFile = 0;
constexpr ULONG HandleTypeDevice = 1;
constexpr ULONG HandleTypePipe = 2;

// DosQueryPathInfo: level 1 answers with a FileStatus3.
constexpr ULONG FileInfoStandard = 1;
constexpr ULONG FileDirectory = 0x0010;

// DosAllocMem: committed, readable and writable memory.
constexpr ULONG PageRead = 0x0001;
constexpr ULONG PageWrite = 0x0002;
constexpr ULONG PageCommit = 0x0010;

// DosExit: end the whole process.
constexpr ULONG ExitProcess = 1;

struct FileStatus3 {
    uint16_t creationDate, creationTime;
    uint16_t accessDate, accessTime;
    uint16_t writeDate, writeTime;
    ULONG fileSize;
    ULONG allocation;
    ULONG attributes;
};

// The process information block: its id, and the command line (the
// program's name, a zero byte, the argument string, a zero byte) and the
// environment ("NAME=value" entries each ended by a zero byte, the whole
// ended by an empty entry).
struct ProcessInfo {
    ULONG processId;
    ULONG parentId;
    ULONG moduleHandle;
    char* commandLine;
    char* environment;
    ULONG status;
    ULONG type;
};
struct ThreadInfo;

// DosQueryCtryInfo: the country and code page asked for (0 and 0: the
// current ones), and the 44-byte answer, which begins with the country.
struct CountryCode {
    ULONG country;
    ULONG codePage;
};
struct CountryInfo {
    ULONG country;
    ULONG codePage;
    uint8_t rest[36];
};
static_assert(sizeof(CountryInfo) == 44, "the country information is 44 bytes");

extern "C" {
APIRET DosOpen(const char* name, HFILE* file, ULONG* action, ULONG size, ULONG attributes, ULONG openFlags,
               ULONG openMode, void* extendedAttributes);
APIRET DosRead(HFILE file, void* buffer, ULONG count, ULONG* actual);
APIRET DosWrite(HFILE file, const void* buffer, ULONG count, ULONG* actual);
APIRET DosSetFilePtr(HFILE file, LONG distance, ULONG origin, ULONG* position);
APIRET DosClose(HFILE file);
APIRET DosQueryHType(HFILE file, ULONG* type, ULONG* attributes);
APIRET DosDelete(const char* name);
APIRET DosMove(const char* from, const char* to);
APIRET DosQueryPathInfo(const char* name, ULONG level, void* info, ULONG size);
APIRET DosCreateDir(const char* name, void* extendedAttributes);
// The current directory of a drive (0: the current drive, 1: A, ...),
// without the drive and the first backslash: empty at the root.
APIRET DosQueryCurrentDir(ULONG drive, char* buffer, ULONG* length);
// The current drive (1: A, ...) and the map of drives that exist.
APIRET DosQueryCurrentDisk(ULONG* drive, ULONG* driveMap);
APIRET DosGetInfoBlocks(ThreadInfo** thread, ProcessInfo** process);
[[noreturn]] void DosExit(ULONG action, ULONG result);
// A must-complete section of the thread: the signal exceptions (Ctrl+C,
// Ctrl+Break, a kill by another process) are held from the entry until the
// exit, then raised. The count is the depth of nested sections.
APIRET DosEnterMustComplete(ULONG* nesting);
APIRET DosExitMustComplete(ULONG* nesting);
APIRET DosAllocMem(void** block, ULONG size, ULONG flags);
APIRET DosFreeMem(void* block);
APIRET DosQueryCtryInfo(ULONG size, const CountryCode* asked, CountryInfo* info, ULONG* answered);
}

}  // namespace os2
