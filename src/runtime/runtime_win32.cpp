// The runtime layer for 32-bit Windows: standard streams, files,
// directories, environment, memory and the two ways a run ends, through
// kernel32 and user32 alone.
//
// The program is built without the C runtime: no exceptions, no global
// constructors (every global here is constant-initialised), no heap but
// VirtualAlloc. A run ends inside this file: Stop and the failure stop
// deliver the pending standard output, write the failure report to standard
// error in a single write, and end the process with ExitProcess.
#include "runtime/runtime.h"
#include "runtime/layer_common.h"
#include "runtime/runtime_win32.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "runtime/command_line.h"
#include "runtime/file_names.h"

namespace {

// The system's code for a position before the start of a file.
constexpr int CodeNegativeSeek = 131;
// An index outside a text, caught by the standard library's own check.
constexpr int CodeRangeCheck = 201;

// Standard output is collected here and delivered when the buffer is full,
// when the program flushes, and at the end; to a console every printing
// step is delivered as soon as it ends.
constexpr DWORD OutputCapacity = 65536;
// Standard input is read in pieces of this size (a console hands over one
// line per read).
constexpr DWORD InputCapacity = 4096;
// The longest command line Windows hands to a process is 32767 characters
// and its terminating zero.
constexpr DWORD CommandLineCapacity = 32768;
// A name handed to the system: a text of at most 255 bytes and its zero.
constexpr int NameCapacity = TextCapacity + 1;
// GetFullPathNameA's answer; anything longer than a text is cut to 255
// bytes afterwards, as every joined text is.
constexpr DWORD FullPathCapacity = 1024;
// The first file and at most 64 flash parts are read in one run.
constexpr int MostInputFiles = 65;

struct FileIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

struct RuntimeState {
    HANDLE input;
    HANDLE output;
    HANDLE error;
    bool outputIsConsole;
    bool outputBroken;
    DWORD pendingLength;
    char pending[OutputCapacity];
    DWORD inputPos;
    DWORD inputLength;
    bool inputEnded;
    unsigned char inputBuffer[InputCapacity];
    DWORD commandLineLength;
    char commandLine[CommandLineCapacity];
    // The target directory: its path (every module file is made by name
    // below it) and the handle held on it for the run, or the error of its
    // failed open.
    char targetPath[TextCapacity + 1];
    DWORD targetPathLength;
    HANDLE targetHandle;
    DWORD targetError;
    // The temporary file of the module being written, removed when the run
    // ends before it has taken its name.
    bool temporaryPending;
    char temporary[TextCapacity + 1];
    uint32_t temporaryAttempts;
    // The files this run has read, by volume and file index: none of them is
    // ever replaced by a module file, whatever name it has in the target.
    int inputCount;
    FileIdentity inputs[MostInputFiles];
};

RuntimeState State{};

// A text as a zero-ended name for the system.
struct SystemName {
    char bytes[NameCapacity];
};

SystemName NameOf(std::string_view name)
{
    SystemName result{};
    size_t length = name.size() < size_t(TextCapacity) ? name.size() : size_t(TextCapacity);
    for (size_t i = 0; i < length; ++i) result.bytes[i] = name[i];
    return result;
}

// Upper-case hexadecimal digits of the failure location, and decimal digits
// of a number, written into `text`.
void AppendHex8(Text& text, uint32_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int shift = 28; shift >= 0; shift -= 4) AppendChar(text, digits[(value >> shift) & 15]);
}

void AppendDecimal(Text& text, int32_t value)
{
    char digits[11];
    int count = 0;
    // Counted in unsigned arithmetic so that the most negative value has a
    // magnitude as well.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) AppendChar(text, '-');
    while (count) AppendChar(text, digits[--count]);
}

void WriteAll(HANDLE handle, const char* data, DWORD count, bool& failed, DWORD& error)
{
    failed = false;
    while (count > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, data, count, &written, nullptr)) {
            failed = true;
            error = GetLastError();
            return;
        }
        // A pipe in non-blocking mode takes nothing while it is full: wait
        // for its reader and go on.
        if (written == 0 && GetFileType(handle) == FILE_TYPE_PIPE) {
            Sleep(1);
            continue;
        }
        if (written == 0) {
            failed = true;
            error = CodeShortWrite;
            return;
        }
        data += written;
        count -= written;
    }
}

