// The search for the BIOS version record, which leads to the module chain.
//
// A VersionRecord is 22 bytes: 12 characters of version text that begin
// with "AMIBIOSC", 6 bytes this program does not read, then the far pointer
// (offset word, segment word) of the first module chain header. It is found
// in one of three ways, tried in this order while none has succeeded:
//   1. a record whose text begins "AMIBIOSC0" and that ends on a 2 KiB
//      boundary, scanned from the top of the image down;
//   2. the "AMIBOOT ROM" marker near the top of the image, with the record's
//      offset in the dword at FFFA0h;
//   3. the "$SIP" marker at FFFD4h, with the 32-bit physical address of the
//      first byte past the record in the dword at FFFD0h.
#include "layouts/version_record.h"

#include "image/image.h"
#include "output/listing.h"
#include "output/records.h"
#include "runtime/runtime.h"

namespace {

constexpr int32_t RecordLength = VersionRecordLength;
constexpr int32_t ScanStep = VersionRecordBoundary;

// A record found by a locator must lie wholly inside the image: a locator's
// address is a plain number from the ROM and may point anywhere, and a
// record that runs past FFFFFh (or starts below 0) is no record of this
// image. Such a candidate counts as a mismatch.
bool RecordAt(int64_t address)
{
    if (!ImageContains(address, RecordLength)) return false;
    return ImageHolds(address, "AMIBIOSC");
}

// Takes the record that starts at `address`: its text is shown in double
// quotes on a line of its own, its pointer leads to the first module.
void TakeRecord(VersionRecord& found, int32_t position, int64_t address)
{
    found.position = position;
    found.text = ImageText(address, VersionTextLength);
    const Text line = QuotedText(TextView(found.text));
    WriteImageText(TextView(line));
    WriteLineEnd();
    RecordMessage(TextView(line));
    found.firstModuleOffset = ReadU16(address + VersionRecordPointerOffset);
    found.firstModuleSegment = ReadU16(address + VersionRecordPointerOffset + 2);
}

// The position of a scanned record is the 2 KiB boundary it ends on.
void ScanForRecord(VersionRecord& found)
{
    for (int32_t end = ImageSize; end > 0; end -= ScanStep) {
        if (ImageHolds(end - RecordLength, "AMIBIOSC0")) {
            TakeRecord(found, end, end - RecordLength);
            return;
        }
    }
}

// The position of a located record is its first byte. A record found at
// image address 0 is shown but leaves the position at 0, so it counts as
// not found and the later locators and the rest of the choice still run.
void TakeLocatedRecord(VersionRecord& found, int64_t address)
{
    TakeRecord(found, int32_t(address), address);
}

void LocateThroughBootRomMarker(VersionRecord& found)
{
    static constexpr int32_t markerPlaces[] = {0xFFF40, 0xFFF44, 0xFFF50, 0xFFF54};
    bool marked = false;
    for (int32_t place : markerPlaces) {
        if (ImageHolds(place, "AMIBOOT ROM")) {
            marked = true;
            break;
        }
    }
    if (!marked) return;
    uint32_t locator = ReadU32(0xFFFA0);
    // Candidate A: the low word is an offset in segment F000h.
    int64_t inSegment = 0xF0000 + int64_t(locator & 0xFFFF);
    if (RecordAt(inSegment)) {
        TakeLocatedRecord(found, inSegment);
        return;
    }
    // Candidate B: the whole value is an offset from the lowest loaded byte
    // (a 32-bit sum, which may land anywhere).
    int64_t fromBase = int64_t(uint32_t(LoadBase) + locator);
    if (RecordAt(fromBase)) TakeLocatedRecord(found, fromBase);
}

void LocateThroughSipMarker(VersionRecord& found)
{
    if (!ImageHolds(0xFFFD4, "$SIP")) return;
    uint32_t pastRecord = ReadU32(0xFFFD0);
    // Only a physical address in the top 512 KiB of the 4 GiB space maps
    // onto this image.
    if ((pastRecord & 0xFFF80000u) != 0xFFF80000u) return;
    int64_t start = int64_t(pastRecord & 0xFFFFF) - RecordLength;
    if (RecordAt(start)) TakeLocatedRecord(found, start);
}

}  // namespace

VersionRecord FindVersionRecord()
{
    VersionRecord found{};
    ScanForRecord(found);
    if (found.position == 0) LocateThroughBootRomMarker(found);
    if (found.position == 0) LocateThroughSipMarker(found);
    return found;
}
