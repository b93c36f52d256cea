// Runs of rompeel-batch over a folder of generated dumps: every layout, a
// three-part flash set, an interleaved pair, an option ROM, plain code,
// packed data of no known kind, an empty file, a dump whose run fails in
// rompeel (a missing part), one that crashes and one that hangs (through a
// stand-in for rompeel that does so for those two names and runs rompeel
// for every other).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <map>
#include <set>

#include "batch/records.h"
#include "batch/sha256.h"
#include "batch_support.h"
#include "samples.h"
#include "samples_more.h"
#include "support/e2e_harness.h"

using namespace batchtest;
namespace fs = std::filesystem;

namespace {

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// ---- the dumps -------------------------------------------------------------

Bytes BlockChainImage()
{
    ImageBuilder image(0x20000);
    const Bytes module = CodeLikeData(0x300, 1);
    Bytes block = BlockChainHeader(0x04, 0x7000, uint32_t(module.size()), uint32_t(LiteralLzss(module).size()));
    const Bytes payload = LiteralLzss(module);
    block.insert(block.end(), payload.begin(), payload.end());
    image.Put(0xE0400, block);
    return image.bytes;
}

Bytes HeaderChainImage()
{
    ImageBuilder image(0x20000);
    const Bytes module = CodeLikeData(0x200, 2);
    Bytes block = ClassChainHeader({0, 0, 'X', 0, 0xF0000, 0x200, 0x200, 0});
    block.insert(block.end(), module.begin(), module.end());
    image.Put(0xE0200, block);
    return image.bytes;
}

// A flash image of one part whose data begin with a headerless lh5 stream:
// the search of flash sets finds it.
Bytes SearchedPart()
{
    FlashPart part;
    part.chainSize = 0x10000;
    part.data = Bytes(0x10000, 0xFF);
    const Bytes stream = Lh5EncodeLikeLha(CodeLikeData(0x600, 3));
    std::copy(stream.begin(), stream.end(), part.data.begin());
    return FlashPartFile(part);
}

// A module chain whose version record names segment 0: the chain is broken.
Bytes BrokenChainImage()
{
    ImageBuilder image(0x20000);
    image.PutVersionRecord(0xFBFEA, "AMIBIOSC0627", 0x0000, 0x1000);
    return image.bytes;
}

// The signature scan over a record that fails to decompress and a good one.
Bytes FailedModuleImage()
{
    const e2e::Broken broken = e2e::BrokenRecord({}, 0x2000, 0x300);
    ImageBuilder image(0x18000);
    image.Put(0xE8000, broken.record);
    image.Put(0xE8000 + broken.packedSize(), e2e::Pack(CodeLikeData(0x2000, 71)).record);
    return image.bytes;
}

// A segment table whose entry count makes the scan take it, which finds
// the "AMIB" block and no module.
Bytes EmptyWalkImage()
{
    ImageBuilder image(0x20000);
    image.PutText(0xE0000, "AMIBIOSC0123ABCD");
    image.PutU16(0xE0010, 30);
    return image.bytes;
}

// A 64 KiB image of code with its copyright and the start-up jump.
Bytes PlainCodeImage()
{
    ImageBuilder image(0x10000, 0x00);
    image.Put(0xF0000, CodeLikeData(0xC000, 7));
    image.PutText(0xFE000, "(C) Copyright 1992 Example Systems Inc.");
    image.PutResetJump("01/01/92");
    return image.bytes;
}

Bytes Half(const Bytes& image, size_t first)
{
    Bytes half;
    for (size_t i = first; i < image.size(); i += 2) half.push_back(image[i]);
    return half;
}

// A 32 KiB video ROM: 55AAh, 64 blocks, its PCI data structure of class 03h.
Bytes VideoRom()
{
    Bytes rom(0x8000, 0x00);
    const Bytes body = CodeLikeData(0x7000, 8);
    std::copy(body.begin(), body.end(), rom.begin() + 0x100);
    rom[0] = 0x55;
    rom[1] = 0xAA;
    rom[2] = 0x40;
    rom[0x18] = 0x40;
    const std::string pcir = "PCIR";
    std::copy(pcir.begin(), pcir.end(), rom.begin() + 0x40);
    rom[0x4F] = 0x03;
    return rom;
}

FlashPart PartNaming(const std::string& next)
{
    FlashPart part;
    part.lastPartFlag = 0x00;
    part.nextName = next;
    part.data = Bytes(0x1000, 0xFF);
    return part;
}

// Path below the folder -> bytes.
std::map<std::string, Bytes> Collection()
{
    const Bytes code = PlainCodeImage();
    return {
        {"layouts/chain.rom", BuildChainSample()},
        {"layouts/scan.rom", BuildScanSample()},
        {"layouts/segtable.rom", BuildSegmentTableSample()},
        {"layouts/ibm.rom", BuildIbmRomSample()},
        {"layouts/swapped.rom", BuildSwappedFlashSample()},
        {"layouts/members.rom", BuildMemberSample()},
        {"layouts/blocks.rom", BlockChainImage()},
        {"layouts/headers.rom", HeaderChainImage()},
        {"layouts/searched.bin", SearchedPart()},
        {"set/flash.bin", BuildFlashBootPart()},
        {"set/flash.BIO", BuildFlashBioPart()},
        {"set/flash.BI1", BuildFlashBi1Part()},
        {"damaged/broken-chain.rom", BrokenChainImage()},
        {"damaged/failed-module.rom", FailedModuleImage()},
        {"damaged/no-module.rom", EmptyWalkImage()},
        {"pair/u18.bin", Half(code, 0)},
        {"pair/u19.bin", Half(code, 1)},
        {"other/video.rom", VideoRom()},
        {"other/code.rom", code},
        {"other/noise.rom", RandomData(0x10000, 9)},
        {"other/empty.bin", {}},
        {"other/notes.txt", BytesOf("bought 1998\n")},
        {"runs/missing-part.bin", FlashPartFile(PartNaming("gone.bin"))},
        {"runs/crashing.rom", code},
        {"runs/hanging.rom", code},
    };
}

// What each dump was: its outcome and the start of its reason.
const std::map<std::string, std::pair<std::string, std::string>> ExpectedOutcomes = {
    {"layouts/chain.rom", {"taken-apart", ""}},
    {"layouts/scan.rom", {"taken-apart", ""}},
    {"layouts/segtable.rom", {"taken-apart", ""}},
    {"layouts/ibm.rom", {"taken-apart", ""}},
    {"layouts/swapped.rom", {"taken-apart", ""}},
    {"layouts/members.rom", {"taken-apart", ""}},
    {"layouts/blocks.rom", {"taken-apart", ""}},
    {"layouts/headers.rom", {"taken-apart", ""}},
    {"layouts/searched.bin", {"taken-apart", ""}},
    {"set/flash.bin", {"taken-apart", ""}},
    {"set/flash.BIO", {"part-of-set", "part of the set taken apart from collection/set/flash.bin"}},
    {"set/flash.BI1", {"part-of-set", "part of the set taken apart from collection/set/flash.bin"}},
    {"damaged/broken-chain.rom",
     {"failed", "exit code 1: the run was rejected (usage, file too large, broken chain, nothing recognised) "
                "(Found a error in modules chain list!)"}},
    {"damaged/failed-module.rom", {"modules-failed", "1 of 2 modules failed to decompress"}},
    {"damaged/no-module.rom", {"no-module", "walked signature-scan, compressed-records, no module in it"}},
    {"pair/u18.bin",
     {"not-recognised",
      "one half of an interleaved pair (the even bytes) with u19.bin; \"(C) Copyright 1992 Example Systems Inc.\""}},
    {"pair/u19.bin",
     {"not-recognised",
      "one half of an interleaved pair (the odd bytes) with u18.bin; \"(C) Copyright 1992 Example Systems Inc.\""}},
    {"other/video.rom", {"not-recognised", "video ROM only (55AAh header at F8000h, 32768 bytes, video)"}},
    {"other/code.rom",
     {"not-recognised", "plain code with nothing packed (entropy at most 6.4 bits per byte, a reset vector at "
                        "FFFF0h); \"(C) Copyright 1992 Example Systems Inc.\""}},
    {"other/noise.rom", {"not-recognised", "packed data of an unknown kind (high entropy at F0000h-FFFFFh)"}},
    {"other/empty.bin", {"not-recognised", "empty file"}},
    {"other/notes.txt", {"not-recognised", "a text file, no ROM image"}},
    {"runs/missing-part.bin", {"failed", "exit code 2: a file was not found (Runtime error 2 at "}},
    {"runs/crashing.rom", {"failed", "ended by signal 11"}},
    {"runs/hanging.rom", {"failed", "hung: no end within 2 s, the run was killed"}},
};

// A folder of the collection and the stand-in for rompeel beside it, which
// notes every run's first argument in runs.log.
struct CollectionFolder {
    TempDir dir;
    std::string standIn;
    CollectionFolder(const std::map<std::string, Bytes>& dumps)
    {
        for (const auto& [name, bytes] : dumps) {
            fs::create_directories(fs::path(dir / ("collection/" + name)).parent_path());
            WriteFileBytes(dir / ("collection/" + name), bytes);
        }
        standIn = dir / "rompeel-stand-in";
        WriteText(standIn,
                  "#!/bin/sh\n"
                  "echo \"$1\" >> '" + dir / "runs.log" + "'\n"
                  "case \"$1\" in\n"
                  "*crashing*) kill -SEGV $$ ;;\n"
                  "*hanging*) echo $$ > '" + dir / "hanging.pid" + "'; exec sleep 60 ;;\n"
                  "esac\n"
                  "exec '" ROMPEEL_BINARY "' \"$@\"\n",
                  true);
    }
    BatchOptions Options(int standardInput = -1) const
    {
        BatchOptions options;
        options.workingDirectory = dir.path();
        options.environment = {"ROMPEEL_PROGRAM=" + standIn};
        options.standardInput = standardInput;
        return options;
    }
    std::vector<std::string> Runs() const
    {
        std::vector<std::string> runs;
        const std::string log = ReadText(dir / "runs.log");
        size_t start = 0;
        for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
            runs.push_back(log.substr(start, end - start));
        std::sort(runs.begin(), runs.end());
        return runs;
    }
};

// ---- the report's schema -----------------------------------------------------

using Kind = Json::Kind;

void ExpectFields(const Json& object, const std::map<std::string, std::set<Kind>>& fields, const std::string& where)
{
    ASSERT_EQ(object.kind, Kind::Object) << where;
    for (const auto& [key, kinds] : fields) {
        ASSERT_TRUE(object.Has(key)) << where << " lacks " << key;
        EXPECT_TRUE(kinds.count(object[key].kind)) << where << "." << key;
    }
    for (const auto& [key, value] : object.fields) EXPECT_TRUE(fields.count(key)) << where << " has " << key;
}

void ExpectOneOf(const Json& value, const std::set<std::string>& texts, const std::string& where)
{
    EXPECT_TRUE(texts.count(value.text)) << where << ": " << value.text;
}

// The report holds every field of its schema (version 1, see the manual
// page), of its type, and no other.
void ExpectReportSchema(const Json& report)
{
    const std::set<Kind> text{Kind::String}, number{Kind::Number}, flag{Kind::Bool}, list{Kind::Array},
        object{Kind::Object}, textOrNull{Kind::String, Kind::Null}, numberOrNull{Kind::Number, Kind::Null},
        objectOrNull{Kind::Object, Kind::Null};
    ExpectFields(report, {{"schema", text}, {"version", number}, {"program", text}, {"settings", object},
                          {"summary", object}, {"dumps", list}}, "report");
    EXPECT_EQ(report["schema"].text, "rompeel-batch-report");
    EXPECT_EQ(report["version"].Uint(), 1u);
    ExpectFields(report["settings"], {{"output", textOrNull}, {"list", flag}, {"no_clobber", flag}, {"jobs", number},
                                      {"time_limit", number}}, "settings");
    ExpectFields(report["summary"], {{"dumps", number}, {"taken-apart", number}, {"modules-failed", number},
                                     {"no-module", number}, {"part-of-set", number}, {"not-recognised", number},
                                     {"failed", number}, {"exit_status", number}}, "summary");
    for (const Json& dump : report["dumps"].items) {
        const std::string where = dump["path"].text;
        ExpectFields(dump, {{"path", text}, {"size", number}, {"sha256", text}, {"outcome", text},
                            {"reason", textOrNull}, {"output", textOrNull}, {"set", textOrNull}, {"parts", list},
                            {"layouts", list}, {"messages", list}, {"run", objectOrNull}, {"probe", objectOrNull},
                            {"modules", list}, {"other_files", list}, {"not_listed", list}}, where);
        ExpectOneOf(dump["outcome"], {"taken-apart", "modules-failed", "no-module", "part-of-set", "not-recognised",
                                      "failed"}, where);
        EXPECT_EQ(dump["sha256"].text.size(), 64u) << where;
        for (const Json& part : dump["parts"].items)
            ExpectFields(part, {{"file", text}, {"address", number}, {"length", number}}, where + " part");
        for (const Json& layout : dump["layouts"].items) EXPECT_EQ(layout.kind, Kind::String) << where;
        if (dump["run"].kind == Kind::Object)
            ExpectFields(dump["run"], {{"end", text}, {"exit_code", numberOrNull}, {"signal", numberOrNull},
                                       {"exit_meaning", textOrNull}, {"stderr", textOrNull},
                                       {"records_complete", flag}, {"seconds", number}}, where + " run");
        if (dump["probe"].kind == Kind::Object)
            ExpectFields(dump["probe"], {{"kind", text}, {"sibling", textOrNull}, {"even_bytes", flag},
                                         {"option_roms", list}, {"packed_regions", list}, {"largest_entropy", number},
                                         {"reset_vector", flag}, {"copyright", textOrNull}}, where + " probe");
        for (const Json& module : dump["modules"].items) {
            ExpectFields(module, {{"file_position", number}, {"length", number}, {"target", text}, {"type", text},
                                  {"packing", text}, {"unpacked", numberOrNull}, {"file", textOrNull},
                                  {"sha256", textOrNull}, {"status", text}, {"reason", textOrNull}}, where + " module");
            ExpectOneOf(module["packing"], {"packed", "stored"}, where);
            ExpectOneOf(module["status"], {"written", "written+mix", "decompress-error", "not-written"}, where);
        }
        for (const Json& record : dump["not_listed"].items)
            ExpectFields(record, {{"address", number}, {"packed", number}, {"unpacked", number}, {"length", number}},
                         where + " not listed");
        for (const Json& file : dump["other_files"].items)
            ExpectFields(file, {{"file", text}, {"sha256", textOrNull}, {"status", text}, {"reason", textOrNull}},
                         where + " file");
    }
}

// ---- what rompeel gives for a dump alone ---------------------------------------

struct AloneRun {
    batch::RunRecords records;
    std::map<std::string, Bytes> files;
};

AloneRun RunAlone(const std::string& directory, const std::string& dump)
{
    TempDir out;
    RunOptions options;
    options.workingDirectory = directory;
    options.stdinFromDevNull = true;
    options.environment = {"ROMPEEL_RECORDS=" + out / "records"};
    RunRompeel({dump, out / "modules"}, options);
    AloneRun alone;
    alone.records = batch::ParseRecords(ReadText(out / "records"));
    if (FileExists(out / "modules")) alone.files = ReadAllFiles(out / "modules");
    return alone;
}

const Json* DumpOf(const Json& report, const std::string& path)
{
    for (const Json& dump : report["dumps"].items)
        if (dump["path"].text == path) return &dump;
    return nullptr;
}

// The report's modules are those rompeel records for the dump alone, field
// for field, each with the SHA-256 of the file rompeel writes alone; the
// output folder holds exactly the files of that run.
void ExpectSameAsAlone(const CollectionFolder& folder, const Json& dump, const std::string& below)
{
    const AloneRun alone = RunAlone(folder.dir.path(), dump["path"].text);
    const std::string where = dump["path"].text;
    ASSERT_EQ(dump["modules"].items.size(), alone.records.modules.size()) << where;
    for (size_t i = 0; i < alone.records.modules.size(); ++i) {
        const batch::ModuleRecord& m = alone.records.modules[i];
        const Json& r = dump["modules"][i];
        EXPECT_EQ(r["file_position"].Uint(), m.filePosition) << where << " " << i;
        EXPECT_EQ(r["length"].Uint(), m.length) << where << " " << i;
        EXPECT_EQ(r["target"].text, m.target) << where << " " << i;
        EXPECT_EQ(r["type"].text, m.type) << where << " " << i;
        EXPECT_EQ(r["packing"].text, m.packed ? "packed" : "stored") << where << " " << i;
        EXPECT_EQ(r["unpacked"].kind == Kind::Null, !m.unpacked) << where << " " << i;
        if (m.unpacked) {
            EXPECT_EQ(r["unpacked"].Uint(), *m.unpacked) << where << " " << i;
        }
        EXPECT_EQ(r["file"].text, m.file) << where << " " << i;
        EXPECT_EQ(r["status"].text, m.status) << where << " " << i;
        const auto file = alone.files.find(m.file);
        EXPECT_EQ(r["sha256"].text, file == alone.files.end() ? "" : batch::Sha256Hex(Text(file->second)))
            << where << " " << i;
    }
    const std::string output = folder.dir / ("out/" + below);
    if (alone.files.empty()) {
        EXPECT_FALSE(FileExists(output)) << where;
        EXPECT_EQ(dump["output"].kind, Kind::Null) << where;
    } else {
        EXPECT_EQ(dump["output"].text, below) << where;
        EXPECT_TRUE(SameFiles(ReadAllFiles(output), alone.files)) << where;
    }
}

// The summary table as it ends the standard output.
std::string SummaryTable(const std::map<std::string, int>& counts)
{
    std::string table;
    for (const char* title : {"taken apart", "taken apart, modules failed", "walked, no module", "part of a set",
                              "not recognised", "failed"}) {
        char line[96];
        const auto found = counts.find(title);
        std::snprintf(line, sizeof line, "  %-28s %6d\n", title, found == counts.end() ? 0 : found->second);
        table += line;
    }
    return table;
}

Json ReadReport(const std::string& path)
{
    Json report;
    std::string problem;
    EXPECT_TRUE(ParseJson(ReadText(path), report, problem)) << problem;
    return report;
}

// ---- the tests -----------------------------------------------------------------

// The whole collection with a pipe of garbage as standard input: every dump
// gets its outcome and reason, each set is run once from its first part,
// the crash and the hang end nothing, nothing is read from the pipe, and
// the report agrees with what rompeel writes for each dump alone.
TEST(BatchRun, TakesApartTheCollectionAndSaysWhatEachDumpWas)
{
    const CollectionFolder folder(Collection());
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const std::string garbage = Text(RandomData(4096, 77)) + "\n\n\n";
    ASSERT_EQ(write(input[1], garbage.data(), garbage.size()), ssize_t(garbage.size()));

    const BatchRun run = RunBatch({"-o", "out", "-j", "4", "--time-limit", "2", "collection"}, folder.Options(input[0]));
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.err, "");