[[noreturn]] void EndProcess(int code, bool failure, uint32_t location);

[[noreturn]] void FailureStop(int code, uint32_t location)
{
    EndProcess(code, true, location);
}

// Delivers the collected standard output. A failure to deliver it ends the
// run once; the output that could not be delivered is dropped from then on.
void DeliverOutput()
{
    if (State.pendingLength == 0) return;
    DWORD length = State.pendingLength;
    State.pendingLength = 0;
    if (State.outputBroken) return;
    bool failed = false;
    DWORD error = 0;
    WriteAll(State.output, State.pending, length, failed, error);
    if (failed) {
        State.outputBroken = true;
        // A handle that is no handle: the program has no standard output.
        if (error == ERROR_INVALID_HANDLE) return;
        // A full disk behind a redirected standard output is a short write.
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) error = CodeShortWrite;
        FailureStop(int(error), AtOutput);
    }
}

void Emit(const char* bytes, size_t count)
{
    while (count > 0) {
        if (State.pendingLength == OutputCapacity) DeliverOutput();
        DWORD room = OutputCapacity - State.pendingLength;
        DWORD piece = count < room ? DWORD(count) : room;
        for (DWORD i = 0; i < piece; ++i) State.pending[State.pendingLength + i] = bytes[i];
        State.pendingLength += piece;
        bytes += piece;
        count -= piece;
    }
}

void EmitBlanks(int count)
{
    static const char blanks[] = "                                ";
    while (count > 0) {
        int piece = count < int(sizeof blanks - 1) ? count : int(sizeof blanks - 1);
        Emit(blanks, size_t(piece));
        count -= piece;
    }
}

void EndOfStep()
{
    if (State.outputIsConsole) DeliverOutput();
}

[[noreturn]] void EndProcess(int code, bool failure, uint32_t location)
{
    if (State.temporaryPending) {
        State.temporaryPending = false;
        DeleteFileA(State.temporary);
    }
    // The exit action: pending standard output is delivered first. When
    // that fails at the end, the code that ended the run stands.
    if (State.pendingLength && !State.outputBroken) {
        bool failed = false;
        DWORD error = 0;
        WriteAll(State.output, State.pending, State.pendingLength, failed, error);
    }
    State.pendingLength = 0;
    if (failure) {
        Text report = TextOf("Runtime error ");
        AppendDecimal(report, code);
        AppendText(report, " at ");
        AppendHex8(report, location);
        AppendText(report, " TID=1.\r\n");
        bool failed = false;
        DWORD error = 0;
        WriteAll(State.error, report.bytes, report.length, failed, error);
    }
    ExitProcess(UINT(code));
}

// Next byte of standard input without taking it; -1 at its end. A pipe
// whose writer has gone, a closed or missing handle and a console that
// reports its end all count as an input that has ended, so that the
// address prompt takes its proposal.
int PeekInput()
{
    if (State.inputPos < State.inputLength) return State.inputBuffer[State.inputPos];
    if (State.inputEnded) return -1;
    if (State.input == nullptr || State.input == INVALID_HANDLE_VALUE) {
        State.inputEnded = true;
        return -1;
    }
    DWORD got = 0;
    if (!ReadFile(State.input, State.inputBuffer, InputCapacity, &got, nullptr)) {
        DWORD error = GetLastError();
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF || error == ERROR_INVALID_HANDLE ||
            error == ERROR_NO_DATA) {
            State.inputEnded = true;
            return -1;
        }
        FailureStop(int(error), AtInput);
    }
    if (got == 0) {
        State.inputEnded = true;
        return -1;
    }
    State.inputPos = 0;
    State.inputLength = got;
    return State.inputBuffer[0];
}

void TakeInput()
{
    ++State.inputPos;
}

// The code pages of an OEM console in which file names keep their bytes.
bool IsConsoleCodePage(UINT codePage)
{
    static const UINT pages[] = {437, 737, 775, 850, 852, 855, 857, 858,
                                 860, 861, 862, 863, 864, 865, 866, 869};
    for (UINT page : pages)
        if (page == codePage) return true;
    return false;
}

