// The pieces of rompeel-batch called directly: SHA-256, the record file,
// JSON strings, the flash set grouping and the tests behind a reason.
#include <gtest/gtest.h>

#include <filesystem>

#include "batch/collect.h"
#include "batch/probe.h"
#include "batch/records.h"
#include "batch/report.h"
#include "batch/sha256.h"
#include "batch_support.h"
#include "support/image_builder.h"

using namespace batch;

namespace {

// The copy runs from iterators, so zero bytes inside the data stay in the string; ROM images are
// full of them.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The known digests, and lengths around the 56-byte end of a padded block
// and the 64-byte block, where the padding takes one block more.
TEST(BatchSha256, GivesKnownDigests)
{
    // The 56-letter input needs 56 + 1 + 8 = 65 bytes with its padding mark and length, one more
    // than a block holds. A million bytes are exactly 15625 blocks of 64, so there the padding
    // fills a block of its own.
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The message gives the length instead of the input, which for the last case would be a
    // million letters.
    for (const auto& c : cases) EXPECT_EQ(Sha256Hex(c.input), c.digest) << c.input.size() << " bytes";
    // Pieces of any size give the digest of the whole.
    const Bytes data = RandomData(1000, 5);
    // The cuts test what is carried over between two calls: nothing at 0, one byte short of a
    // block at 63, a full block at 64, one byte into the next at 65. A cut at 999 leaves a single
    // byte for the second call.
    for (size_t cut : {0, 1, 55, 56, 63, 64, 65, 999}) {
        Sha256 hash;
        hash.Add(data.data(), cut);
        hash.Add(data.data() + cut, data.size() - cut);
        EXPECT_EQ(HexDigest(hash.Finish()), Sha256Hex(Text(data))) << cut;
    }
}

// One text holds each kind of line once or more, and a kind the reader does not know, so the
// checks below also show that lines do not disturb each other.
TEST(BatchRecords, ReadsEveryKindOfRecord)
{
    // The input's size is decimal, while positions and lengths of parts and modules are
    // hexadecimal without a prefix: "131200" is read as 131200, but the part length "20000" as
    // 20000h. A "-" stands for a value that is absent.
    const RunRecords r = ParseRecords(
        "rompeel-records\t1\n"
        "input\tsets/flash.bin\t131200\n"
        "part\tsets/flash.bin\tE0000\t20000\n"
        "part\tsets/flash.BIO\tD0000\t10000\n"
        "layout\tsignature-scan\n"
        "layout\tlha-members\n"
        "message\t\"AMIBIOSC0627\"\n"
        "module\t000E0878\t05B28\t0000:0000\t8bios.bin\tpacked\t00009275\t8bios.bin\twritten\n"
        "module\t000E8000\t00300\t????:????\tT=??\tpacked\t-\t-\tdecompress-error\n"
        "module\t000F0000\t00010\tF000:0000\tRuntime\tstored\t00000010\tF0000000.dec\twritten+mix\n"
        "module\t000F1000\t00010\t0000:0000\tX\tstored\t00000010\t-\tnot-written the name is taken\n"
        "future\tsomething\n"
        "end\t0\n");
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.input, "sets/flash.bin");
    EXPECT_EQ(r.inputSize, 131200u);
    // The counts are asserted, not just expected, because the lines after them index into the
    // vectors.
    ASSERT_EQ(r.parts.size(), 2u);
    EXPECT_EQ(r.parts[1].file, "sets/flash.BIO");
    EXPECT_EQ(r.parts[1].address, 0xD0000u);
    EXPECT_EQ(r.parts[1].length, 0x10000u);
    EXPECT_EQ(r.layouts, (std::vector<std::string>{"signature-scan", "lha-members"}));
    // The quotation marks belong to the message and are kept.
    EXPECT_EQ(r.messages, (std::vector<std::string>{"\"AMIBIOSC0627\""}));
    ASSERT_EQ(r.modules.size(), 4u);
    const ModuleRecord& m = r.modules[0];
    EXPECT_EQ(m.filePosition, 0xE0878u);
    EXPECT_EQ(m.length, 0x5B28u);
    EXPECT_EQ(m.target, "0000:0000");
    EXPECT_EQ(m.type, "8bios.bin");
    EXPECT_TRUE(m.packed);
    EXPECT_EQ(m.unpacked, 0x9275u);
    EXPECT_EQ(m.file, "8bios.bin");
    EXPECT_EQ(m.status, "written");
    // A "-" for the unpacked size gives no value, which differs from a size of 0; a "-" for the
    // file gives an empty name.
    EXPECT_FALSE(r.modules[1].unpacked.has_value());
    EXPECT_EQ(r.modules[1].file, "");
    EXPECT_EQ(r.modules[1].status, "decompress-error");
    EXPECT_FALSE(r.modules[2].packed);
    EXPECT_EQ(r.modules[2].status, "written+mix");
    // The last field is split at its first blank: the word before it is the status, the rest the
    // reason. "written+mix" has no blank and stays whole.
    EXPECT_EQ(r.modules[3].status, "not-written");
    EXPECT_EQ(r.modules[3].reason, "the name is taken");
    // A line of an unknown kind is kept whole with its tab, and the "end" line behind it is still
    // read.
    EXPECT_EQ(r.unreadable, (std::vector<std::string>{"future\tsomething"}));
    EXPECT_EQ(r.exitCode, 0);
}

