// The order of one run: banner, arguments, buffers, loading, the target
// directory, then the walk of the first layout that recognises the image.
#include "program/program.h"

#include "image/image.h"
#include "image/load.h"
#include "layouts/layout_table.h"
#include "messages/messages.h"
#include "output/target_directory.h"
#include "runtime/runtime.h"

void ResetWorkAreas()
{
    ResetMessages();
    ResetImage();
    ResetLoader();
    ResetOutput();
    ResetLayouts();
}

namespace {

// Writes the decimal digits of a file size.
void WriteUnsigned(uint64_t value)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    Text text{};
    while (count) AppendChar(text, digits[--count]);
    WriteText(TextView(text));
}

}  // namespace

void RomPeelMain()
{
    ResetWorkAreas();
    LoadMessages();
    WriteText("\rROMPEEL * 1998.03.31..2004.10.04");
    WriteLineEnd();

    int arguments = ArgumentCount();
    if (arguments < 1 || arguments > 2) {
        WriteMessage(MsgUsage);
        WriteLineEnd();
        Stop(1);
    }
    WriteLineEnd();

    StagingBuffer = static_cast<uint8_t*>(AllocateBlock(WorkBufferSize));
    ExtractionBuffer = static_cast<uint8_t*>(AllocateBlock(WorkBufferSize));

    const Text firstName = Argument(1);
    const uint64_t size = OpenFirstFile(TextView(firstName), ArgumentIsCut(1));
    if (size > uint64_t(ImageSize)) {
        CloseFirstFile();
        WriteLineEnd();
        WriteMessage(MsgFileTooLarge);
        WriteUnsigned(size);
        WriteLineEnd();
        Stop(1);
    }
    LoadImage(TextView(firstName), int32_t(size));

    Text target = arguments == 2 ? Argument(2) : Text{};
    PrepareTargetDirectory(TextView(target));

    // The first layout of the table that recognises the image is walked;
    // the last one, the signature scan, takes any image.
    VersionRecord found{};
    int exitCode = 1;
    for (const Layout& layout : LayoutOrder) {
        if (layout.recognise(found)) {
            exitCode = layout.walk(found);
            break;
        }
    }
    Stop(exitCode);
}