std::string_view CommandLine()
{
    return std::string_view(State.commandLine, State.commandLineLength);
}

bool IsNameSeparator(char c)
{
    return c == '\\' || c == '/';
}

}  // namespace

// The header-only string_view checks its positions and calls this when one
// lies outside the text. The program never passes such a position; should it
// ever, the run ends with a failure report instead of reading outside.
namespace std {
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...)
{
    FailureStop(CodeRangeCheck, AtRangeCheck);
}
}  // namespace std

// ---- start-up --------------------------------------------------------------

void StartRuntime()
{
    // The console's code pages decide whether file names are taken in the
    // OEM code page, so that a name typed at an OEM console and printed
    // back names the file that is opened.
    UINT inputPage = GetConsoleCP();
    UINT outputPage = GetConsoleOutputCP();
    UINT oemPage = GetOEMCP();
    if ((inputPage == oemPage && outputPage == oemPage) ||
        (IsConsoleCodePage(inputPage) && IsConsoleCodePage(outputPage)))
        SetFileApisToOEM();

    State.input = GetStdHandle(STD_INPUT_HANDLE);
    State.output = GetStdHandle(STD_OUTPUT_HANDLE);
    State.error = GetStdHandle(STD_ERROR_HANDLE);
    State.outputIsConsole = GetFileType(State.output) == FILE_TYPE_CHAR;
    // A program started without a standard output discards the listing and
    // goes on, as the POSIX program does with its standard output on
    // /dev/null (so does a handle that turns out to be none, below).
    if (State.output == nullptr || State.output == INVALID_HANDLE_VALUE) State.outputBroken = true;

    // The command line is copied (cut at the system's own limit) and, while
    // the file functions work in the OEM code page, converted to it.
    const char* line = GetCommandLineA();
    DWORD length = 0;
    while (line && line[length] != '\0' && length < CommandLineCapacity - 1) {
        State.commandLine[length] = line[length];
        ++length;
    }
    State.commandLine[length] = '\0';
    State.commandLineLength = length;
    if (!AreFileApisANSI() && length > 0) CharToOemBuffA(State.commandLine, State.commandLine, length);
}

// ---- standard streams ------------------------------------------------------

void WriteText(std::string_view text, int width)
{
    if (width > int(text.size())) EmitBlanks(width - int(text.size()));
    Emit(text.data(), text.size());
    EndOfStep();
}

void WriteChar(char c, int width)
{
    WriteText(std::string_view(&c, 1), width);
}

void WriteNumber(int32_t value, int width)
{
    Text digits{};
    AppendDecimal(digits, value);
    WriteText(TextView(digits), width);
}

// ---- command line and environment -----------------------------------------

int ArgumentCount()
{
    return CountArguments(CommandLine());
}

Text Argument(int index)
{
    return ArgumentAt(CommandLine(), index);
}

bool ArgumentIsCut(int index)
{
    return ArgumentLengthAt(CommandLine(), index) > size_t(TextCapacity);
}

Text GetEnv(std::string_view name)
{
    // The block holds "NAME=value" entries one after another, each ended by
    // a zero byte, the whole ended by an empty entry.
    char* block = GetEnvironmentStrings();
    Text value{};
    if (!block) return value;
    for (const char* entry = block; *entry != '\0';) {
        size_t length = 0;
        while (entry[length] != '\0') ++length;
        std::string_view text(entry, length);
        if (text.size() > name.size() && text[name.size()] == '=' &&
            SameTextIgnoringCase(text.substr(0, name.size()), name)) {
            value = TextOf(text.substr(name.size() + 1));
            break;
        }
        entry += length + 1;
    }
    FreeEnvironmentStringsA(block);
    return value;
}

// ---- files -----------------------------------------------------------------

