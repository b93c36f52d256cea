// End-to-end runs that load flash images: part files with the 128-byte
// "FLASH" header, the address prompt and its answers, chains of part files,
// the boot block part, and the failures on the way.
//
// The parts hold blank data, which no layout recognises, so every run ends
// with the "not a BIOS" message after loading. Where the place of a part
// matters, the part begins with an option ROM block: the last-resort scan
// starts at the lowest loaded address and lists the block there.

#include "support/e2e_harness.h"

using namespace e2e;

namespace {

// A part of 64 KiB that is not the last: it names `nextName` and lies at
// `partOffset` in a chain of 20000h bytes.
FlashPart LinkedPart(const std::string& nextName, uint32_t partOffset = 0x10000, uint8_t fill = 0xFF)
{
    FlashPart part;
    part.chainSize = 0x20000;
    part.partOffset = partOffset;
    part.lastPartFlag = 0x00;
    part.nextName = nextName;
    part.data = BlankData(0x10000, fill);
    return part;
}

// The last part of 64 KiB of a chain that has begun.
FlashPart LastPart(bool withOptionRom, uint8_t fill = 0xFF)
{
    FlashPart part = OneFilePart(false);
    part.data = BlankData(0x10000, fill, withOptionRom);
    return part;
}

// A run on part files: standard output is the banner, then `loading`
// (names, prompts and what follows), exit code 1 unless a failure code is
// given; the target directory is looked at only where a case says so.
E2eRun LoadRun(std::map<std::string, Bytes> inputs, std::vector<std::string> arguments,
               std::string input, std::string loading)
{
    E2eRun run;
    run.inputs = std::move(inputs);
    run.arguments = std::move(arguments);
    run.standardInput = std::move(input);
    run.out = Banner + "\r\n" + loading;
    run.exitCode = 1;
    run.targetCheck = TargetCheck::Unchecked;
    return run;
}

E2eRun FailedLoad(E2eRun run, int code)
{
    run.exitCode = code;
    run.failureReport = true;
    return run;
}

std::map<std::string, Bytes> Placed(uint32_t address)
{
    return {{Hex(address, 8) + ".dec", OptionRomBlock()}};
}

// ---- one part file, answers at the prompt ------------------------------------

// The answer `input` given to a part's prompt, shown `prompts` times, places
// the part (and its option ROM) at `placedAt`.
E2eRun Answer(const std::string& input, int prompts, uint32_t placedAt)
{
    std::string shown;
    for (int i = 0; i < prompts; ++i) shown += Prompt(0xE0000);
    // No line end after the last part: the next text starts after the "\r".
    E2eRun run = LoadRun({{"flash.bin", FlashPartFile(OneFilePart(true))}}, {"flash.bin", "out"}, input,
                         "flash.bin " + shown + OptionRomLine(placedAt) + NotABiosEn);
    run.targetCheck = TargetCheck::Whole;
    run.files = Placed(placedAt);
    return run;
}

const E2eCase AnswerCases[] = {
    {"EndOfInputTakesProposal", [] { return Answer("", 1, 0xE0000); }},
    {"EmptyLineTakesProposal", [] { return Answer("\n", 1, 0xE0000); }},
    {"EmptyCrLfLineTakesProposal", [] { return Answer("\r\n", 1, 0xE0000); }},
    {"EndOfFileByteTakesProposal", [] { return Answer("\x1A" "$D0000\n", 1, 0xE0000); }},
    {"HexAnswer", [] { return Answer("$D0000\n", 1, 0xD0000); }},
    {"HexAnswerLowerCase", [] { return Answer("$d0000\n", 1, 0xD0000); }},
    {"HexAnswerCrLf", [] { return Answer("$D0000\r\n", 1, 0xD0000); }},
    {"HexAnswerWithoutLineEnd", [] { return Answer("$D0000", 1, 0xD0000); }},
    {"DecimalAnswer", [] { return Answer("851968\n", 1, 0xD0000); }},
    {"LeadingBlanksAndSign", [] { return Answer("  +$C0000\n", 1, 0xC0000); }},
    {"HexWithoutDollarRepeats", [] { return Answer("D0000\n", 2, 0xE0000); }},
    {"BadThenGood", [] { return Answer("D0000\r\n$D0000\r\n", 2, 0xD0000); }},
    {"TrailingBlankRepeats", [] { return Answer("$D0000 \n851968\n", 2, 0xD0000); }},
    {"DollarAloneRepeats", [] { return Answer("$\n-\n\n", 3, 0xE0000); }},
    {"TooLargeRepeats", [] { return Answer("4294967296\n$100000000\n$C0000\n", 3, 0xC0000); }},
    {"EndOfFileByteAfterBadAnswer", [] { return Answer("xyz\n\x1A", 2, 0xE0000); }},
};

E2E_CASE_TABLE(Cases, SpinePromptAnswer, PlacesThePart, ::testing::ValuesIn(AnswerCases));

// ---- sets of part files --------------------------------------------------------

// One part file placed by the answer `input`. The loader takes any accepted
// address. The program keeps every byte it loads inside the 1 MiB image: a
// part that reaches past FFFFFh keeps only the bytes that fall inside, and
// bytes of a part placed below 0 are dropped.
E2eRun PlacedOutside(const std::string& input)
{
    return LoadRun({{"flash.bin", FlashPartFile(OneFilePart(true))}}, {"flash.bin", "out"}, input,
                   "flash.bin " + Prompt(0xE0000) + NotABiosEn);
}

// Parts that name each other (or themselves) would be loaded round and
// round; a name already loaded ends the load like a last part.
E2eRun NamingALoadedFile(bool self)
{
    FlashPart first = LinkedPart("B.BIN");
    if (self) {
        first.nextName = "self.bin";
        return LoadRun({{"self.bin", FlashPartFile(first)}}, {"self.bin", "out"}, "",
                       "self.bin " + Prompt(0xF0000) + NotABiosEn);
    }
    FlashPart second = first;
    second.partOffset = 0;
    second.nextName = "A.bin";  // the first file, in other letter case
    second.data = BlankData(0x10000, 0xFF, true);
    return LoadRun({{"a.bin", FlashPartFile(first)}, {"b.bin", FlashPartFile(second)}},
                   {"a.bin", "out"}, "",
                   "a.bin " + Prompt(0xF0000) + "B.BIN " + Prompt(0xE0000) + OptionRomLine(0xE0000) +
                       NotABiosEn);
}

const E2eCase FlashSetCases[] = {
    {"PartRunningPastTheTopIsCut",
     [] {
         return LoadRun({{"flash.bin", FlashPartFile(OneFilePart(true))}}, {"flash.bin", "out"},
                        "$F8000\n",
                        "flash.bin " + Prompt(0xE0000) + OptionRomLine(0xF8000) + NotABiosEn);
     }},
    {"PartBelowZeroIsHarmless", [] { return PlacedOutside("-65536\n"); }},
    {"PartFarBelowZeroIsHarmless", [] { return PlacedOutside("-$7FFFFFFF\n"); }},
    {"PartAboveTheTopIsHarmless", [] { return PlacedOutside("$7FFFFFFF\n"); }},
    {"PartJustAboveTheTopIsHarmless", [] { return PlacedOutside("$100000\n"); }},
    {"StandardInputFromDevNullTakesEveryProposal",
     [] {
         E2eRun run = LoadRun({{"flash.bin", FlashPartFile(OneFilePart(false))}}, {"flash.bin"}, "",
                              "flash.bin " + Prompt(0xE0000) + NotABiosEn);
         run.stdinFromDevNull = true;
         return run;
     }},
    {"GermanRunKeepsThePrompt",
     [] {
         E2eRun run = LoadRun({{"flash.bin", FlashPartFile(OneFilePart(false))}}, {"flash.bin"}, "",
                              "flash.bin " + Prompt(0xE0000) + NotABiosDe);
         run.lang = "de_DE.UTF-8";
         return run;
     }},
    {"PartDataAreTheEndOfTheFile",
     [] {
         // The part data are the last part-length bytes of the file, whatever
         // lies between the header and them.
         FlashPart part = OneFilePart(false);
         part.chainSize = 0x10000;
         part.data = BlankData(0x10000, 0x00, true);
         part.gap = 0x1234;
         return LoadRun({{"f.bin", FlashPartFile(part)}}, {"f.bin"}, "",
                        "f.bin " + Prompt(0xF0000) + OptionRomLine(0xF0000) + NotABiosEn);
     }},
    {"TwoPartChainNamesTheNextFile",
     [] {
         // The first file holds the upper half, the second the lower one,
         // which begins with the option ROM. The next file is looked for in
         // the first file's directory.
         FlashPart lower = LastPart(true);
         lower.chainSize = 0x55555;  // not read: the chain has started
         lower.nextName = "ignored.bin";
         E2eRun run = LoadRun(
             {{"roms/part1.bin", FlashPartFile(LinkedPart("part2.bin"))},
              {"roms/part2.bin", FlashPartFile(lower)}},
             {"roms/part1.bin", "out"}, "",
             "roms/part1.bin " + Prompt(0xF0000) + "roms/part2.bin " + Prompt(0xE0000) +
                 OptionRomLine(0xE0000) + NotABiosEn);
         run.targetCheck = TargetCheck::Whole;
         run.files = Placed(0xE0000);
         return run;
     }},
    {"AnswersApplyToEachPartInTurn",
     [] {
         // Chain base D0000h: proposals F0000h, E0000h, D0000h. The third
         // part is moved down to C0000h, which becomes the lowest loaded
         // address. Without a target argument the files go beside the parts.
         FlashPart first = LinkedPart("b.bin", 0x20000, 0x00);
         first.chainSize = 0x30000;
         first.lastPartFlag = 0x01;
         FlashPart second = first;
         second.partOffset = 0x10000;
         second.nextName = "c.bin";
         FlashPart third = first;
         third.partOffset = 0;
         third.lastPartFlag = 0xFF;
         third.nextName = "";
         third.data = BlankData(0x10000, 0x00, true);
         std::map<std::string, Bytes> parts = {{"a.bin", FlashPartFile(first)},
                                               {"b.bin", FlashPartFile(second)},
                                               {"c.bin", FlashPartFile(third)}};
         E2eRun run = LoadRun(parts, {"a.bin"}, "\nbad\n\n$C0000\n",
                              "a.bin " + Prompt(0xF0000) + "b.bin " + Prompt(0xE0000) +
                                  Prompt(0xE0000) + "c.bin " + Prompt(0xD0000) +
                                  OptionRomLine(0xC0000) + NotABiosEn);
         run.target = ".";
         run.targetCheck = TargetCheck::Whole;
         run.files = parts;
         run.files.merge(Placed(0xC0000));
         return run;
     }},
    {"NextNameMatchesWithoutRegardToCase",
     [] {
         return LoadRun({{"PART1.BIN", FlashPartFile(LinkedPart("PART2.BIN"))},
                         {"part2.bin", FlashPartFile(LastPart(true))}},
                        {"PART1.BIN"}, "",
                        "PART1.BIN " + Prompt(0xF0000) + "PART2.BIN " + Prompt(0xE0000) +
                            OptionRomLine(0xE0000) + NotABiosEn);
     }},
    {"NextNameOfFullFieldWithoutZeroByte",
     [] {
         const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // 32 bytes
         EXPECT_EQ(name.size(), 32u);
         return LoadRun({{"p1.bin", FlashPartFile(LinkedPart(name, 0x10000, 0x00))},
                         {name, FlashPartFile(LastPart(false, 0x00))}},
                        {"p1.bin"}, "",
                        "p1.bin " + Prompt(0xF0000) + name + " " + Prompt(0xE0000) + NotABiosEn);
     }},
    {"BootBlockIsFollowedByTheBioFile",
     [] {
         // The boot block part ends its chain with flag FFh, but the load
         // goes on with <base name>.BIO from the first file's directory.
         // That second chain starts at F0000h - 18000h = D8000h, aligned
         // down to D0000h.
         FlashPart boot;
         boot.chainSize = 0x10000;
         boot.title = "Boot Block";
         boot.nextName = "unused.bin";
         boot.data = BlankData(0x10000, 0xFF);
         FlashPart main = LastPart(true);
         main.chainSize = 0x18000;
         return LoadRun({{"set/amiboot.rom", FlashPartFile(boot)},
                         {"set/amiboot.BIO", FlashPartFile(main)}},
                        {"set/amiboot.rom", "out"}, "",
                        "set/amiboot.rom " + Prompt(0xF0000) + "set/amiboot.BIO " + Prompt(0xD0000) +
                            OptionRomLine(0xD0000) + NotABiosEn);
     }},
    {"BootBlockTitleMustBeExact",
     [] {
         // "Boot Block2" is an ordinary title: flag FFh ends the load.
         FlashPart part = OneFilePart(false);
         part.title = "Boot Block2";
         part.nextName = "x.bin";
         return LoadRun({{"bb.rom", FlashPartFile(part)}}, {"bb.rom"}, "",
                        "bb.rom " + Prompt(0xE0000) + NotABiosEn);
     }},
    {"BootBlockWithoutLastFlagFollowsItsNextName",
     [] {
         FlashPart boot = LinkedPart("rest.bin");
         boot.title = "Boot Block";
         return LoadRun({{"bb.rom", FlashPartFile(boot)}, {"rest.bin", FlashPartFile(LastPart(false))}},
                        {"bb.rom"}, "",
                        "bb.rom " + Prompt(0xF0000) + "rest.bin " + Prompt(0xE0000) + NotABiosEn);
     }},
    {"BootBlockRuleAppliesOncePerRun",
     [] {
         // A .BIO file whose own part is again a last "Boot Block" would
         // reopen itself without end; the second time the flag ends the load.
         FlashPart boot;
         boot.chainSize = 0x10000;
         boot.title = "Boot Block";
         boot.data = BlankData(0x10000, 0xFF);
         return LoadRun({{"loop.rom", FlashPartFile(boot)}, {"loop.BIO", FlashPartFile(boot)}},
                        {"loop.rom"}, "",
                        "loop.rom " + Prompt(0xF0000) + "loop.BIO " + Prompt(0xE0000) + NotABiosEn);
     }},
    {"PartNamingAFileAlreadyLoadedEndsTheLoad", [] { return NamingALoadedFile(false); }},
    {"PartNamingItselfEndsTheLoad", [] { return NamingALoadedFile(true); }},
    {"MissingBioFile",
     [] {
         FlashPart boot = OneFilePart(false);
         boot.title = "Boot Block";
         E2eRun run = FailedLoad(LoadRun({{"bios.rom", FlashPartFile(boot)}}, {"bios.rom", "out"}, "",
                                         "bios.rom " + Prompt(0xE0000) + "bios.BIO "),
                                 2);
         run.targetCheck = TargetCheck::Absent;
         return run;
     }},
    {"PartLongerThanItsFileIsANegativeSeek",
     [] {
         FlashPart part = LastPart(false);
         part.declaredLength = 0x20000;  // more than the file holds
         // The position is set before the prompt: nothing but the name is printed.
         return FailedLoad(LoadRun({{"long.bin", FlashPartFile(part)}}, {"long.bin"}, "", "long.bin "),
                           131);
     }},
    {"FollowingPartShorterThanItsHeader",
     [] {
         E2eRun run = FailedLoad(
             LoadRun({{"p1.bin", FlashPartFile(LinkedPart("short.bin"))}, {"short.bin", Bytes(100, 0x00)}},
                     {"p1.bin", "out"}, "", "p1.bin " + Prompt(0xF0000) + "short.bin "),
             100);
         run.targetCheck = TargetCheck::Absent;
         return run;
     }},
    {"EmptyNextNameBesideADirectoryEndsLikeAMissingFile",
     [] {
         // With a directory in the first argument, an empty name would name
         // that directory itself.
         return FailedLoad(LoadRun({{"roms/p1.bin", FlashPartFile(LinkedPart(""))}},
                                   {"roms/p1.bin", "out"}, "",
                                   "roms/p1.bin " + Prompt(0xF0000) + "roms/ "),
                           2);
     }},
};

E2E_CASE_TABLE(Cases, SpineFlashSet, Loads, ::testing::ValuesIn(FlashSetCases));

// The next file name comes from the ROM file: it may only name a file in the
// first file's own directory. Names with a separator or ".." are refused
// like a missing file, even where such a file exists: `existing` names
// where a valid last part is put (relative to the run directory).
E2eRun RefusedNextName(const std::string& nextName, const std::string& existing)
{
    std::map<std::string, Bytes> files = {{"work/p1.bin", FlashPartFile(LinkedPart(nextName))}};
    if (!existing.empty()) files[existing] = FlashPartFile(LastPart(false));
    E2eRun run = FailedLoad(LoadRun(files, {"p1.bin", "out"}, "", "p1.bin " + Prompt(0xF0000) + nextName + " "), 2);
    run.workDirectory = "work";
    run.targetCheck = TargetCheck::Absent;
    return run;
}

const E2eCase RefusedNextNameCases[] = {
    {"ParentDirectory", [] { return RefusedNextName("../p2.bin", "p2.bin"); }},
    {"SubDirectory", [] { return RefusedNextName("sub/p2.bin", "work/sub/p2.bin"); }},
    {"Backslash", [] { return RefusedNextName("sub\\p2.bin", "work/sub\\p2.bin"); }},
    {"DotDotAlone", [] { return RefusedNextName("..", ""); }},
    {"AbsolutePath", [] { return RefusedNextName("/etc/passwd", ""); }},
    {"EmptyName", [] { return RefusedNextName("", ""); }},
};

E2E_CASE_TABLE(Cases, SpineRefusedNextName, EndsLikeAMissingFile, ::testing::ValuesIn(RefusedNextNameCases));

}  // namespace