    // Nothing was read from standard input.
    fcntl(input[0], F_SETFL, O_NONBLOCK);
    std::string left(garbage.size() + 1, '\0');
    EXPECT_EQ(read(input[0], left.data(), left.size()), ssize_t(garbage.size()));
    close(input[0]);
    close(input[1]);

    // One run per dump or set, none for the set's other parts.
    std::vector<std::string> expectedRuns;
    for (const auto& [below, outcome] : ExpectedOutcomes)
        if (outcome.first != "part-of-set" && below.rfind("other/", 0) != 0) expectedRuns.push_back("collection/" + below);
    // Of the dumps not recognised, those too small for rompeel to read are not run.
    for (const char* below : {"other/code.rom", "other/noise.rom", "other/video.rom"})
        expectedRuns.push_back(std::string("collection/") + below);
    std::sort(expectedRuns.begin(), expectedRuns.end());
    EXPECT_EQ(folder.Runs(), expectedRuns);

    const Json report = ReadReport(folder.dir / "out/report.json");
    ExpectReportSchema(report);
    ASSERT_EQ(report["dumps"].items.size(), ExpectedOutcomes.size());
    std::vector<std::string> paths;
    std::map<std::string, int> counts;
    for (const Json& dump : report["dumps"].items) paths.push_back(dump["path"].text);
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    for (const auto& [below, outcome] : ExpectedOutcomes) {
        const Json* dump = DumpOf(report, "collection/" + below);
        ASSERT_TRUE(dump) << below;
        EXPECT_EQ((*dump)["outcome"].text, outcome.first) << below;
        EXPECT_EQ((*dump)["reason"].text.substr(0, outcome.second.size()), outcome.second) << below;
        EXPECT_EQ((*dump)["sha256"].text, batch::Sha256Hex(Text(ReadFileBytes(folder.dir / ("collection/" + below)))));
        if (outcome.first != "part-of-set" && outcome.first != "failed") ExpectSameAsAlone(folder, *dump, below);
    }
    for (const char* name : {"layouts/chain.rom", "layouts/scan.rom", "layouts/segtable.rom", "layouts/ibm.rom",
                             "layouts/swapped.rom", "layouts/members.rom", "layouts/blocks.rom",
                             "layouts/headers.rom", "layouts/searched.bin"})
        EXPECT_FALSE(DumpOf(report, std::string("collection/") + name)->operator[]("layouts").items.empty()) << name;