namespace {

bool IsDeviceName(std::string_view name)
{
    return IsReservedDeviceName(name);
}

// The last component of a name.
std::string_view BaseName(std::string_view name)
{
    size_t start = name.size();
    while (start > 0 && !IsNameSeparator(name[start - 1])) --start;
    return name.substr(start);
}

// True when an open handle is a plain file on a disk: no directory, no
// reparse point (a symbolic link or junction opened as itself), no device
// or pipe.
bool IsPlainDiskFile(HANDLE handle)
{
    if (GetFileType(handle) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// Takes an opened handle as the file when it is a plain disk file; else
// closes it and ends the run with `refusal`.
void TakePlainDiskFile(File& file, HANDLE handle, int refusal, uint32_t location)
{
    if (!IsPlainDiskFile(handle)) {
        CloseHandle(handle);
        FailureStop(refusal, location);
    }
    file.handle = intptr_t(handle);
    file.isOpen = true;
}

// Notes an opened input file, so that no module file replaces it.
void RememberInput(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (State.inputCount >= MostInputFiles || !GetFileInformationByHandle(handle, &info)) return;
    State.inputs[State.inputCount++] = FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh,
                                                    info.nFileIndexLow};
}

}  // namespace

void OpenForReading(File& file, std::string_view name)
{
    if (file.isOpen) CloseFile(file);
    SystemName systemName = NameOf(name);
    // Mode 40h: read access, others may read and write meanwhile.
    HANDLE handle = CreateFileA(systemName.bytes, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) FailureStop(int(GetLastError()), AtOpen);
    RememberInput(handle);
    file.handle = intptr_t(handle);
    file.isOpen = true;
}

void OpenPartForReading(File& file, std::string_view name)
{
    if (file.isOpen) CloseFile(file);
    // A device name opens the device, whatever the directory.
    if (IsDeviceName(BaseName(name))) FailureStop(ERROR_FILE_NOT_FOUND, AtOpen);
    SystemName systemName = NameOf(name);
    DWORD attributes = GetFileAttributesA(systemName.bytes);
    if (attributes == INVALID_FILE_ATTRIBUTES) FailureStop(int(GetLastError()), AtOpen);
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        FailureStop(ERROR_FILE_NOT_FOUND, AtOpen);
    // Opened as itself should it have become a reparse point meanwhile, and
    // tested once more through the handle.
    HANDLE handle = CreateFileA(systemName.bytes, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) FailureStop(int(GetLastError()), AtOpen);
    TakePlainDiskFile(file, handle, ERROR_FILE_NOT_FOUND, AtOpen);
    RememberInput(handle);
}

void RefuseToOpen(std::string_view)
{
    FailureStop(ERROR_FILE_NOT_FOUND, AtOpen);
}

void RefuseLongName(std::string_view)
{
    FailureStop(ERROR_FILENAME_EXCED_RANGE, AtOpen);
}

uint64_t FileSize(File& file)
{
    DWORD high = 0;
    DWORD low = GetFileSize(HANDLE(file.handle), &high);
    if (low == INVALID_FILE_SIZE) {
        DWORD error = GetLastError();
        if (error != NO_ERROR) FailureStop(int(error), AtSize);
    }
    return uint64_t(high) << 32 | low;
}

void SeekTo(File& file, int64_t offset)
{
    if (offset < 0) FailureStop(CodeNegativeSeek, AtSeek);
    LONG high = LONG(uint64_t(offset) >> 32);
    DWORD low = SetFilePointer(HANDLE(file.handle), LONG(uint32_t(offset)), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER) {
        DWORD error = GetLastError();
        if (error != NO_ERROR) FailureStop(int(error), AtSeek);
    }
}

void ReadExactly(File& file, void* buffer, uint32_t count)
{
    auto* target = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        DWORD got = 0;
        if (!ReadFile(HANDLE(file.handle), target, count, &got, nullptr)) {
            DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) FailureStop(CodeShortRead, AtRead);
            FailureStop(int(error), AtRead);
        }
        if (got == 0) FailureStop(CodeShortRead, AtRead);
        target += got;
        count -= got;
    }
}

void CloseFile(File& file)
{
    if (!file.isOpen) return;
    file.isOpen = false;
    if (!CloseHandle(HANDLE(file.handle))) FailureStop(int(GetLastError()), AtClose);
}

// ---- module files in the target directory ---------------------------------

