// The order of one run: banner, arguments, buffers, loading, the target
// directory, then the walk of the first layout that recognises the image.
#include "program/program.h"

#include "image/image.h"
#include "image/load.h"
#include "layouts/layout_table.h"
#include "layouts/unlisted_records.h"
#include "messages/messages.h"
#include "output/records.h"
#include "output/target_directory.h"
#include "runtime/records.h"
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

// What `rompeel --help` prints, the same in every language.
constexpr std::string_view HelpLines[] = {
    "usage: rompeel <(first) input file> [<target directory>]",
    "       rompeel --help | --version",
    "Takes PC BIOS ROM images apart: lists their modules and writes each to a file.",
    "Manual page: man rompeel",
};

// Answers `--help` or `--version` given as the only argument, when no file
// of that name is there to take apart (which would be taken apart as any
// other): prints the usage or the version and ends the run with code 0.
void AnswerQuestion()
{
    if (ArgumentCount() != 1) return;
    const Text argument = Argument(1);
    const std::string_view asked = TextView(argument);
    if (asked != "--help" && asked != "--version") return;
    if (InputNameTaken(asked)) return;
    if (asked == "--version") {
        WriteText("rompeel " ROMPEEL_VERSION);
        WriteLineEnd();
    } else {
        for (std::string_view line : HelpLines) {
            WriteText(line);
            WriteLineEnd();
        }
    }
    Stop(0);
}

// The "input" record: the first file as the command line names it, and its
// size.
void RecordInput(std::string_view name, uint64_t size)
{
    if (!RecordsWanted()) return;
    RecordLine line = StartRecord("input");
    AddRecordText(line, name);
    AddRecordDecimal(line, size);
    WriteRecord(line);
}

}  // namespace

void RomPeelMain()
{
    ResetWorkAreas();
    AnswerQuestion();
    LoadMessages();
    WriteText("\rROMPEEL * 1998.03.31..2004.10.04");
    WriteLineEnd();

    int arguments = ArgumentCount();
    if (arguments < 1 || arguments > 2) {
        WriteMessage(MsgUsage);
        WriteLineEnd();
        RecordMessage(MessageText(MsgUsage));
        Stop(1);
    }
    WriteLineEnd();

    StagingBuffer = static_cast<uint8_t*>(AllocateBlock(WorkBufferSize));
    ExtractionBuffer = static_cast<uint8_t*>(AllocateBlock(WorkBufferSize));

    const Text firstName = Argument(1);
    const uint64_t size = OpenFirstFile(TextView(firstName), ArgumentIsCut(1));
    RecordInput(TextView(firstName), size);
    if (size > uint64_t(ImageSize)) {
        CloseFirstFile();
        WriteLineEnd();
        Text tooLarge = TextOf(MessageText(MsgFileTooLarge));
        AppendText(tooLarge, TextView(DecimalText(size)));
        WriteText(TextView(tooLarge));
        WriteLineEnd();
        RecordMessage(TextView(tooLarge));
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
            RecordLayout(layout.name);
            exitCode = layout.walk(found);
            // The record file names the compressed records beside those a
            // table lists; the signature scan, the last entry, searches for
            // its modules itself.
            if (&layout != &LayoutOrder[LayoutCount - 1]) RecordUnlistedRecords();
            break;
        }
    }
    Stop(exitCode);
}