    // The set: its parts with their load addresses, its other parts named as such.
    const Json& set = *DumpOf(report, "collection/set/flash.bin");
    ASSERT_EQ(set["parts"].items.size(), 3u);
    EXPECT_EQ(set["parts"][1]["file"].text, "collection/set/flash.BIO");
    EXPECT_EQ((*DumpOf(report, "collection/set/flash.BIO"))["set"].text, "collection/set/flash.bin");

    // The hung and the crashed runs, and what is left of them: nothing.
    const Json& hung = *DumpOf(report, "collection/runs/hanging.rom");
    EXPECT_EQ(hung["run"]["end"].text, "hung");
    EXPECT_EQ((*DumpOf(report, "collection/runs/crashing.rom"))["run"]["signal"].Uint(), 11u);
    EXPECT_FALSE(FileExists(folder.dir / "out/runs"));
    // No private folder of a run is left behind.
    for (const std::string& entry : e2e::AllEntries(folder.dir / "out")) EXPECT_NE(entry[0], '.') << entry;

    counts = {{"taken apart", 10}, {"taken apart, modules failed", 1}, {"walked, no module", 1},
              {"part of a set", 2}, {"not recognised", 7}, {"failed", 4}};
    const std::string table = SummaryTable(counts) + "report: out/report.json\n";
    ASSERT_GE(run.out.size(), table.size());
    EXPECT_EQ(run.out.substr(run.out.size() - table.size()), table);
    EXPECT_EQ(report["summary"]["failed"].Uint(), 4u);
    EXPECT_EQ(report["summary"]["exit_status"].Uint(), 2u);
}