void OpenTargetDirectory(std::string_view path)
{
    if (State.targetHandle && State.targetHandle != INVALID_HANDLE_VALUE) CloseHandle(State.targetHandle);
    SystemName name = NameOf(path);
    State.targetPathLength = 0;
    for (const char* c = name.bytes; *c; ++c) State.targetPath[State.targetPathLength++] = *c;
    State.targetPath[State.targetPathLength] = '\0';
    // The directory is opened by its name without the final separator (but
    // for a drive root): "file\" would be an invalid name rather than a path
    // that is not found.
    SystemName directory = name;
    size_t length = State.targetPathLength;
    if (length > 1 && IsNameSeparator(directory.bytes[length - 1]) && directory.bytes[length - 2] != ':')
        directory.bytes[length - 1] = '\0';
    // Held without delete sharing: while the run goes, the directory cannot
    // be renamed, removed or replaced by a link.
    State.targetHandle = CreateFileA(directory.bytes, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    State.targetError = State.targetHandle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    // A target that is a file, not a directory, is a path that cannot be
    // found, as it is for every file made below it.
    if (State.targetHandle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(State.targetHandle, &info) &&
            !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            CloseHandle(State.targetHandle);
            State.targetHandle = INVALID_HANDLE_VALUE;
            State.targetError = ERROR_PATH_NOT_FOUND;
        }
    }
}

namespace {

// The target directory's path followed by `name`, for the system.
SystemName TargetName(std::string_view name, uint32_t location)
{
    if (State.targetHandle == nullptr || State.targetHandle == INVALID_HANDLE_VALUE) {
        DWORD error = State.targetError;
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME || error == 0)
            error = ERROR_PATH_NOT_FOUND;
        FailureStop(int(error), location);
    }
    SystemName result{};
    size_t length = 0;
    for (DWORD i = 0; i < State.targetPathLength && length < size_t(TextCapacity); ++i)
        result.bytes[length++] = State.targetPath[i];
    for (char c : name)
        if (length < size_t(TextCapacity)) result.bytes[length++] = c;
    return result;
}

bool IsInputFile(const BY_HANDLE_FILE_INFORMATION& info)
{
    for (int i = 0; i < State.inputCount; ++i) {
        const FileIdentity& input = State.inputs[i];
        if (input.volume == info.dwVolumeSerialNumber && input.indexHigh == info.nFileIndexHigh &&
            input.indexLow == info.nFileIndexLow)
            return true;
    }
    return false;
}

// Opens what stands at a name as itself (a link is not followed), for
// looking at it or, with GENERIC_READ, reading it.
HANDLE OpenEntry(const SystemName& name, DWORD access)
{
    return CreateFileA(name.bytes, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

TargetEntry LookInTarget(std::string_view name, const void* data, uint32_t count)
{
    // A device name opens the device, whatever the directory.
    if (IsDeviceName(name)) return TargetEntry::Other;
    SystemName full = TargetName(name, AtCreate);
    DWORD attributes = GetFileAttributesA(full.bytes);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return TargetEntry::Missing;
        FailureStop(int(error), AtCreate);
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return TargetEntry::Link;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return TargetEntry::Other;
    HANDLE handle = OpenEntry(full, GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE) return TargetEntry::File;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) || !IsPlainDiskFile(handle)) {
        CloseHandle(handle);
        return TargetEntry::File;
    }
    if (IsInputFile(info)) {
        CloseHandle(handle);
        return TargetEntry::InputFile;
    }
    // Only a file of the module's size is read.
    bool same = info.nFileSizeHigh == 0 && info.nFileSizeLow == count;
    const unsigned char* expected = static_cast<const unsigned char*>(data);
    unsigned char buffer[16384];
    for (uint32_t done = 0; same && done < count;) {
        const DWORD piece = count - done < sizeof buffer ? count - done : DWORD(sizeof buffer);
        DWORD got = 0;
        same = ReadFile(handle, buffer, piece, &got, nullptr) && got > 0;
        for (DWORD i = 0; same && i < got; ++i) same = buffer[i] == expected[done + i];
        done += got;
    }
    CloseHandle(handle);
    return same ? TargetEntry::SameFile : TargetEntry::File;
}

