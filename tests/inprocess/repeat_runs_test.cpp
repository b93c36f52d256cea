// Several runs of the program in one process, as the tests and the fuzzers
// make them: each run starts afresh. Whatever a walk changes (the mix
// buffer, the visited chain headers, the member names written, the part
// files loaded, the decoders' rings) must not carry over into the next run,
// and runs that end early leave no descriptor open behind them.
#include <cstdlib>
#include <filesystem>

#include "support/e2e_harness.h"
#include "runtime/posix/entry.h"
#include "samples.h"
#include "samples_more.h"
#include "support/lha_member.h"

using namespace e2e;

namespace {

// The descriptors the process holds open; -1 where the system does not
// list them.
int OpenDescriptorCount()
{
    if (!std::filesystem::exists("/proc/self/fd")) return -1;
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// LANG unset while a test runs in-process, as RunRompeel leaves it for the
// program it starts: the texts are the English ones either way.
class WithoutLang {
public:
    WithoutLang()
    {
        if (const char* lang = std::getenv("LANG")) saved_ = lang;
        unsetenv("LANG");
    }
    ~WithoutLang()
    {
        if (saved_) setenv("LANG", saved_->c_str(), 1);
    }
    WithoutLang(const WithoutLang&) = delete;
    WithoutLang& operator=(const WithoutLang&) = delete;

private:
    std::optional<std::string> saved_;
};

}  // namespace

// A last part whose next-name field would be refused leaves no refusal
// behind for the first file of the next run, and runs that end while a
// file is open (a file shorter than the part header) leave no descriptor
// open behind them.
TEST(RepeatRuns, RunsInOneProcessStartAfresh)
{
    WithoutLang withoutLang;
    TempDir dir;
    FlashPart last = OneFilePart(false);
    last.nextName = "../elsewhere.bin";  // flag FFh: the name is never used
    WriteFileBytes(dir / "last.bin", FlashPartFile(last));
    WriteFileBytes(dir / "plain.rom", BlankData(0x10000, 0xFF));
    WriteFileBytes(dir / "short.bin", Bytes(100, 0x00));
    const std::string out = dir / "out";

    const int descriptorsBefore = OpenDescriptorCount();
    struct Case { std::string file; int exitCode; std::string out; bool report; };
    const Case cases[] = {
        {dir / "last.bin", 1, Banner + "\r\n" + dir / "last.bin" + " " + Prompt(0xE0000) + NotABiosEn, false},
        {dir / "plain.rom", 1, Banner + "\r\n" + dir / "plain.rom" + " \r\n" + NotABiosEn, false},
        {dir / "short.bin", 100, Banner + "\r\n" + dir / "short.bin" + " ", true},
        {dir / "short.bin", 100, Banner + "\r\n" + dir / "short.bin" + " ", true},
        {dir / "plain.rom", 1, Banner + "\r\n" + dir / "plain.rom" + " \r\n" + NotABiosEn, false},
    };
    for (const Case& c : cases) {
        const InProcessResult run = RunInProcess({c.file, out}, "");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.file;
        EXPECT_EQ(run.standardOutput, c.out) << c.file;
        if (!c.report) {
            EXPECT_EQ(run.standardError, "") << c.file;
        }
        else EXPECT_TRUE(IsFailureReport(run.standardError, c.exitCode)) << run.standardError;
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptorsBefore);
}

// ---- an image of every layout and of every walker tried after the scan ----------

namespace {

// One input of the repeated runs: its files (the first one is named on
// the command line) and a file its run must write, which shows that the
// run did walk the layout.
struct LayoutImage {
    const char* layout;
    std::vector<std::pair<std::string, Bytes>> files;
    std::string written;
    size_t fileCount = 0;   // the files it writes; 0: any number
};

// A module chain behind a version record: a runtime module that goes into
// MIX.dec and a stored one after it.
Bytes ChainImageForRepeats()
{
    ImageBuilder image(0x20000);
    image.PutVersionRecord(0xFBFEA, "AMIBIOSC0627", 0xE000, 0x0000);
    image.PutCompressedModule(0xE0000, 0xE000, 0x1000, 0x0100, 0x02, 0xF000, 0x0000,
                              MakeCompressedRecord(CodeLikeData(0x800, 51), true));
    image.PutStoredModule(0xE1000, 0xFFFF, 0x0000, 0x0C, 0x0000, 0x0000, BytesOf("ABCD"));
    return image.bytes;
}

// Two archive members of the same name: the second is written under its
// address name, as a name already written in this run.
Bytes MemberImageForRepeats()
{
    ImageBuilder image(0x10000);
    LhaMemberFields fields;
    fields.name = BytesOf("same.rom");
    fields.data = CodeLikeData(0x600, 52);
    const Bytes member = MakeLhaMember(fields).bytes;
    image.Put(0xF0000, member);
    image.Put(0xF4000, member);
    return image.bytes;
}

// The 18-byte block chain: two LZSS blocks, as the "BCPCMP" entry says.
Bytes BlockChainImage()
{
    ImageBuilder image(0x20000);
    uint32_t at = 0xE0400;
    for (const auto& [type, segment, data] :
         {std::tuple{uint8_t(0x04), uint16_t(0x7000), CodeLikeData(0x300, 53)},
          std::tuple{uint8_t(0x09), uint16_t(0xE823), TextLikeData(0x81, 54)}}) {
        const Bytes payload = LiteralLzss(data);
        Bytes block = BlockChainHeader(type, segment, uint32_t(data.size()), uint32_t(payload.size()));
        block.insert(block.end(), payload.begin(), payload.end());
        image.Put(at, block);
        at += uint32_t(block.size());
    }
    image.PutText(0xFFF00, std::string("BCPCMP\x02\x01!\x00?", 11));  // byte 0Bh: 00h, LZSS
    return image.bytes;
}

// The 27-byte header chain: an LZSS module named by its header's address,
// then a stored one named by its load address, linked back to the first.
Bytes ClassChainImage()
{
    constexpr uint32_t PhysicalBase = 0xFFF00000;
    ImageBuilder image(0x20000);
    const Bytes l = TextLikeData(0x123, 55), lPayload = LiteralLzss(l);
    Bytes first = ClassChainHeader({0, 0, 'L', 3, 0, 0x123, uint32_t(lPayload.size()), 0});
    first.insert(first.end(), lPayload.begin(), lPayload.end());
    image.Put(0xE0200, first);
    const Bytes x = CodeLikeData(0x100, 56);
    Bytes second = ClassChainHeader({0xE0200 + PhysicalBase, 0, 'X', 0, 0xF0000, 0x100, 0x100, 0x100});
    second.insert(second.end(), x.begin(), x.end());
    image.Put(0xE0200 + uint32_t(first.size()), second);
    return image.bytes;
}

// A flash set of two parts whose lower part begins with a headerless lh5
// stream: found by the search of flash sets.
std::vector<std::pair<std::string, Bytes>> Lh5SearchSet()
{
    FlashPart high;
    high.chainSize = 0x20000;
    high.partOffset = 0x10000;
    high.lastPartFlag = 0x00;
    high.nextName = "p2.bin";
    high.data = BlankData(0x10000, 0xFF);
    FlashPart low = high;
    low.partOffset = 0;
    low.lastPartFlag = 0xFF;
    low.nextName = "";
    low.data = BlankData(0x10000, 0xFF);
    const Bytes stream = Lh5EncodeLikeLha(CodeLikeData(0x2000, 57));
    std::copy(stream.begin(), stream.end(), low.data.begin());
    return {{"p1.bin", FlashPartFile(high)}, {"p2.bin", FlashPartFile(low)}};
}

std::vector<LayoutImage> LayoutImages()
{
    return {
        {"IbmRom", {{"ibm.rom", BuildIbmRomSample()}}, ""},
        {"FlashTable", {{"swapped.rom", BuildSwappedFlashSample()}}, ""},
        {"ModuleChain", {{"chain.rom", BuildChainSample()}}, "MIX.dec"},
        {"ModuleChainSmall", {{"small-chain.rom", ChainImageForRepeats()}}, "MIX.dec"},
        {"SegmentTable", {{"segtable.rom", BuildSegmentTableSample()}}, "MIX.dec"},
        {"SignatureScan", {{"scan.rom", BuildScanSample()}}, ""},
        {"FlashParts",
         {{"flash.bin", BuildFlashBootPart()}, {"flash.BIO", BuildFlashBioPart()}, {"flash.BI1", BuildFlashBi1Part()}},
         ""},
        {"FlashPartOptionRom", {{"part.bin", FlashPartFile(OneFilePart(true))}}, "000E0000.dec"},
        {"LhaMembers", {{"members.rom", BuildMemberSample()}}, ""},
        {"LhaMembersOfOneName", {{"same-members.rom", MemberImageForRepeats()}}, "same.rom", 2},
        {"BlockChain", {{"blocks.rom", BlockChainImage()}}, "70000000.dec"},
        {"HeaderChain", {{"headers.rom", ClassChainImage()}}, "000F0000.dec"},
        {"Lh5SearchOfFlashSets", Lh5SearchSet(), ""},
    };
}

}  // namespace

// Every image, run first as a process of its own, then twice in this
// process with runs of all the others between: each run in the process
// gives the process's standard output, exit code and files.
TEST(RepeatRuns, EveryLayoutRunsAsAFreshProcessWouldTwiceInOneProcess)
{
    WithoutLang withoutLang;
    TempDir dir;
    const std::vector<LayoutImage> images = LayoutImages();
    std::vector<ProgramRun> fresh;
    std::vector<std::map<std::string, Bytes>> freshFiles;
    for (const LayoutImage& image : images) {
        const std::string folder = dir / image.layout;
        std::filesystem::create_directory(folder);
        for (const auto& [name, bytes] : image.files) WriteFileBytes(folder + "/" + name, bytes);
        RunOptions options;
        options.workingDirectory = folder;
        options.stdinFromDevNull = true;
        fresh.push_back(RunRompeel({folder + "/" + image.files[0].first, folder + "/out"}, options));
        freshFiles.push_back(ReadAllFiles(folder + "/out"));
        EXPECT_EQ(fresh.back().err, "") << image.layout;
        // The run did walk its layout: it wrote modules, this one among them.
        EXPECT_FALSE(freshFiles.back().empty()) << image.layout;
        if (!image.written.empty()) {
            EXPECT_EQ(freshFiles.back().count(image.written), 1u) << image.layout;
        }
        if (image.fileCount) {
            EXPECT_EQ(freshFiles.back().size(), image.fileCount) << image.layout;
        }
    }

    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < images.size(); ++i) {
            SCOPED_TRACE(std::string(images[i].layout).append(", in-process run ").append(std::to_string(round + 1)));
            const std::string folder = dir / images[i].layout;
            const std::string out = folder + "/out" + std::to_string(round);
            const InProcessResult run = RunInProcess({folder + "/" + images[i].files[0].first, out}, "");
            EXPECT_EQ(run.standardOutput, fresh[i].out);
            EXPECT_EQ(run.exitCode, fresh[i].exitCode);
            EXPECT_EQ(run.standardError, "");
            EXPECT_TRUE(SameFiles(ReadAllFiles(out), freshFiles[i]));
        }
    }
}