// A terminal as standard input: no prompt waits for it, nothing is read.
TEST(BatchRun, NeverReadsATerminal)
{
    const CollectionFolder folder({{"set/flash.bin", BuildFlashBootPart()},
                                   {"set/flash.BIO", BuildFlashBioPart()},
                                   {"set/flash.BI1", BuildFlashBi1Part()}});
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    const std::string typed = "$C0000\n$D0000\n$E0000\n";
    ASSERT_EQ(write(master, typed.data(), typed.size()), ssize_t(typed.size()));

    const BatchRun run = RunBatch({"-o", "out", "-q", "collection"}, folder.Options(terminal));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(folder.Runs(), (std::vector<std::string>{"collection/set/flash.bin"}));
    // The lines typed are all still there for the terminal's next reader.
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    std::string left;
    char buffer[256];
    for (ssize_t got; (got = read(terminal, buffer, sizeof buffer)) > 0;) left.append(buffer, size_t(got));
    EXPECT_EQ(left, typed);
    // The proposals were taken: the set as rompeel loads it with Enter at each prompt.
    const Json report = ReadReport(folder.dir / "out/report.json");
    const AloneRun alone = RunAlone(folder.dir.path(), "collection/set/flash.bin");
    const Json& set = *DumpOf(report, "collection/set/flash.bin");
    ASSERT_EQ(set["parts"].items.size(), alone.records.parts.size());
    for (size_t i = 0; i < alone.records.parts.size(); ++i)
        EXPECT_EQ(set["parts"][i]["address"].Uint(), alone.records.parts[i].address);
    close(terminal);
    close(master);
}

