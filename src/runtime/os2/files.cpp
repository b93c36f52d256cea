// Files, directories and paths of the OS/2 program: the input files, the
// module files of the target directory, making directories and forming full
// paths, through DosOpen and its companions.
//
// OS/2's file systems have no links and no file identity beyond the name:
// an input file is told by its full path (letter case ignored, as the file
// systems do), and what stands at a name is a file, a directory or a device.
#include "runtime/file_names.h"
#include "runtime/os2/full_path.h"
#include "runtime/layer_common.h"
#include "runtime/os2/layer.h"
#include "runtime/runtime.h"

using namespace os2;

namespace {

// The first file and at most 64 flash parts are read in one run.
constexpr int MostInputFiles = 65;

struct FilesState {
    // The target directory's path with its final separator, and the error
    // that makes every module file in it fail (0 when it is a directory).
    Text target;
    APIRET targetError;
    bool targetOpened;
    // The temporary file of the module being written, removed when the run
    // ends before it has taken its name.
    bool temporaryPending;
    Os2Name temporary;
    uint32_t temporaryAttempts;
    // Inside the must-complete section of a module's writing.
    bool mustComplete;
    // The full paths of the files this run has read.
    int inputCount;
    Text inputs[MostInputFiles];
};

FilesState Files{};

// The devices OS/2 opens in every directory besides the ones Windows has.
bool IsDeviceName(std::string_view name)
{
    if (IsReservedDeviceName(name)) return true;
    const std::string_view stem = name.substr(0, name.find('.'));
    constexpr std::string_view Devices[] = {"KBD$", "SCREEN$", "MOUSE$", "POINTER$"};
    for (std::string_view device : Devices)
        if (SameTextIgnoringCase(stem, device)) return true;
    return false;
}

bool IsNameSeparator(char c) { return c == '\\' || c == '/'; }

// Notes an opened input file by its full path, so that no module file
// replaces it.
void RememberInput(std::string_view name)
{
    Text full{};
    if (Files.inputCount >= MostInputFiles || !FullPath(Os2NameOf(name).bytes, full)) return;
    Files.inputs[Files.inputCount++] = full;
}

bool IsInputFile(std::string_view fullName)
{
    for (int i = 0; i < Files.inputCount; ++i)
        if (SameTextIgnoringCase(TextView(Files.inputs[i]), fullName)) return true;
    return false;
}

// 3, the path not found, when a directory on the way to `name` is a file;
// 0 otherwise. OS/2 itself answers so for such a name; the loader that runs
// the program on Linux instead ends the process inside its search for the
// name's letter case. So the directories on the way are asked for in turn,
// from the first: each query names a path whose directories are known to be
// directories, and the walk stops at the first one that is missing (the
// system then reports the name as missing itself).
APIRET FileOnTheWay(const Os2Name& name)
{
    size_t start = 0;
    if (name.bytes[0] != '\0' && name.bytes[1] == ':') start = 2;
    for (size_t i = start; name.bytes[i] != '\0'; ++i) {
        if (!IsNameSeparator(name.bytes[i]) || i == start || IsNameSeparator(name.bytes[i - 1])) continue;
        Os2Name directory = name;
        directory.bytes[i] = '\0';
        FileStatus3 status{};
        if (DosQueryPathInfo(directory.bytes, FileInfoStandard, &status, sizeof status) != NoError) return NoError;
        if (!(status.attributes & FileDirectory)) return ErrorPathNotFound;
    }
    return NoError;
}

// Opens an existing file for reading with mode 40h: read access, others
// may read and write meanwhile.
APIRET OpenExisting(std::string_view name, HFILE& handle)
{
    const Os2Name systemName = Os2NameOf(name);
    if (const APIRET onTheWay = FileOnTheWay(systemName)) return onTheWay;
    ULONG action = 0;
    APIRET error = DosOpen(systemName.bytes, &handle, &action, 0, FileNormal,
                           OpenActionOpenIfExists | OpenActionFailIfNew,
                           OpenAccessReadOnly | OpenShareDenyNone | OpenFlagsNoInherit, nullptr);
    // An open that fails because the file is not there is the missing file.
    if (error == ErrorOpenFailed) error = ErrorFileNotFound;
    return error;
}

bool CurrentDirectoryOf(int drive, Text& directory)
{
    char buffer[TextCapacity + 1];
    ULONG length = sizeof buffer;
    if (DosQueryCurrentDir(ULONG(drive), buffer, &length) != NoError) return false;
    size_t end = 0;
    while (end < sizeof buffer && buffer[end] != '\0') ++end;
    directory = TextOf(std::string_view(buffer, end));
    return true;
}

// The target directory's path followed by `name`, for the system; ends the
// run with the target's error when it is no directory.
Os2Name TargetName(std::string_view name, uint32_t location)
{
    if (!Files.targetOpened || Files.targetError != NoError) {
        APIRET error = Files.targetOpened ? Files.targetError : ErrorPathNotFound;
        if (error == ErrorFileNotFound) error = ErrorPathNotFound;
        FailureStop(int(error), location);
    }
    return Os2NameOf(TextView(JoinText(TextView(Files.target), name)));
}

// Ends the must-complete section of a module's writing, if it is in one: a
// signal exception held meanwhile is raised now.
void LeaveMustComplete()
{
    if (!Files.mustComplete) return;
    Files.mustComplete = false;
    ULONG nesting = 0;
    DosExitMustComplete(&nesting);
}

}  // namespace

