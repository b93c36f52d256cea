// The map page of rompeel-batch over a folder of generated dumps: one map
// per dump with a box per module and a mark per record no line lists, the
// records not listed in the report as rompeel names them, links that lead
// to the module files, every text escaped, nothing fetched; and the byte
// classes of the band.
#include <algorithm>
#include <filesystem>
#include <set>

#include "batch/byte_classes.h"
#include "batch/map_page.h"
#include "batch_support.h"
#include "map_support.h"
#include "samples_more.h"
#include "support/e2e_harness.h"

using namespace batchtest;
namespace fs = std::filesystem;

namespace {

size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

// The page's section of each dump, by the path it shows (as escaped there).
std::map<std::string, std::string> Sections(const std::string& page)
{
    std::map<std::string, std::string> sections;
    const std::string open = "<section class=\"dump\"";
    for (size_t at = page.find(open); at != std::string::npos;) {
        const size_t end = page.find("</section>", at);
        const std::string section = page.substr(at, end - at);
        const size_t path = section.find("data-path=\"") + 11;
        sections[section.substr(path, section.find('"', path) - path)] = section;
        at = page.find(open, end);
    }
    return sections;
}

// Every href of a text, percent-decoded.
std::vector<std::string> Links(const std::string& text)
{
    std::vector<std::string> links;
    for (size_t at = text.find("href=\""); at != std::string::npos; at = text.find("href=\"", at + 1)) {
        const std::string raw = text.substr(at + 6, text.find('"', at + 6) - at - 6);
        if (raw[0] == '#') continue;
        std::string decoded;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '%') {
                decoded += char(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += raw[i];
            }
        }
        links.push_back(decoded);
    }
    return links;
}

struct MapRun {
    TempDir dir;
    BatchRun run;
    Json report;
    std::string page;
};

void RunOverCollection(MapRun& m, const std::vector<std::string>& arguments, const std::string& pagePath)
{
    for (const auto& [name, bytes] : MapCollection()) {
        fs::create_directories(fs::path(m.dir / ("collection/" + name)).parent_path());
        WriteFileBytes(m.dir / ("collection/" + name), bytes);
    }
    BatchOptions options;
    options.workingDirectory = m.dir.path();
    options.environment = {std::string("ROMPEEL_PROGRAM=") + ROMPEEL_BINARY};
    m.run = RunBatch(arguments, options);
    std::string problem;
    if (FileExists(m.dir / "out/report.json")) {
        EXPECT_TRUE(ParseJson(ReadText(m.dir / "out/report.json"), m.report, problem)) << problem;
    }
    m.page = ReadText(m.dir / pagePath);
}

// The records no line lists, as the report gives them, in the form of the
// record lines that the images were made to hide.
std::vector<std::string> UnlistedOf(const Json& dump)
{
    std::vector<std::string> lines;
    for (const Json& record : dump["not_listed"].items) {
        char line[96];
        std::snprintf(line, sizeof line, "hidden\t%05X\t%X\t%X\t%X", unsigned(record["address"].Uint()),
                      unsigned(record["packed"].Uint()), unsigned(record["unpacked"].Uint()),
                      unsigned(record["length"].Uint()));
        lines.push_back(line);
    }
    return lines;
}

// The bytes the modules of a dump cover, worked out apart from the page:
// every byte of the band marked when a module line's span holds it.
uint64_t CoveredBytes(const Json& dump, uint32_t start)
{
    std::vector<bool> covered(0x100000 - start, false);
    for (const Json& module : dump["modules"].items) {
        uint64_t from = module["file_position"].Uint();
        if (from >= 0xFFF00000) from -= 0xFFF00000;
        for (uint64_t a = std::max<uint64_t>(from, start); a < std::min<uint64_t>(from + module["length"].Uint(), 0x100000); ++a)
            covered[a - start] = true;
    }
    return uint64_t(std::count(covered.begin(), covered.end(), true));
}