// --list identifies and lists: no output folder, no temporary folder left,
// the report on standard output when asked for.
TEST(BatchRun, ListCreatesNothing)
{
    const CollectionFolder folder({{"a/scan.rom", BuildScanSample()}, {"a/noise.rom", RandomData(0x8000, 4)}});
    fs::create_directories(folder.dir / "tmp");
    BatchOptions options = folder.Options();
    options.environment.push_back("TMPDIR=" + folder.dir / "tmp");
    const BatchRun run = RunBatch({"--list", "-o", "out", "--report", "-", "collection"}, options);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(FileExists(folder.dir / "out"));
    EXPECT_TRUE(fs::is_empty(folder.dir / "tmp"));
    Json report;
    std::string problem;
    ASSERT_TRUE(ParseJson(run.out, report, problem)) << problem;
    ExpectReportSchema(report);
    EXPECT_TRUE(report["settings"]["list"].boolean);
    const Json& scan = *DumpOf(report, "collection/a/scan.rom");
    EXPECT_EQ(scan["outcome"].text, "taken-apart");
    EXPECT_EQ(scan["output"].kind, Kind::Null);
    EXPECT_FALSE(scan["modules"].items.empty());
    // The listing and the summary go to standard error beside a report on standard output.
    EXPECT_NE(run.err.find("collection/a/scan.rom: taken apart (signature-scan, compressed-records)\n"), std::string::npos);
    EXPECT_NE(run.err.find(SummaryTable({{"taken apart", 1}, {"not recognised", 1}})), std::string::npos);
}