// ---- input files -------------------------------------------------------------

void OpenForReading(File& file, std::string_view name)
{
    if (file.isOpen) CloseFile(file);
    HFILE handle = 0;
    const APIRET error = OpenExisting(name, handle);
    if (error != NoError) FailureStop(int(error), AtOpen);
    RememberInput(name);
    TakeOpenedHandle(file, intptr_t(handle));
}

void OpenPartForReading(File& file, std::string_view name)
{
    if (file.isOpen) CloseFile(file);
    // A device name opens the device, whatever the directory; a directory
    // is no part file either.
    if (IsDeviceName(LastNameComponent(name))) FailureStop(CodeFileNotFound, AtOpen);
    const Os2Name systemName = Os2NameOf(name);
    if (const APIRET onTheWay = FileOnTheWay(systemName)) FailureStop(int(onTheWay), AtOpen);
    FileStatus3 status{};
    const APIRET query = DosQueryPathInfo(systemName.bytes, FileInfoStandard, &status, sizeof status);
    if (query != NoError) FailureStop(int(query), AtOpen);
    if (status.attributes & FileDirectory) FailureStop(CodeFileNotFound, AtOpen);
    HFILE handle = 0;
    const APIRET error = OpenExisting(name, handle);
    if (error != NoError) FailureStop(int(error), AtOpen);
    ULONG type = 0, attributes = 0;
    if (DosQueryHType(handle, &type, &attributes) != NoError || (type & 0xFF) != HandleTypeFile) {
        DosClose(handle);
        FailureStop(CodeFileNotFound, AtOpen);
    }
    RememberInput(name);
    TakeOpenedHandle(file, intptr_t(handle));
}

bool InputNameTaken(std::string_view name)
{
    const Os2Name systemName = Os2NameOf(name);
    if (FileOnTheWay(systemName) != NoError) return false;
    FileStatus3 status{};
    const APIRET query = DosQueryPathInfo(systemName.bytes, FileInfoStandard, &status, sizeof status);
    return query != ErrorFileNotFound && query != ErrorPathNotFound;
}

void RefuseToOpen(std::string_view) { FailureStop(CodeFileNotFound, AtOpen); }

void RefuseLongName(std::string_view) { FailureStop(CodeNameTooLong, AtOpen); }

uint64_t FileSize(File& file)
{
    const HFILE handle = HFILE(file.handle);
    ULONG current = 0, end = 0;
    APIRET error = DosSetFilePtr(handle, 0, FileCurrent, &current);
    if (error == NoError) error = DosSetFilePtr(handle, 0, FileEnd, &end);
    if (error == NoError) error = DosSetFilePtr(handle, LONG(current), FileBegin, &current);
    if (error != NoError) FailureStop(int(error), AtSize);
    return end;
}

