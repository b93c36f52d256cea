// The Windows runtime layer's module files: each made in the target
// directory (held open for the run) as a temporary file, marked for deletion
// until it is complete, then given the module's name; the console's end
// waits for a module being written.
#include "runtime/file_names.h"
#include "runtime/layer_common.h"
#include "runtime/runtime.h"
#include "runtime/win32/layer.h"

namespace {

struct TargetState {
    // The target directory: its path (every module file is made by name
    // below it) and the handle held on it for the run, or the error of its
    // failed open.
    char targetPath[TextCapacity + 1];
    DWORD targetPathLength;
    HANDLE targetHandle;
    DWORD targetError;
    // The temporary file of the module being written: its path and the
    // handle it was made with, through which it is removed when the run ends
    // before it has taken its name.
    bool temporaryPending;
    char temporary[TextCapacity + 1];
    HANDLE temporaryHandle;
    bool temporaryMarked;  // marked for deletion while it is written
    uint32_t temporaryAttempts;
    // Held while a module is written and takes its name (see OnConsoleEnd);
    // made ready by WatchConsoleEnd at the start of the run.
    CRITICAL_SECTION moduleSpan;
    bool moduleSpanReady;
    bool inModuleSpan;
};

TargetState Files{};

// Sets or takes back the mark that deletes a file when its last handle is
// closed; the handle needs DELETE access. The call came with Windows Vista:
// it is looked up, so that the program still starts on older systems, where
// nothing can be marked (false: the temporary file is then removed by its
// path, and a link at a module's name is refused rather than removed by a
// path that may lead through it).
bool MarkForDeletion(HANDLE handle, bool deleted)
{
    using SetInformation = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    static const SetInformation setInformation = reinterpret_cast<SetInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetFileInformationByHandle")));
    if (!setInformation) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleted ? TRUE : FALSE;
    return setInformation(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Ctrl+C, Ctrl+Break and the closing of the console (or a log-off) reach the
// program on a thread of the system's own, and their default handling ends
// the process there and then. This handler first waits for the module being
// written to take its name (or for the run's end to remove it), keeps the
// span held so that no other begins, and then lets the default handling
// end the process: a console end leaves no temporary file behind.
BOOL WINAPI OnConsoleEnd(DWORD)
{
    if (Files.moduleSpanReady) EnterCriticalSection(&Files.moduleSpan);
    return FALSE;
}

// Enters and leaves the span in which a module's temporary file exists.
void EnterModuleSpan()
{
    if (!Files.moduleSpanReady) return;
    EnterCriticalSection(&Files.moduleSpan);
    Files.inModuleSpan = true;
}

void LeaveModuleSpan()
{
    if (!Files.inModuleSpan) return;
    Files.inModuleSpan = false;
    LeaveCriticalSection(&Files.moduleSpan);
}

}  // namespace

void WatchConsoleEnd()
{
    InitializeCriticalSection(&Files.moduleSpan);
    Files.moduleSpanReady = true;
    SetConsoleCtrlHandler(OnConsoleEnd, TRUE);
}

// The temporary file goes through the handle it was made with, never by its
// path: that names whatever lies there now.
void RemovePendingTemporary()
{
    if (Files.temporaryPending) {
        Files.temporaryPending = false;
        const bool marked = MarkForDeletion(Files.temporaryHandle, true);
        CloseHandle(Files.temporaryHandle);
        // A system that cannot mark a file has it removed by its path.
        if (!marked) DeleteFileA(Files.temporary);
    }
    LeaveModuleSpan();
}

// ---- module files in the target directory ---------------------------------

void OpenTargetDirectory(std::string_view path)
{
    if (Files.targetHandle && Files.targetHandle != INVALID_HANDLE_VALUE) CloseHandle(Files.targetHandle);
    SystemName name = NameOf(path);
    Files.targetPathLength = 0;
    for (const char* c = name.bytes; *c; ++c) Files.targetPath[Files.targetPathLength++] = *c;
    Files.targetPath[Files.targetPathLength] = '\0';
    // The directory is opened by its name without the final separator (but
    // for a drive root): "file\" would be an invalid name rather than a path
    // that is not found.
    SystemName directory = name;
    size_t length = Files.targetPathLength;
    if (length > 1 && IsNameSeparator(directory.bytes[length - 1]) && directory.bytes[length - 2] != ':')
        directory.bytes[length - 1] = '\0';
    // Held without delete sharing: while the run goes, the directory cannot
    // be renamed, removed or replaced by a link.
    Files.targetHandle = CreateFileA(directory.bytes, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    Files.targetError = Files.targetHandle == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    // A target that is a file, not a directory, is a path that cannot be
    // found, as it is for every file made below it.
    if (Files.targetHandle != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info;
        if (GetFileInformationByHandle(Files.targetHandle, &info) &&
            !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            CloseHandle(Files.targetHandle);
            Files.targetHandle = INVALID_HANDLE_VALUE;
            Files.targetError = ERROR_PATH_NOT_FOUND;
        }
    }
}

namespace {

// The target directory's path followed by `name`, for the system.
SystemName TargetName(std::string_view name, uint32_t location)
{
    if (Files.targetHandle == nullptr || Files.targetHandle == INVALID_HANDLE_VALUE) {
        DWORD error = Files.targetError;
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME || error == 0)
            error = ERROR_PATH_NOT_FOUND;
        FailureStop(int(error), location);
    }
    SystemName result{};
    size_t length = 0;
    for (DWORD i = 0; i < Files.targetPathLength && length < size_t(TextCapacity); ++i)
        result.bytes[length++] = Files.targetPath[i];
    for (char c : name)
        if (length < size_t(TextCapacity)) result.bytes[length++] = c;
    return result;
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
    if (IsReservedDeviceName(name)) return TargetEntry::Other;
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

namespace {

// Creates a new temporary file in the target directory, marked for deletion
// while it is written (a process ended from outside, even by force, leaves
// nothing; a system that cannot mark it goes on without). Others may rename
// or delete it meanwhile, so that MoveFileExA can take it by its path while
// its handle stays open.
HANDLE CreateTemporary()
{
    for (uint32_t attempt = 0; attempt < TemporaryAttempts; ++attempt) {
        const Text temporary = TemporaryName(GetCurrentProcessId(), Files.temporaryAttempts++);
        const SystemName path = TargetName(TextView(temporary), AtCreate);
        HANDLE handle = CreateFileA(path.bytes, GENERIC_WRITE | DELETE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            FailureStop(int(error), AtCreate);
        }
        for (int i = 0; i <= TextCapacity; ++i) Files.temporary[i] = path.bytes[i];
        Files.temporaryHandle = handle;
        Files.temporaryPending = true;
        Files.temporaryMarked = MarkForDeletion(handle, true);
        return handle;
    }
    FailureStop(CodeAlreadyExists, AtCreate);
}

// A symbolic link or junction at the name is removed as itself, through a
// handle on the link, never through what it leads to; the new file then
// takes its place.
void RemoveLinkAt(const SystemName& full)
{
    const DWORD attributes = GetFileAttributesA(full.bytes);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return;
    HANDLE link = OpenEntry(full, DELETE);
    if (link == INVALID_HANDLE_VALUE) FailureStop(int(GetLastError()), AtCreate);
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(link, &info)) {
        const DWORD error = GetLastError();
        CloseHandle(link);
        FailureStop(int(error), AtCreate);
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        const bool removed = MarkForDeletion(link, true);
        const DWORD error = GetLastError();
        CloseHandle(link);
        if (!removed) FailureStop(int(error), AtCreate);
        return;
    }
    CloseHandle(link);
    // The system opened what the link leads to although asked for the link
    // itself (Wine does so with the links of its host system): nothing is
    // removed through it. A link to a directory ends the run as a directory
    // at the name does; any other is replaced as itself by the rename.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) FailureStop(CodeAccessDenied, AtCreate);
}

}  // namespace

void ReplaceInTarget(std::string_view name, const void* data, uint32_t count)
{
    if (IsReservedDeviceName(name)) FailureStop(CodeAccessDenied, AtCreate);
    const SystemName full = TargetName(name, AtCreate);

    EnterModuleSpan();
    HANDLE handle = CreateTemporary();
    DWORD error = 0;
    if (!WriteAll(handle, static_cast<const char*>(data), count, error)) {
        // A full disk is the short write.
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) error = CodeShortWrite;
        FailureStop(int(error), AtWrite);
    }
    RemoveLinkAt(full);
    // Complete: the file is kept from here on, as it takes its name.
    if (Files.temporaryMarked && !MarkForDeletion(handle, false)) FailureStop(int(GetLastError()), AtClose);
    if (!MoveFileExA(Files.temporary, full.bytes, MOVEFILE_REPLACE_EXISTING))
        FailureStop(int(GetLastError()), AtCreate);
    Files.temporaryPending = false;
    const DWORD closeError = CloseHandle(handle) ? 0 : GetLastError();
    LeaveModuleSpan();
    if (closeError != 0) FailureStop(int(closeError), AtClose);
}

void RefuseToReplace(std::string_view)
{
    FailureStop(CodeAccessDenied, AtCreate);
}