// --no-clobber keeps every file that stands at a module's name, edited or
// not, and says so; without it the modules replace them as rompeel would.
TEST(BatchRun, NoClobberReplacesNothing)
{
    const CollectionFolder folder({{"chain.rom", BuildChainSample()}});
    ASSERT_EQ(RunBatch({"-o", "out", "-q", "collection"}, folder.Options()).exitCode, 0);
    const std::map<std::string, Bytes> written = ReadAllFiles(folder.dir / "out/chain.rom");
    ASSERT_TRUE(written.count("F0008000.dec") && written.count("MIX.dec"));
    const Bytes edited = BytesOf("patched by hand");
    WriteFileBytes(folder.dir / "out/chain.rom/F0008000.dec", edited);
    WriteFileBytes(folder.dir / "out/chain.rom/MIX.dec", edited);
    fs::remove(folder.dir / "out/chain.rom/r00E40E0.dec");

    EXPECT_EQ(RunBatch({"-o", "out", "-q", "--no-clobber", "collection"}, folder.Options()).exitCode, 0);
    std::map<std::string, Bytes> kept = written;
    kept["F0008000.dec"] = edited;
    kept["MIX.dec"] = edited;
    EXPECT_TRUE(SameFiles(ReadAllFiles(folder.dir / "out/chain.rom"), kept));
    const Json report = ReadReport(folder.dir / "out/report.json");
    const Json& dump = report["dumps"][0];
    for (const Json& module : dump["modules"].items) {
        const bool wasThere = module["file"].text != "r00E40E0.dec";
        if (module["file"].kind == Kind::Null) continue;
        EXPECT_EQ(module["status"].text == "not-written", wasThere) << module["file"].text;
        if (wasThere) {
            EXPECT_EQ(module["reason"].text, "a file of that name exists and --no-clobber keeps it");
        }
    }
    ASSERT_EQ(dump["other_files"].items.size(), 1u);
    EXPECT_EQ(dump["other_files"][0]["file"].text, "MIX.dec");
    EXPECT_EQ(dump["other_files"][0]["status"].text, "not-written");

    EXPECT_EQ(RunBatch({"-o", "out", "-q", "collection"}, folder.Options()).exitCode, 0);
    EXPECT_TRUE(SameFiles(ReadAllFiles(folder.dir / "out/chain.rom"), written));
}

}  // namespace

