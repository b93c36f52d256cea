// Loading a plain ROM file or a flash image split over several part files
// into the address-space image.
#include "image/load.h"

#include <cstring>

#include "image/address_prompt.h"
#include "image/image.h"
#include "output/module_file.h"
#include "output/target_directory.h"
#include "runtime/runtime.h"

int32_t InputFileCount = 0;
File InputFile{};

namespace {

// The 128-byte header at the start of every file of a flash image.
struct FlashPartHeader {
    uint8_t bytes[128];
};

// A zero-ended text field of the header, at most `size` bytes.
std::string_view HeaderText(const FlashPartHeader& header, int offset, int size)
{
    const char* start = reinterpret_cast<const char*>(header.bytes + offset);
    int length = 0;
    while (length < size && start[length] != 0) ++length;
    return std::string_view(start, size_t(length));
}

// A part file names its successor; the name must stay inside the first
// file's directory. An empty name names no file (it would open the
// directory itself).
bool IsSafePartName(std::string_view name)
{
    if (name.empty()) return false;
    for (char c : name)
        if (c == '/' || c == '\\') return false;
    return name.find("..") == std::string_view::npos;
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
            target = RomImage + position;
        } else {
            pieceEnd = end;
            target = nullptr;
        }
        if (!target && pieceEnd - position > WorkBufferSize) pieceEnd = position + WorkBufferSize;
        uint32_t piece = uint32_t(pieceEnd - position);
        ReadExactly(InputFile, target ? target : StagingBuffer, piece);
        position = pieceEnd;
    }
}

// The part files opened by this load. A header that names a file already
// loaded (compared without regard to letter case, as files are found) would
// make the load go round without end, so such a name ends the load as the
// last part of the image does; so does a set of more than MaxPartFiles.
constexpr int MaxPartFiles = 64;
Text PartFileNames[MaxPartFiles];
int PartFileCount = 0;

bool AlreadyLoaded(const Text& name)
{
    if (PartFileCount >= MaxPartFiles) return true;
    for (int i = 0; i < PartFileCount; ++i)
        if (SameTextIgnoringCase(TextView(PartFileNames[i]), TextView(name))) return true;
    return false;
}

}  // namespace

void ResetLoader()
{
    InputFileCount = 0;
    InputFile = File{};
    PartFileCount = 0;
}

namespace {

// Prints the name of the next input file and a blank, then opens it, or,
// for a name the program will not follow, ends the run as for a file that
// does not exist.
void OpenNamedInput(bool follow)
{
    WriteText(TextView(CurrentFileName));
    WriteText(" ");
    FlushOutput();
    if (!follow) RefuseToOpen(TextView(CurrentFileName));
    OpenForReading(InputFile, TextView(CurrentFileName));
    ++InputFileCount;
}

}  // namespace

void OpenInputFile()
{
    OpenNamedInput(true);
}

void LoadImage()
{
    Text firstArgument = Argument(1);
    SplitResult first = SplitPath(TextView(firstArgument));
    int32_t lowestLoadAddress = ImageSize;
    bool chainStart = true;
    // A ".BIO" file whose own chain again ends in a boot block part would
    // reopen itself without end: the boot block rule applies once per run.
    bool bootBlockRuleDone = false;
    PartFileNames[PartFileCount++] = firstArgument;

    for (;;) {
        FlashPartHeader header;
        SeekTo(InputFile, 0);
        ReadExactly(InputFile, header.bytes, sizeof header.bytes);

        if (memcmp(header.bytes + 0x5A, "FLASH", 6) != 0) {
            // A plain image: it ends where the current load base is.
            LoadBase = int32_t(uint32_t(LoadBase) - uint32_t(InputSize));
            SeekTo(InputFile, 0);
            ReadIntoImage(LoadBase, uint32_t(InputSize));
            CloseFile(InputFile);
            WriteLineEnd();
            return;
        }

        uint32_t chainSize = LoadU32(header.bytes + 0x21);
        uint32_t partOffset = LoadU32(header.bytes + 0x50);
        uint32_t partLength = LoadU32(header.bytes + 0x54);
        uint8_t lastPartFlag = header.bytes[0x59];
        if (chainStart) {
            LoadBase = int32_t(uint32_t(LoadBase) - chainSize);
            if (InputFileCount > 1) LoadBase = int32_t(uint32_t(LoadBase) & 0xFFFF0000u);
            chainStart = false;
        }
        SeekTo(InputFile, int64_t(FileSize(InputFile)) - int64_t(partLength));
        int32_t address = AskLoadAddress(int32_t(uint32_t(LoadBase) + partOffset));
        if (address < lowestLoadAddress) lowestLoadAddress = address;
        ReadIntoImage(address, partLength);
        CloseFile(InputFile);

        Text nextName = TextOf(HeaderText(header, 0x60, 32));
        bool follow = IsSafePartName(TextView(nextName));
        if (HeaderText(header, 0x28, 40) == "Boot Block" && lastPartFlag == 0xFF && !bootBlockRuleDone) {
            // The boot block part never ends the load: the rest of the image
            // follows in the first file's namesake with the extension .BIO.
            lastPartFlag = 0;
            nextName = JoinText(TextView(first.base), ".BIO");
            follow = true;
            chainStart = true;
            bootBlockRuleDone = true;
        }
        Text nextFile = JoinText(TextView(first.directory), TextView(nextName));
        if (lastPartFlag == 0xFF || (follow && AlreadyLoaded(nextFile))) {
            InputSize = 0;
            LoadedFromParts = true;
            LoadBase = lowestLoadAddress;
            return;
        }
        if (PartFileCount < MaxPartFiles) PartFileNames[PartFileCount++] = nextFile;
        CurrentFileName = nextFile;
        OpenNamedInput(follow);
    }
}