void SeekTo(File& file, int64_t offset)
{
    // The system counts positions in 31 bits: one past them is as far from
    // its reach as one before the start.
    if (offset < 0 || offset > 0x7FFFFFFF) FailureStop(CodeNegativeSeek, AtSeek);
    ULONG position = 0;
    const APIRET error = DosSetFilePtr(HFILE(file.handle), LONG(offset), FileBegin, &position);
    if (error != NoError) FailureStop(int(error), AtSeek);
}

void ReadExactly(File& file, void* buffer, uint32_t count)
{
    ReadInPieces(buffer, count, [&file](unsigned char* target, uint32_t wanted) {
        ULONG got = 0;
        const APIRET error = DosRead(HFILE(file.handle), target, wanted, &got);
        if (error != NoError) FailureStop(int(error), AtRead);
        return uint32_t(got);
    });
}

void CloseFile(File& file)
{
    if (!file.isOpen) return;
    file.isOpen = false;
    const APIRET error = DosClose(HFILE(file.handle));
    if (error != NoError) FailureStop(int(error), AtClose);
}

// ---- module files in the target directory ---------------------------------

void OpenTargetDirectory(std::string_view path)
{
    // The system has no handle on a directory to make files through: every
    // module file is made by its full name below the path, which must name
    // a directory (a file there is a path that cannot be found).
    Files.target = TextOf(path);
    Files.targetOpened = true;
    Text directory = Files.target;
    if (directory.length > 1 && IsNameSeparator(directory.bytes[directory.length - 1]) &&
        directory.bytes[directory.length - 2] != ':')
        --directory.length;
    const Os2Name name = Os2NameOf(TextView(directory));
    FileStatus3 status{};
    Files.targetError = FileOnTheWay(name);
    if (Files.targetError == NoError)
        Files.targetError = DosQueryPathInfo(name.bytes, FileInfoStandard, &status, sizeof status);
    if (Files.targetError == NoError && !(status.attributes & FileDirectory)) Files.targetError = ErrorPathNotFound;
}

TargetEntry LookInTarget(std::string_view name, const void* data, uint32_t count)
{
    if (IsDeviceName(name)) return TargetEntry::Other;
    const Os2Name full = TargetName(name, AtCreate);
    FileStatus3 status{};
    const APIRET query = DosQueryPathInfo(full.bytes, FileInfoStandard, &status, sizeof status);
    if (query == ErrorFileNotFound) return TargetEntry::Missing;
    if (query != NoError) FailureStop(int(query), AtCreate);
    if (status.attributes & FileDirectory) return TargetEntry::Other;
    Text fullPath{};
    if (FullPath(full.bytes, fullPath) && IsInputFile(TextView(fullPath))) return TargetEntry::InputFile;
    HFILE handle = 0;
    if (OpenExisting(full.bytes, handle) != NoError) return TargetEntry::File;
    ULONG type = 0, attributes = 0;
    if (DosQueryHType(handle, &type, &attributes) != NoError || (type & 0xFF) != HandleTypeFile) {
        DosClose(handle);
        return TargetEntry::Other;
    }
    // Only a file of the module's size is read.
    bool same = status.fileSize == count;
    const unsigned char* expected = static_cast<const unsigned char*>(data);
    unsigned char buffer[16384];
    for (uint32_t done = 0; same && done < count;) {
        const ULONG piece = count - done < sizeof buffer ? count - done : ULONG(sizeof buffer);
        ULONG got = 0;
        same = DosRead(handle, buffer, piece, &got) == NoError && got > 0;
        for (ULONG i = 0; same && i < got; ++i) same = buffer[i] == expected[done + i];
        done += got;
    }
    DosClose(handle);
    return same ? TargetEntry::SameFile : TargetEntry::File;
}

