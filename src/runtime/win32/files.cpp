// The Windows runtime layer's files: input files opened by name,
// directories, full paths and the path separators. The module files of the
// target directory are target.cpp's.
#include "runtime/file_names.h"
#include "runtime/layer_common.h"
#include "runtime/win32/layer.h"
#include "runtime/runtime.h"

namespace {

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

struct FilesState {
    // The files this run has read, by volume and file index: none of them is
    // ever replaced by a module file, whatever name it has in the target.
    int inputCount;
    FileIdentity inputs[MostInputFiles];
};

FilesState Files{};

// Takes an opened handle as the file when it is a plain disk file; else
// closes it and ends the run with `refusal`.
void TakePlainDiskFile(File& file, HANDLE handle, int refusal, uint32_t location)
{
    if (!IsPlainDiskFile(handle)) {
        CloseHandle(handle);
        FailureStop(refusal, location);
    }
    TakeOpenedHandle(file, intptr_t(handle));
}

// Notes an opened input file, so that no module file replaces it.
void RememberInput(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (Files.inputCount >= MostInputFiles || !GetFileInformationByHandle(handle, &info)) return;
    Files.inputs[Files.inputCount++] = FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh,
                                                    info.nFileIndexLow};
}

}  // namespace

bool IsInputFile(const BY_HANDLE_FILE_INFORMATION& info)
{
    for (int i = 0; i < Files.inputCount; ++i) {
        const FileIdentity& input = Files.inputs[i];
        if (input.volume == info.dwVolumeSerialNumber && input.indexHigh == info.nFileIndexHigh &&
            input.indexLow == info.nFileIndexLow)
            return true;
    }
    return false;
}

bool IsPlainDiskFile(HANDLE handle)
{
    if (GetFileType(handle) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// ---- files -----------------------------------------------------------------

void OpenForReading(File& file, std::string_view name)
{
    if (file.isOpen) CloseFile(file);
    SystemName systemName = NameOf(name);
    // Mode 40h: read access, others may read and write meanwhile.
    HANDLE handle = CreateFileA(systemName.bytes, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) FailureStop(int(GetLastError()), AtOpen);
    RememberInput(handle);
    TakeOpenedHandle(file, intptr_t(handle));
}

void OpenPartForReading(File& file, std::string_view name)
{
    if (file.isOpen) CloseFile(file);
    // A device name opens the device, whatever the directory.
    if (IsReservedDeviceName(LastNameComponent(name))) FailureStop(CodeFileNotFound, AtOpen);
    SystemName systemName = NameOf(name);
    DWORD attributes = GetFileAttributesA(systemName.bytes);
    if (attributes == INVALID_FILE_ATTRIBUTES) FailureStop(int(GetLastError()), AtOpen);
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
        FailureStop(CodeFileNotFound, AtOpen);
    // Opened as itself should it have become a reparse point meanwhile, and
    // tested once more through the handle.
    HANDLE handle = CreateFileA(systemName.bytes, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) FailureStop(int(GetLastError()), AtOpen);
    TakePlainDiskFile(file, handle, CodeFileNotFound, AtOpen);
    RememberInput(handle);
}

bool InputNameTaken(std::string_view name)
{
    const SystemName systemName = NameOf(name);
    if (GetFileAttributesA(systemName.bytes) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

void RefuseToOpen(std::string_view)
{
    FailureStop(CodeFileNotFound, AtOpen);
}

void RefuseLongName(std::string_view)
{
    FailureStop(CodeNameTooLong, AtOpen);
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
    ReadInPieces(buffer, count, [&file](unsigned char* target, uint32_t wanted) {
        DWORD got = 0;
        if (!ReadFile(HANDLE(file.handle), target, wanted, &got, nullptr)) {
            DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) FailureStop(CodeShortRead, AtRead);
            FailureStop(int(error), AtRead);
        }
        return uint32_t(got);
    });
}

void CloseFile(File& file)
{
    if (!file.isOpen) return;
    file.isOpen = false;
    if (!CloseHandle(HANDLE(file.handle))) FailureStop(int(GetLastError()), AtClose);
}

// ---- directories and paths -------------------------------------------------

void RefuseDirectory(std::string_view)
{
    FailureStop(CodePathNotFound, AtCreate);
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