TEST(MapPage, ShowsEveryDumpItsModulesAndWhatNoLineLists)
{
    MapRun m;
    RunOverCollection(m, {"-o", "out", "-q", "collection"}, "out/report.html");
    ASSERT_EQ(m.run.exitCode, 1) << m.run.err;   // the noise is not recognised
    const std::map<std::string, std::string> sections = Sections(m.page);
    ASSERT_EQ(sections.size(), m.report["dumps"].items.size());

    const std::map<std::string, std::vector<std::string>> unlisted = {
        {"collection/tables/hiding-chain.rom", BelowTheChain().hidden},
        {"collection/tables/hiding-table.rom", BesideTheTable().hidden},
    };
    for (const Json& dump : m.report["dumps"].items) {
        const std::string& path = dump["path"].text;
        const auto section = sections.find(batch::HtmlText(path));
        ASSERT_NE(section, sections.end()) << path;
        const std::string& s = section->second;
        const auto expected = unlisted.find(path);
        EXPECT_EQ(UnlistedOf(dump), expected == unlisted.end() ? std::vector<std::string>{} : expected->second) << path;
        if (dump["outcome"].text == "part-of-set") {
            EXPECT_EQ(Count(s, "<svg"), 0u) << path;
            continue;
        }
        EXPECT_EQ(Count(s, "<svg class=\"map\""), 1u) << path;
        EXPECT_EQ(Count(s, "<rect class=\"module "), dump["modules"].items.size()) << path;
        EXPECT_EQ(Count(s, "<rect class=\"unlisted\""), dump["not_listed"].items.size()) << path;
        // Each written module's box links to its file, which holds what the report says.
        std::set<std::string> written;
        for (const Json& module : dump["modules"].items)
            if (module["status"].text.rfind("written", 0) == 0) written.insert(module["file"].text);
        const std::vector<std::string> links = Links(s);
        EXPECT_EQ(links.size(), written.size()) << path;
        for (const std::string& link : links) {
            EXPECT_TRUE(written.count(fs::path(link).filename().string())) << link;
            EXPECT_TRUE(FileExists(m.dir / ("out/" + link))) << link;
        }
        // The figure of what the modules account for.
        const size_t band = s.find("h-FFFFFh</p>");
        ASSERT_NE(band, std::string::npos) << path;
        const uint32_t start = uint32_t(std::stoul(s.substr(band - 5, 5), nullptr, 16));
        const size_t count = dump["modules"].items.size();
        const std::string figure = std::to_string(count) + (count == 1 ? " module covers " : " modules cover ") +
                                   std::to_string(CoveredBytes(dump, start)) + " of " +
                                   std::to_string(0x100000 - start) + " bytes";
        EXPECT_NE(s.find(figure), std::string::npos) << path << ": " << figure;
    }
    // The modules' kinds: found by a table or by the scan, packed, stored or failed.
    EXPECT_GT(Count(sections.at("collection/samples/chain.rom"), "class=\"module table packed\""), 0u);
    EXPECT_GT(Count(sections.at("collection/samples/chain.rom"), "class=\"module table stored\""), 0u);
    EXPECT_EQ(Count(sections.at("collection/damaged/failed-module.rom"), "class=\"module scan failed\""), 1u);
    EXPECT_EQ(Count(sections.at("collection/damaged/failed-module.rom"), "class=\"module scan packed\""), 1u);
    EXPECT_GT(Count(sections.at("collection/other/noise.rom"), "class=\"bytes packed\""), 0u);

    // Texts of an image and of the file system are escaped; nothing is fetched.
    EXPECT_EQ(m.page.find(batchtest::MarkupName), std::string::npos);
    EXPECT_NE(m.page.find(batch::HtmlText(batchtest::MarkupName)), std::string::npos);
    EXPECT_EQ(m.page.find("<i>"), std::string::npos);
    for (const char* fetching : {"http:", "https:", "src=", "<script", "url(", "@import", "<link", "<img"})
        EXPECT_EQ(m.page.find(fetching), std::string::npos) << fetching;
}

// A page elsewhere (--html) leads its links back into DIR; --list makes
// a page without links and nothing else.
TEST(MapPage, LinksFromWhereThePageLies)
{
    MapRun m;
    fs::create_directories(m.dir / "pages");
    RunOverCollection(m, {"-o", "out", "-q", "--html", "pages/map.html", "collection"}, "pages/map.html");
    EXPECT_FALSE(FileExists(m.dir / "out/report.html"));
    const std::vector<std::string> links = Links(m.page);
    ASSERT_FALSE(links.empty());
    for (const std::string& link : links) {
        EXPECT_EQ(link.rfind("../out/", 0), 0u) << link;
        EXPECT_TRUE(FileExists(m.dir / ("pages/" + link))) << link;
    }

    MapRun listed;
    RunOverCollection(listed, {"--list", "-o", "out", "-q", "--html", "map.html", "collection"}, "map.html");
    EXPECT_FALSE(FileExists(listed.dir / "out"));
    EXPECT_TRUE(Links(listed.page).empty());
    EXPECT_EQ(Count(listed.page, "<svg class=\"map\""), Count(m.page, "<svg class=\"map\""));
}