void ReplaceInTarget(std::string_view name, const void* data, uint32_t count)
{
    if (IsDeviceName(name)) FailureStop(CodeAccessDenied, AtCreate);
    const Os2Name full = TargetName(name, AtCreate);

    // From the temporary file's creation until the module has its name, a
    // signal exception waits: a Ctrl+C or a kill then ends the process with
    // no temporary file left, and never between the removal of the old file
    // and the move of the new one.
    ULONG nesting = 0;
    if (DosEnterMustComplete(&nesting) == NoError) Files.mustComplete = true;
    // A new temporary file; a name that is taken is never opened.
    HFILE handle = 0;
    bool created = false;
    for (uint32_t attempt = 0; attempt < TemporaryAttempts && !created; ++attempt) {
        ProcessInfo* process = nullptr;
        ThreadInfo* thread = nullptr;
        const ULONG id = DosGetInfoBlocks(&thread, &process) == NoError && process ? process->processId : 0;
        const Text temporary = TemporaryName(id, Files.temporaryAttempts++);
        const Os2Name path = TargetName(TextView(temporary), AtCreate);
        ULONG action = 0;
        const APIRET error = DosOpen(path.bytes, &handle, &action, 0, FileNormal,
                                     OpenActionFailIfExists | OpenActionCreateIfNew,
                                     OpenAccessReadWrite | OpenShareDenyReadWrite | OpenFlagsNoInherit, nullptr);
        if (error == ErrorOpenFailed) continue;
        if (error != NoError) FailureStop(int(error), AtCreate);
        Files.temporary = path;
        Files.temporaryPending = true;
        created = true;
    }
    if (!created) FailureStop(CodeAlreadyExists, AtCreate);  // every name tried already exists

    const char* bytes = static_cast<const char*>(data);
    for (uint32_t done = 0; done < count;) {
        ULONG written = 0;
        APIRET error = DosWrite(handle, bytes + done, count - done, &written);
        if (error == NoError && written == 0) error = CodeShortWrite;
        if (error != NoError) {
            DosClose(handle);
            if (error == ErrorDiskFull) error = CodeShortWrite;
            FailureStop(int(error), AtWrite);
        }
        done += written;
    }
    const APIRET closed = DosClose(handle);
    if (closed != NoError) FailureStop(int(closed), AtClose);
    // The system moves a file only to a free name: the old file goes first.
    // Between the two the module's whole bytes stand in the temporary file.
    const APIRET removed = DosDelete(full.bytes);
    if (removed != NoError && removed != ErrorFileNotFound) FailureStop(int(removed), AtCreate);
    const APIRET moved = DosMove(Files.temporary.bytes, full.bytes);
    if (moved != NoError) FailureStop(int(moved), AtCreate);
    Files.temporaryPending = false;
    LeaveMustComplete();
}

void RemoveOs2Temporary()
{
    if (Files.temporaryPending) {
        Files.temporaryPending = false;
        DosDelete(Files.temporary.bytes);
    }
    LeaveMustComplete();
}

void RefuseToReplace(std::string_view) { FailureStop(CodeAccessDenied, AtCreate); }

void FailOutOfMemory() { FailureStop(CodeNoSystemMemory, AtMemory); }

// ---- directories and paths -------------------------------------------------

void RefuseDirectory(std::string_view) { FailureStop(CodePathNotFound, AtCreate); }

// 0, 3 for a missing directory above it, 5 when it exists already, or the
// system's other code.
int MakeDirectory(std::string_view name)
{
    const Os2Name systemName = Os2NameOf(name);
    if (const APIRET onTheWay = FileOnTheWay(systemName)) return int(onTheWay);
    return int(DosCreateDir(systemName.bytes, nullptr));
}

bool FullPath(std::string_view name, Text& result)
{
    ULONG drive = 0, map = 0;
    if (DosQueryCurrentDisk(&drive, &map) != NoError || drive < 1 || drive > 26) return false;
    return FormOs2FullPath(name, int(drive), CurrentDirectoryOf, result);
}

char PathSeparator() { return '\\'; }

bool SeparatesDirectories(char c) { return IsNameSeparator(c); }