// A record file cut short (a killed run) has no end; a file of another
// kind is not opened at all; a line cut in the middle is not taken.
TEST(BatchRecords, CutAndForeignFiles)
{
    // A first line whose version is no number counts as foreign, even with a good "end" behind it.
    // In the fifth text the module line cut at "000E" is dropped and the one before it kept. In
    // the last, "sideways" is neither packed nor stored, so that module is dropped but the end
    // still counts.
    const struct {
        const char* text;
        bool opened;
        size_t modules;
        bool ended;
    } cases[] = {
        {"", false, 0, false},
        {"rompeel-records\tone\nend\t0\n", false, 0, false},
        {"something else\nend\t0\n", false, 0, false},
        {"rompeel-records\t1\ninput\tx\t5\nlayout\tibm-rom\n", true, 0, false},
        {"rompeel-records\t1\nmodule\t000E0000\t00010\t0000:0000\tX\tstored\t00000010\tx.dec\twritten\nmodule\t000E",
         true, 1, false},
        {"rompeel-records\t1\nmodule\t000E0000\t00010\t0000:0000\tX\tsideways\t00000010\tx.dec\twritten\nend\t1\n",
         true, 0, true},
    };
    for (const auto& c : cases) {
        const RunRecords r = ParseRecords(c.text);
        EXPECT_EQ(r.opened, c.opened) << c.text;
        EXPECT_EQ(r.modules.size(), c.modules) << c.text;
        // A run has ended when an exit code is there, whatever its value: "end 1" counts as well.
        EXPECT_EQ(r.exitCode.has_value(), c.ended) << c.text;
    }
}