// The band's classes: fill FFh, fill 00h, code and data, and packed data,
// each block of 1 KiB by its own bytes, neighbours of a class joined, over
// the loaded ranges only.
TEST(ByteClasses, ClassesEachBlockOverTheLoadedRanges)
{
    std::string image(0x100000, '\0');
    auto put = [&](uint32_t at, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), image.begin() + at); };
    put(0xF0000, Bytes(0x2000, 0xFF));
    put(0xF2000, CodeLikeData(0x1800, 1));
    put(0xF3800, RandomData(0x2000, 2));
    put(0xF5800, Bytes(0x400, 0xFF));
    // 00h from F5C00h up to F8000h, where a gap begins; a block cut at F9200h.
    put(0xF9000, CodeLikeData(0x200, 3));
    using batch::ByteClass;
    const std::vector<batch::ByteRegion> regions = batch::ClassifyBytes(image, {{0xF0000, 0xF8000}, {0xF9000, 0xF9200}});
    const std::vector<std::tuple<uint32_t, uint32_t, ByteClass>> expected = {
        {0xF0000, 0xF2000, ByteClass::FillFF}, {0xF2000, 0xF3800, ByteClass::Plain},
        {0xF3800, 0xF5800, ByteClass::Packed}, {0xF5800, 0xF5C00, ByteClass::FillFF},
        {0xF5C00, 0xF8000, ByteClass::Fill00}, {0xF9000, 0xF9200, ByteClass::Plain},
    };
    ASSERT_EQ(regions.size(), expected.size());
    for (size_t i = 0; i < regions.size(); ++i)
        EXPECT_EQ(std::make_tuple(regions[i].start, regions[i].end, regions[i].byteClass), expected[i]) << i;
}

// The map of an image stored with its halves swapped shows its bytes where
// rompeel walked them: the halves put back as its records say.
TEST(ByteClasses, MapsASwappedImageAsPutBack)
{
    TempDir dir;
    Bytes file(0x20000, 0xFF);
    const Bytes packed = RandomData(0x4000, 5);
    std::copy(packed.begin(), packed.end(), file.begin());   // E0000h in the file, F0000h once put back
    WriteFileBytes(dir / "image.rom", file);
    batch::Dump dump;
    dump.path = dir / "image.rom";
    dump.size = file.size();
    batch::DumpResult result;
    result.records.swap = batch::SwapRecord{0xE0000, 0xF0000, 0x10000};
    const batch::ImageMap map = batch::MapOfDump(dump, result);
    ASSERT_TRUE(map.present);
    EXPECT_EQ(map.start, 0xE0000u);
    ASSERT_EQ(map.regions.size(), 3u);
    EXPECT_EQ(map.regions[0].byteClass, batch::ByteClass::FillFF);
    EXPECT_EQ(map.regions[1].start, 0xF0000u);
    EXPECT_EQ(map.regions[1].end, 0xF4000u);
    EXPECT_EQ(map.regions[1].byteClass, batch::ByteClass::Packed);
}

}  // namespace

namespace {

// Over the real dumps (ROMPEEL_REAL_ROMS): every dump has its section, and
// every one but a part of a set and a text file its map, with a box per
// module line.
TEST(MapPage, ShowsEveryRealDump)
{
    const char* folder = std::getenv("ROMPEEL_REAL_ROMS");
    if (!folder || !*folder) GTEST_SKIP() << "ROMPEEL_REAL_ROMS names no folder of real dumps";
    TempDir dir;
    BatchOptions options;
    options.workingDirectory = dir.path();
    options.environment = {std::string("ROMPEEL_PROGRAM=") + ROMPEEL_BINARY};
    RunBatch({"-o", "out", "-q", folder}, options);
    Json report;
    std::string problem;
    ASSERT_TRUE(ParseJson(ReadText(dir / "out/report.json"), report, problem)) << problem;
    const std::map<std::string, std::string> sections = Sections(ReadText(dir / "out/report.html"));
    ASSERT_EQ(sections.size(), report["dumps"].items.size());
    for (const Json& dump : report["dumps"].items) {
        const std::string& s = sections.at(batch::HtmlText(dump["path"].text));
        const bool text = dump["probe"].kind == Json::Kind::Object && dump["probe"]["kind"].text == "text";
        const bool drawn = dump["outcome"].text != "part-of-set" && !text;
        EXPECT_EQ(Count(s, "<svg class=\"map\""), drawn ? 1u : 0u) << dump["path"].text;
        EXPECT_EQ(Count(s, "<rect class=\"module "), dump["modules"].items.size()) << dump["path"].text;
    }
}

}  // namespace
