// Runs the program's layers inside this process (the runtime's in-process
// run, with its output captured): a survey of the image by the recognise
// steps, and the program's whole run.
#include "pack/take_apart.h"

#include "image/image.h"
#include "image/load.h"
#include "layouts/layout_table.h"
#include "messages/messages.h"
#include "output/target_directory.h"
#include "runtime/posix/entry.h"
#include "runtime/runtime.h"

const char* const LayoutNames[LayoutCount] = {
    "IBM ROM entry table",
    "flash module table",
    "linked module chain",
    "segment table",
    "image without a table of its own (taken apart by the signature scan)",
};

namespace {

AddressSpace CopySpace()
{
    AddressSpace space(static_cast<size_t>(ImageSize));
    CopyFromImage(space.data(), uint32_t(space.size()), 0, ImageSize);
    return space;
}

// The start of the program's run, up to the loaded image: the folders'
// resets, the messages, the two work buffers, the first file.
bool LoadAsTheProgramDoes(Survey& survey)
{
    ResetMessages();
    ResetImage();
    ResetLoader();
    ResetOutput();
    ResetLayouts();
    LoadMessages();
    StagingBuffer = static_cast<uint8_t*>(AllocateBlock(WorkBufferSize));
    ExtractionBuffer = static_cast<uint8_t*>(AllocateBlock(WorkBufferSize));
    const Text name = Argument(1);
    const uint64_t size = OpenFirstFile(TextView(name), ArgumentIsCut(1));
    if (size > uint64_t(ImageSize)) {
        CloseFirstFile();
        survey.tooLarge = true;
        return false;
    }
    LoadImage(TextView(name), int32_t(size));
    return true;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

}  // namespace

Survey SurveyImage(const std::string& path)
{
    Survey survey;
    const InProcessResult run = RunStepsInProcess(
        [&] {
            if (!LoadAsTheProgramDoes(survey)) return;
            survey.fromParts = LoadedFromParts;
            survey.loadBase = uint32_t(LoadBase);
            survey.space = CopySpace();
            VersionRecord found{};
            for (int i = 0; i < LayoutCount; ++i) {
                if (LayoutOrder[i].recognise(found)) {
                    survey.layout = i;
                    break;
                }
            }
            survey.record = found;
            survey.moved = CopySpace() != survey.space;
        },
        {path}, "");
    survey.exitCode = run.exitCode;
    survey.report = run.standardError;
    return survey;
}

Listing TakeApart(const std::string& path, const std::string& directory)
{
    const InProcessResult run = RunInProcess({path, directory}, "");
    Listing listing{run.exitCode, run.standardOutput, run.standardError, Lines(run.standardOutput)};
    return listing;
}