TEST(BatchJson, StringsAreValidJsonWhateverTheBytes)
{
    const struct {
        std::string text;
        const char* json;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("\t\n\x01\x7F", 4), "\"\\u0009\\u000A\\u0001\\u007F\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},       // UTF-8 stays
        {"\xE9t\xE9", "\"\\u00E9t\\u00E9\""},     // Latin-1 bytes become their characters
        {"\xC3", "\"\\u00C3\""},                   // a cut sequence
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

// Images for the tests behind a reason: 64 KiB, with a reset jump and a
// copyright text where a case wants one.
std::string CodeImage(bool resetJump, const std::string& copyright = "")
{
    ImageBuilder image(0x10000, 0x00);
    image.Put(0xF0000, CodeLikeData(0xC000, 7));
    if (!copyright.empty()) image.PutText(0xFE000, copyright);
    if (resetJump) image.PutResetJump("01/01/92");
    return Text(image.bytes);
}

// The even and the odd bytes of an image.
std::string Half(const std::string& image, size_t first)
{
    // With `first` 0 this gives the even bytes, with 1 the odd ones; a 64 KiB image yields 32 KiB
    // each.
    std::string half;
    for (size_t i = first; i < image.size(); i += 2) half += image[i];
    return half;
}

TEST(BatchProbe, GivesTheReasonTheBytesShow)
{
    // The 01h byte in the text comes back as "?" in the expected reasons, since a reason must stay
    // printable.
    const std::string code = CodeImage(true, "(C) Copyright 1992 Example Systems\x01 Inc.");
    std::string packed = CodeImage(false);
    const Bytes noise = RandomData(0x3000, 3);
    // Offset 4000h of an image loaded at F0000h is F4000h, and 3000h bytes of noise end at F6FFFh:
    // the range the expected reason names.
    std::copy(noise.begin(), noise.end(), packed.begin() + 0x4000);
    Bytes video(0x8000, 0x00);
    video[0] = 0x55;
    video[1] = 0xAA;
    // The length byte counts 512-byte blocks: 40h × 512 = 32768 bytes, the whole image.
    video[2] = 0x40;
    // The word at 18h points to the PCI data structure at 40h. Its base class byte, 0Fh further
    // on, is 03h for a display controller, which makes this a video ROM and not just an option
    // ROM.
    video[0x18] = 0x40;
    const std::string pcir = "PCIR";
    std::copy(pcir.begin(), pcir.end(), video.begin() + 0x40);
    video[0x40 + 0x0F] = 0x03;
    const Bytes optionRom = OptionRom(TextLikeData(0x800, 4), 0x04);
    // An image of 4000h bytes begins at FC000h, where the header is then found. The ROM's four
    // blocks give the 2048 bytes of the reason, and FFh fills the rest.
    Bytes optionImage(0x4000, 0xFF);
    std::copy(optionRom.begin(), optionRom.end(), optionImage.begin());

    const struct {
        const char* name;
        std::string bytes;
        std::vector<Sibling> siblings;
        const char* kind;
        std::string text;
    } cases[] = {
        {"Empty", "", {}, "empty", "empty file"},
        {"TooSmall", std::string(100, '\0'), {}, "too-small", "too small for a ROM (100 bytes)"},
        {"Text", "image\tsha256\r\nrom.bin\t\xC3\xA9\n", {}, "text", "a text file, no ROM image"},
        {"TooLarge", std::string(0x100001, '\0'), {}, "too-large", "larger than the 1 MiB address space"},
        {"PlainCode", code, {}, "plain-code",
         "plain code with nothing packed (entropy at most 6.4 bits per byte, a reset vector at FFFF0h); "
         "\"(C) Copyright 1992 Example Systems? Inc.\""},
        {"NoResetVector", CodeImage(false), {}, "no-structure",
         "no known structure (entropy at most 6.4 bits per byte, no reset vector)"},
        {"Packed", packed, {}, "packed-unknown",
         "packed data of an unknown kind (high entropy at F4000h-F6FFFh)"},
        {"VideoRom", Text(video), {}, "video-rom", "video ROM only (55AAh header at F8000h, 32768 bytes, video)"},
        {"OptionRom", Text(optionImage), {}, "option-rom", "option ROM only (55AAh header at FC000h, 2048 bytes)"},
        {"EvenHalf", Half(code, 0), {{"odd.bin", Half(code, 1)}}, "interleaved-half",
         "one half of an interleaved pair (the even bytes) with odd.bin; \"(C) Copyright 1992 Example Systems? Inc.\""},
        {"OddHalf", Half(code, 1), {{"even.bin", Half(code, 0)}}, "interleaved-half",
         "one half of an interleaved pair (the odd bytes) with even.bin; \"(C) Copyright 1992 Example Systems? Inc.\""},
        // Two halves of different images make no pair.
        {"HalvesOfTwoImages", Half(code, 0), {{"other.bin", Half(Text(RandomData(0x10000, 9)), 1)}}, "no-structure",
         "no known structure (entropy at most 6.4 bits per byte, no reset vector)"},
    };
    for (const auto& c : cases) {
        // The kind and the sentence are checked apart, so a change of wording fails only the
        // second.
        const Probe probe = ProbeDump(c.bytes, c.siblings);
        EXPECT_EQ(probe.kind, c.kind) << c.name;
        EXPECT_EQ(probe.text, c.text) << c.name;
    }
}

// A set is run from the part no other part names; the boot block part
// goes on with its namesake .BIO; a part naming a file of the folder in
// other letter case reaches it; parts that only name each other are run
// from the first by path.
TEST(BatchFlashSets, GroupsPartsByWhatTheirHeadersName)
{
    // The process number keeps test processes running at the same time out of each other's folder;
    // leftovers under the same name are removed first.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("batch-sets-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "three");
    std::filesystem::create_directories(dir / "ring");
    auto part = [](const std::string& title, uint8_t last, const std::string& next) {
        FlashPart p;
        p.title = title;
        p.lastPartFlag = last;
        p.nextName = next;
        p.data = Bytes(0x100, 0xFF);
        return FlashPartFile(p);
    };
    // This header names no next part and carries the same last-part flag as the BI1 file. Only the
    // title and the shared file name lead on to set.BIO, which then names SET.BI1.
    WriteFileBytes((dir / "three/set.bin").string(), part("Boot Block", 0xFF, ""));
    WriteFileBytes((dir / "three/set.BIO").string(), part("BIOS", 0x00, "SET.BI1"));
    WriteFileBytes((dir / "three/set.BI1").string(), part("BIOS", 0xFF, ""));
    // A flash part that names nothing and is named by nothing forms no set, and neither does a
    // file without a flash header.
    WriteFileBytes((dir / "three/alone.bin").string(), part("BIOS", 0xFF, ""));
    WriteFileBytes((dir / "three/plain.rom").string(), Bytes(0x200, 0x00));
    // Each of the two names the other, so neither is free to be the first; a.bin is taken because
    // its path sorts first.
    WriteFileBytes((dir / "ring/b.bin").string(), part("BIOS", 0x00, "a.bin"));
    WriteFileBytes((dir / "ring/a.bin").string(), part("BIOS", 0x00, "b.bin"));

    std::vector<std::string> problems;
    std::vector<Dump> dumps = CollectDumps({dir.string()}, {}, problems);
    // This fills in the set fields of the collected dumps. They are indices into this vector, so
    // it must not be sorted or cut between here and the loop below.
    FindFlashSets(dumps);
    EXPECT_TRUE(problems.empty());
    std::map<std::string, std::string> setOf;
    std::map<std::string, std::vector<std::string>> partsOf;
    for (const Dump& d : dumps) {
        // A negative `setFirst` means no earlier part. The first part of a set has it too, so it
        // shows here like a lone file and is known only by its `setParts`.
        setOf[d.below] = d.setFirst >= 0 ? dumps[size_t(d.setFirst)].below : "";
        for (int p : d.setParts) partsOf[d.below].push_back(dumps[size_t(p)].below);
    }
    EXPECT_EQ(setOf, (std::map<std::string, std::string>{{"ring/a.bin", ""},
                                                          {"ring/b.bin", "ring/a.bin"},
                                                          {"three/alone.bin", ""},
                                                          {"three/plain.rom", ""},
                                                          {"three/set.BI1", "three/set.bin"},
                                                          {"three/set.BIO", "three/set.bin"},
                                                          {"three/set.bin", ""}}));
    // The list begins with the first part itself and follows the links: sorted by name, BI1 would
    // come before BIO.
    EXPECT_EQ(partsOf["three/set.bin"], (std::vector<std::string>{"three/set.bin", "three/set.BIO", "three/set.BI1"}));
    EXPECT_EQ(partsOf["ring/a.bin"], (std::vector<std::string>{"ring/a.bin", "ring/b.bin"}));
    // The checks above do not leave the test when they fail, so the folder is removed then as
    // well.
    std::filesystem::remove_all(dir);
}

}  // namespace