// A signal that ends the batch ends it soon: the running child's group is
// killed and waited for, nothing more is started, the work folder goes, no
// report is written, and the batch ends by that signal.
TEST(BatchRun, AnEndingSignalEndsTheRunsAndLeavesNoWorkFolder)
{
    const CollectionFolder folder({{"a/hanging.rom", CodeLikeData(0x10000, 3)}, {"b/chain.rom", CodeLikeData(0x10000, 4)}});
    const std::string out = folder.dir / "out";
    std::vector<std::string> text{ROMPEEL_BATCH_BINARY, "-j", "1", "--time-limit", "60", "-o", out,
                                  folder.dir / "collection"};
    std::vector<char*> argv;
    for (std::string& t : text) argv.push_back(t.data());
    argv.push_back(nullptr);
    std::string program = "ROMPEEL_PROGRAM=" + folder.standIn;
    std::string path = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    char* envp[] = {program.data(), path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t batch = -1;
    ASSERT_EQ(posix_spawn(&batch, argv[0], &actions, nullptr, argv.data(), envp), 0);
    posix_spawn_file_actions_destroy(&actions);

    // The hanging run has started (its stand-in notes its process).
    const std::string pidFile = folder.dir / "hanging.pid";
    pid_t hanging = 0;
    for (int i = 0; i < 400 && hanging == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (fs::exists(pidFile)) hanging = pid_t(atoi(ReadText(pidFile).c_str()));
    }
    ASSERT_GT(hanging, 0);
    ASSERT_EQ(kill(batch, SIGINT), 0);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 200 && ended == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = waitpid(batch, &status, WNOHANG);
    }
    if (ended == 0) {
        kill(batch, SIGKILL);
        waitpid(batch, &status, 0);
        FAIL() << "the batch did not end within 10 s of SIGINT";
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(kill(hanging, 0), -1) << "the hanging run still runs";
    EXPECT_EQ(folder.Runs(), std::vector<std::string>{folder.dir / "collection/a/hanging.rom"});
    std::vector<std::string> left;
    if (fs::exists(out))
        for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}
