// Loading a plain ROM file or a flash image split over several part files
// into the address-space image.
#include "image/load.h"

#include <cstring>

#include "image/address_prompt.h"
#include "image/image.h"
#include "runtime/file_names.h"
#include "runtime/paths.h"
#include "runtime/records.h"
#include "runtime/runtime.h"

namespace {

// The input file being read: the first file, then each flash part in turn.
File InputFile{};
// The files opened so far in this run, the first one included.
int32_t InputFileCount = 0;

// The 128-byte header at the start of every file of a flash image, as
// stored (32-bit fields little-endian):
//   21h  chain size: the bytes of the chain of parts that this part begins
//   28h  title, zero-ended within 40 bytes ("Boot Block" on the boot block part)
//   50h  part offset: where the part lies in its chain
//   54h  part length: the part's data are the last this many bytes of the file
//   59h  last part flag: FFh on the last part of a chain
//   5Ah  "FLASH" and a zero byte, which make the file a flash part
//   60h  name of the next part file, zero-ended within 32 bytes
constexpr uint32_t FlashPartHeaderSize = 128;

struct FlashPartHeader {
    bool isFlashPart;
    uint32_t chainSize;
    Text title;
    uint32_t partOffset;
    uint32_t partLength;
    uint8_t lastPartFlag;
    Text nextName;
};

// A zero-ended text field of `size` bytes at most.
Text HeaderText(const uint8_t* field, int size)
{
    Text text{};
    for (int i = 0; i < size && field[i] != 0; ++i) AppendChar(text, char(field[i]));
    return text;
}

// Reads the first 128 bytes of the input file as a part header (a file
// shorter than that ends the run as a short read).
FlashPartHeader ReadPartHeader()
{
    uint8_t bytes[FlashPartHeaderSize];
    SeekTo(InputFile, 0);
    ReadExactly(InputFile, bytes, sizeof bytes);
    FlashPartHeader header{};
    header.isFlashPart = memcmp(bytes + 0x5A, "FLASH", 6) == 0;
    header.chainSize = LoadU32(bytes + 0x21);
    header.title = HeaderText(bytes + 0x28, 40);
    header.partOffset = LoadU32(bytes + 0x50);
    header.partLength = LoadU32(bytes + 0x54);
    header.lastPartFlag = bytes[0x59];
    header.nextName = HeaderText(bytes + 0x60, 32);
    return header;
}

// A part file names its successor; the name must stay inside the first
// file's directory and name the same file to both programs. An empty name
// or "." names no file (it would open the directory itself); a separator of
// either system, a drive prefix (":") or ".." would lead out of the
// directory; a control byte has no place in a file name. The characters
// Windows refuses in names, a final "." or blank (which Windows drops) and
// the names of devices would make the Windows program open another file,
// or none, than the POSIX one: all of them are refused as well.
bool IsSafePartName(std::string_view name)
{
    if (name.empty() || name == "." || name.back() == '.' || name.back() == ' ') return false;
    for (char c : name)
        if (NonNameCharacters.find(c) != std::string_view::npos || IsControlByte(c)) return false;
    return name.find("..") == std::string_view::npos && !IsReservedDeviceName(name);
}

// Reads `count` bytes from the current position of the input file to image
// address `address`. Bytes that would land outside the image are read into
// the staging buffer and dropped, so that a short file fails as it would
// without the bound, and nothing is written outside RomImage.
void ReadIntoImage(int64_t address, uint32_t count)
{
    int64_t position = address;
    int64_t end = address + int64_t(count);
    while (position < end) {
        int64_t pieceEnd;
        uint8_t* target;
        if (position < 0) {
            pieceEnd = end < 0 ? end : 0;
            target = nullptr;
        } else if (position < ImageSize) {
            pieceEnd = end < ImageSize ? end : ImageSize;
            target = ImageForLoading(position);
        } else {
            pieceEnd = end;
            target = nullptr;
        }
        if (!target && pieceEnd - position > WorkBufferSize) pieceEnd = position + WorkBufferSize;
        uint32_t piece = uint32_t(pieceEnd - position);
        // The image's pages in one request rather than one by one as the
        // read fills them.
        if (target) PrepareMemory(target, piece);
        ReadExactly(InputFile, target ? target : StagingBuffer, piece);
        position = pieceEnd;
    }
}

// The part files opened by this load. A header that names a file already
// loaded (compared without regard to letter case, as files are found) would
// make the load go round without end, so such a name ends the load as the
// last part of the image does; so does a set of more than MostPartFiles.
Text PartFileNames[MostPartFiles];
int PartFileCount = 0;

// True when the name is that of a file loaded already, or the set is full.
bool AlreadyLoaded(const Text& name)
{
    if (PartFileCount >= MostPartFiles) return true;
    for (int i = 0; i < PartFileCount; ++i)
        if (SameTextIgnoringCase(TextView(PartFileNames[i]), TextView(name))) return true;
    return false;
}

// The placements of the parts read, one per part file at most.
PlacedPart PartPlacements[MostPlacedParts];
int PartPlacementCount = 0;

// Notes where a part's data landed, clipped to the image.
void NotePlacement(int64_t address, uint32_t length)
{
    int64_t start = address < 0 ? 0 : address;
    int64_t end = address + int64_t(length);
    if (end > ImageSize) end = ImageSize;
    if (start >= end || PartPlacementCount >= MostPlacedParts) return;
    PartPlacements[PartPlacementCount++] = PlacedPart{start, uint32_t(end - start)};
}

// The "part" record of the part file just read: the name it was opened
// under, and where its data landed in the image (the part of them the image
// holds: none, at the image's edge, for data wholly outside it).
void RecordPart(int64_t address, uint32_t length)
{
    if (!RecordsWanted()) return;
    int64_t start = address < 0 ? 0 : address;
    int64_t end = address + int64_t(length);
    if (end > ImageSize) end = ImageSize;
    if (start > ImageSize - 1) start = ImageSize - 1;
    RecordLine line = StartRecord("part");
    AddRecordText(line, TextView(OpenedInputName()));
    AddRecordHex(line, uint32_t(start), 5);
    AddRecordHex(line, end > start ? uint32_t(end - start) : 0);
    WriteRecord(line);
}

}  // namespace