void ReplaceInTarget(std::string_view name, const void* data, uint32_t count)
{
    if (IsDeviceName(name)) FailureStop(ERROR_ACCESS_DENIED, AtCreate);
    const SystemName full = TargetName(name, AtCreate);

    HANDLE handle = INVALID_HANDLE_VALUE;
    for (uint32_t attempt = 0; attempt < TemporaryAttempts && handle == INVALID_HANDLE_VALUE; ++attempt) {
        const Text temporary = TemporaryName(GetCurrentProcessId(), State.temporaryAttempts++);
        const SystemName path = TargetName(TextView(temporary), AtCreate);
        handle = CreateFileA(path.bytes, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            FailureStop(int(error), AtCreate);
        }
        for (int i = 0; i <= TextCapacity; ++i) State.temporary[i] = path.bytes[i];
        State.temporaryPending = true;
    }
    if (handle == INVALID_HANDLE_VALUE) FailureStop(ERROR_ALREADY_EXISTS, AtCreate);

    bool failed = false;
    DWORD error = 0;
    WriteAll(handle, static_cast<const char*>(data), count, failed, error);
    if (failed) {
        CloseHandle(handle);
        // A full disk is the short write.
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) error = CodeShortWrite;
        FailureStop(int(error), AtWrite);
    }
    if (!CloseHandle(handle)) FailureStop(int(GetLastError()), AtClose);
    // A symbolic link or junction at the name is removed, never written
    // through; the new file takes its place.
    const DWORD attributes = GetFileAttributesA(full.bytes);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryA(full.bytes) : DeleteFileA(full.bytes);
        if (!removed) FailureStop(int(GetLastError()), AtCreate);
    }
    if (!MoveFileExA(State.temporary, full.bytes, MOVEFILE_REPLACE_EXISTING))
        FailureStop(int(GetLastError()), AtCreate);
    State.temporaryPending = false;
}

void RefuseToReplace(std::string_view)
{
    FailureStop(ERROR_ACCESS_DENIED, AtCreate);
}

void FailOutOfMemory()
{
    FailureStop(ERROR_NOT_ENOUGH_MEMORY, AtMemory);
}

// ---- directories and paths -------------------------------------------------

void RefuseDirectory(std::string_view)
{
    FailureStop(ERROR_PATH_NOT_FOUND, AtCreate);
}

int MakeDirectory(std::string_view name)
{
    SystemName systemName = NameOf(name);
    if (CreateDirectoryA(systemName.bytes, nullptr)) return 0;
    return int(GetLastError());
}

bool FullPath(std::string_view name, Text& result)
{
    // The empty name stands for the current directory.
    SystemName systemName = NameOf(name.empty() ? std::string_view(".") : name);
    char full[FullPathCapacity];
    DWORD length = GetFullPathNameA(systemName.bytes, FullPathCapacity, full, nullptr);
    if (length == 0 || length >= FullPathCapacity) return false;
    result = TextOf(std::string_view(full, length));
    // The system drops a final "." of the last component ("out." becomes
    // "out"); the name keeps it. "." and ".." themselves are resolved.
    size_t last = name.size();
    while (last > 0 && !IsNameSeparator(name[last - 1])) --last;
    std::string_view component = name.substr(last);
    bool onlyDots = true;
    for (char c : component) onlyDots = onlyDots && c == '.';
    if (!component.empty() && component.back() == '.' && !onlyDots &&
        (result.length == 0 || result.bytes[result.length - 1] != '.'))
        AppendChar(result, '.');
    return true;
}

char PathSeparator()
{
    return '\\';
}

bool SeparatesDirectories(char c)
{
    return IsNameSeparator(c);
}

// ---- memory, country, ending -----------------------------------------------

void* AllocateBlock(uint32_t size)
{
    void* block = VirtualAlloc(nullptr, size ? size : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!block) FailureStop(CodeNoMemory, AtMemory);
    return block;
}

void ReleaseBlock(void* block)
{
    if (block) VirtualFree(block, 0, MEM_RELEASE);
}

int QueryCountryCode()
{
    return 1;
}

void Stop(int exitCode)
{
    EndProcess(exitCode, false, 0);
}

// The hooks of the console pieces that are the same on every system.
void LayerDeliverOutput() { DeliverOutput(); }
int LayerPeekInput() { return PeekInput(); }
void LayerTakeInput() { TakeInput(); }