void ResetLoader()
{
    InputFileCount = 0;
    InputFile = File{};
    PartFileCount = 0;
    PartPlacementCount = 0;
}

int PlacedPartCount() { return PartPlacementCount; }

PlacedPart PlacedPartAt(int index) { return PartPlacements[index]; }

namespace {

// True when the first file's directory and a next part's name fit in one
// text: cut, the joined name would name another file.
bool FitsBehind(const Text& directory, const Text& name)
{
    return int(directory.length) + int(name.length) <= TextCapacity;
}

// Opens the next part file, the first file's directory followed by `name`:
// prints its name and a blank, then opens it, or, for a name the program
// will not follow, ends the run as for a file that does not exist (or, for
// a name too long to join, as for a name too long). Only a regular file is
// taken as a part, never a link to one.
void OpenNextPart(const Text& directory, const Text& name, bool follow)
{
    const Text partName = JoinText(TextView(directory), TextView(name));
    WriteText(TextView(directory));
    WriteImageText(TextView(name));
    WriteText(" ");
    FlushOutput();
    if (!follow) RefuseToOpen(TextView(partName));
    if (!FitsBehind(directory, name)) RefuseLongName(TextView(partName));
    OpenPartForReading(InputFile, TextView(partName));
    ++InputFileCount;
}

}  // namespace

uint64_t OpenFirstFile(std::string_view name, bool cut)
{
    WriteText(name);
    WriteText(" ");
    FlushOutput();
    if (cut) RefuseLongName(name);
    OpenForReading(InputFile, name);
    ++InputFileCount;
    return FileSize(InputFile);
}

void CloseFirstFile()
{
    CloseFile(InputFile);
}

void LoadImage(std::string_view firstName, int32_t size)
{
    SplitResult first = SplitPath(firstName);
    InputSize = size;
    int32_t lowestLoadAddress = ImageSize;
    bool chainStart = true;
    // A ".BIO" file whose own chain again ends in a boot block part would
    // reopen itself without end: the boot block rule applies once per run.
    bool bootBlockRuleDone = false;
    PartFileNames[PartFileCount++] = TextOf(firstName);

    for (;;) {
        const FlashPartHeader header = ReadPartHeader();
        if (!header.isFlashPart) {
            // A plain image: it ends where the current load base is.
            LoadBase = int32_t(uint32_t(LoadBase) - uint32_t(InputSize));
            SeekTo(InputFile, 0);
            ReadIntoImage(LoadBase, uint32_t(InputSize));
            CloseFile(InputFile);
            WriteLineEnd();
            return;
        }

        uint8_t lastPartFlag = header.lastPartFlag;
        if (chainStart) {
            LoadBase = int32_t(uint32_t(LoadBase) - header.chainSize);
            if (InputFileCount > 1) LoadBase = int32_t(uint32_t(LoadBase) & 0xFFFF0000u);
            chainStart = false;
        }
        // Sizes and positions of part files are 64-bit: a part file of 4 GiB
        // or more still has its part data at its end.
        SeekTo(InputFile, int64_t(FileSize(InputFile)) - int64_t(header.partLength));
        int32_t address = AskLoadAddress(int32_t(uint32_t(LoadBase) + header.partOffset));
        if (address < lowestLoadAddress) lowestLoadAddress = address;
        ReadIntoImage(address, header.partLength);
        NotePlacement(address, header.partLength);
        CloseFile(InputFile);
        RecordPart(address, header.partLength);

        Text nextName = header.nextName;
        bool follow = IsSafePartName(TextView(nextName));
        if (TextView(header.title) == "Boot Block" && lastPartFlag == 0xFF && !bootBlockRuleDone) {
            // The boot block part never ends the load: the rest of the image
            // follows in the first file's namesake with the extension .BIO.
            lastPartFlag = 0;
            nextName = JoinText(TextView(first.base), ".BIO");
            follow = true;
            chainStart = true;
            bootBlockRuleDone = true;
        }
        Text nextFile = JoinText(TextView(first.directory), TextView(nextName));
        if (lastPartFlag == 0xFF || (follow && FitsBehind(first.directory, nextName) && AlreadyLoaded(nextFile))) {
            InputSize = 0;
            LoadedFromParts = true;
            LoadBase = lowestLoadAddress;
            return;
        }
        if (PartFileCount < MostPartFiles) PartFileNames[PartFileCount++] = nextFile;
        OpenNextPart(first.directory, nextName, follow);
    }
}
