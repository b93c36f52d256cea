// Writing the map page (map_page.h).
#include "batch/map_page.h"
#include "batch/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

namespace batch {

namespace {

// The model's addresses end here; the flash module table's flat addresses
// of the top 1 MiB begin at FlatBase.
constexpr uint32_t ModelSize = 0x100000;
// Taking this base away maps FFF00000h to 0 and FFFFFFFFh to FFFFFh, so every flat address from
// here up lands inside the model.
constexpr uint32_t FlatBase = 0xFFF00000;

// The band's drawing: its width in the SVG's units, its place and height,
// and the ticks of addresses below it (at most MostTicks).
constexpr double BandWidth = 1000;
// The band runs from y 14 to 50. Unlisted boxes start 10 above it, tick marks reach 56 and the
// labels stand on 74, so a change to one of these heights has to be checked against the others.
constexpr double BandTop = 14;
constexpr double BandHeight = 36;
constexpr double MapHeight = 78;
// Compared with the span divided by the step: a full 1 MiB image gets a step of 10000h, a 128 KiB
// one a step of 2000h.
constexpr uint32_t MostTicks = 16;
// A box keeps at least this width, so that a module of a few bytes in a
// large image still shows.
constexpr double NarrowestBox = 1.5;

// The width is a minimum, padded with zeros and never cutting: 1Ah with 5 digits gives 0001A, with
// 0 digits just 1A.
std::string Hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// The decimal mark comes from the C locale, and SVG reads only a point, so LC_NUMERIC must stay
// with one that uses it.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// The length of the UTF-8 sequence at `at`, 0 when the bytes there are none.
size_t Utf8Length(const std::string& text, size_t at)
{
    const uint8_t lead = uint8_t(text[at]);
    // C0h and C1h could only begin overlong forms, and F5h and above would lie beyond U+10FFFF, so
    // neither counts as a lead byte.
    const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                          : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    // Tested before the loop reads on: a sequence cut off by the end of the text counts as none.
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((uint8_t(text[at + i]) & 0xC0) != 0x80) return 0;
    return length;
}

// Names are matched exactly. A table layout missing from this list would have its modules coloured
// as finds of the scan.
bool IsTableLayout(const std::string& name)
{
    return name == "ibm-rom" || name == "flash-module-table" || name == "module-chain" || name == "segment-table";
}

// The module's line as the listing gives its columns: position, length,
// target, type, the arrow, the unpacked size and the file, then what came
// of it where that is not a plain write.
std::string ListingLine(const ModuleResult& module)
{
    const ModuleRecord& m = module.record;
    std::string line = Hex(m.filePosition, 8) + "  " + Hex(m.length, 5) + "  " + m.target + "  " + m.type + "  " +
                       (m.packed ? "->" : "=>") + " ";
    // An unknown unpacked size leaves its column out altogether; the file name then follows the
    // arrow directly.
    if (m.unpacked) line += " " + Hex(*m.unpacked, 8);
    if (!m.file.empty()) line += "  " + m.file;
    if (module.status == "decompress-error") line += "  decompression error";
    if (module.status == "written+mix") line += " +mix";
    // The brackets close with or without a reason. A status of plain "written" matches none of
    // these tests and adds nothing.
    if (module.status == "not-written") line += "  (not written" + (module.reason.empty() ? "" : ": " + module.reason) + ")";
    return line;
}

// The band's scale: image address to the SVG's x.
struct Scale {
    uint32_t start;
    double perByte;
    // Both addresses become doubles before the subtraction, so one below the start gives a
    // negative x instead of wrapping. With a start of E0000h, F0000h lies at 500, the middle of
    // the band.
    double X(uint64_t address) const { return (double(address) - double(start)) * perByte; }
};

// Only the title is escaped here; classes and attributes go into the markup as they are, so
// callers must pass text that needs no escaping.
void Box(std::string& svg, const Scale& scale, uint64_t start, uint64_t end, const std::string& classes,
         double top, double height, const std::string& title, const std::string& attributes = "")
{
    double x = scale.X(start);
    double width = scale.X(end) - x;
    if (width < NarrowestBox) width = NarrowestBox;
    // Widening can push a box past the right edge. Sixteen bytes at FFFF0h in a 1 MiB image are
    // 0.02 wide at x 999.98; they become 1.5 wide and move back to 998.5.
    if (x + width > BandWidth) x = BandWidth - width;
    svg += "<rect class=\"" + classes + "\" x=\"" + Number(x) + "\" y=\"" + Number(top) + "\" width=\"" +
           Number(width) + "\" height=\"" + Number(height) + "\"" + attributes + ">";
    if (!title.empty()) svg += "<title>" + HtmlText(title) + "</title>";
    svg += "</rect>";
}

// The SVG map of one dump.
std::string MapSvg(const Dump& dump, const DumpResult& result, const ImageMap& map, const std::string& linkBase)
{
    // The start must lie below ModelSize: an equal one would make the scale divide by zero, a
    // larger one would wrap. MapPage calls this only for maps marked present.
    const uint32_t span = ModelSize - map.start;
    const Scale scale{map.start, BandWidth / double(span)};
    std::string svg = "<svg class=\"map\" viewBox=\"0 0 " + Number(BandWidth) + " " + Number(MapHeight) +
                      "\" role=\"img\" aria-label=\"" + HtmlText("map of " + dump.path) + "\">";
    // SVG paints in document order, so this frame goes first and shows through wherever no byte
    // region covers it. Regions, modules, unlisted records and ticks follow, each on top of the
    // ones before.
    Box(svg, scale, map.start, ModelSize, "unloaded", BandTop, BandHeight, "");
    // Region ends are exclusive while the titles name the last byte: E0000h to F0000h reads
    // E0000-EFFFF.
    for (const ByteRegion& region : map.regions)
        Box(svg, scale, region.start, region.end, std::string("bytes ") + ByteClassName(region.byteClass), BandTop,
            BandHeight,
            Hex(region.start, 5) + "-" + Hex(region.end - 1, 5) + ": " +
                (region.byteClass == ByteClass::FillFF   ? "fill FFh"
                 : region.byteClass == ByteClass::Fill00 ? "fill 00h"
                 : region.byteClass == ByteClass::Packed ? "high entropy, looks packed"
                                                         : "code and data"));

    // Decided once for the dump, so all its module boxes share one family of colours.
    const char* found = FoundByOf(result.records) == FoundBy::Table ? "table" : "scan";
    // The index goes into data-line and counts skipped modules too, so it stays the module's place
    // in result.modules.
    for (size_t i = 0; i < result.modules.size(); ++i) {
        const ModuleResult& module = result.modules[i];
        const uint64_t start = ImageAddressOf(module.record.filePosition);
        if (start >= ModelSize) continue;
        // The sum is taken in 64 bits, so a huge length cannot wrap before it is clamped to the
        // end of the model.
        const uint64_t end = std::min<uint64_t>(start + module.record.length, ModelSize);
        // A failed module is packed or stored as well, so failure is tested first to give it its
        // own colour.
        const std::string kind = module.status == "decompress-error" ? "failed"
                                 : module.record.packed              ? "packed"
                                                                     : "stored";
        // A link needs a file that was really written: a module kept back, failed or without a
        // file name still gets its box, but no anchor.
        const bool linked = linkBase != "-" && !result.output.empty() && !module.record.file.empty() &&
                            (module.status == "written" || module.status == "written+mix");
        // An empty base must not leave a leading slash, which would send the link to the root. The
        // path is percent-encoded first, then escaped for the attribute.
        if (linked)
            svg += "<a href=\"" + HtmlText(LinkPath((linkBase.empty() ? "" : linkBase + "/") + result.output + "/" +
                                                    module.record.file)) + "\">";
        Box(svg, scale, start, end, std::string("module ") + found + " " + kind, BandTop, BandHeight,
            ListingLine(module), " data-line=\"" + std::to_string(i) + "\"");
        if (linked) svg += "</a>";
    }
    // Drawn after the modules and from 10 above the band, so that a record stays visible even
    // where a module box lies beneath it. Its width comes from the extent, not from the packed
    // size shown in the title.
    for (const UnlistedRecord& record : result.records.unlisted) {
        const std::string title = "not listed: compressed record at " + Hex(record.address, 5) + "h, packed " +
                                  Hex(record.packed, 5) + "h, unpacked " + Hex(record.unpacked, 5) + "h";
        Box(svg, scale, record.address, uint64_t(record.address) + record.extent, "unlisted", BandTop - 10,
            BandHeight + 10, title);
    }

    // The ticks: a power of two of at least 4 KiB, at most MostTicks of them.
    uint32_t step = 0x1000;
    while (span / step > MostTicks) step *= 2;
    // The start is rounded up to a multiple of the step: E1000h with a step of 2000h begins at
    // E2000h. ModelSize is itself a multiple of the step, so the last tick falls on the right
    // edge.
    for (uint32_t at = (map.start + step - 1) / step * step; at <= ModelSize; at += step) {
        const double x = scale.X(at);
        svg += "<line class=\"tick\" x1=\"" + Number(x) + "\" x2=\"" + Number(x) + "\" y1=\"" +
               Number(BandTop + BandHeight) + "\" y2=\"" + Number(BandTop + BandHeight + 6) + "\"/>";
        // Labels at the two edges are anchored inwards, since centred text would be cut off by the
        // view box.
        const char* anchor = at == ModelSize ? "end" : at == map.start ? "start" : "middle";
        // The closing tick stands at 100000h, one past the last address, and is labelled FFFFF.
        svg += "<text class=\"tick\" x=\"" + Number(x) + "\" y=\"" + Number(MapHeight - 4) + "\" text-anchor=\"" +
               anchor + "\">" + Hex(at == ModelSize ? ModelSize - 1 : at, 5) + "</text>";
    }
    return svg + "</svg>";
}

std::string Percent(const Coverage& coverage)
{
    // Nothing loaded would mean a division by zero. Otherwise 98304 of 131072 bytes gives 75.0%.
    if (coverage.loaded == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * double(coverage.covered) / double(coverage.loaded));
    return text;
}

// The names are joined in the order of the records and not escaped; callers pass the result
// through HtmlText.
std::string Layouts(const RunRecords& records)
{
    std::string text;
    for (const std::string& layout : records.layouts) text += (text.empty() ? "" : ", ") + layout;
    return text;
}

// The selectors must match the classes put together in MapSvg and MapPage and the names from
// OutcomeName. Both modules and byte regions carry the class packed, so its rules always name a
// second class.
constexpr const char* Style = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #222; background: #fff; }
h1 { font-size: 1.4em; } h2 { font-size: 1.05em; margin: 1.6em 0 0.2em; font-family: ui-monospace, monospace; }
table { border-collapse: collapse; margin: 0.5em 0 1em; }
th, td { border: 1px solid #ccc; padding: 2px 8px; text-align: left; vertical-align: top; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
.path { font-family: ui-monospace, monospace; }
p.facts { margin: 0.2em 0; }
svg.map { display: block; width: 100%; height: auto; max-width: 1400px; }
.legend svg { vertical-align: middle; }
.legend span { margin-right: 1.2em; white-space: nowrap; }
rect.unloaded { fill: #fff; stroke: #bbb; stroke-width: 0.5; stroke-dasharray: 3 2; }
rect.fill-ff { fill: #f3f3f3; } rect.fill-00 { fill: #dadada; }
rect.plain { fill: #a9a9a9; } rect.packed.bytes { fill: #5b5b5b; }
rect.module { stroke: #fff; stroke-width: 0.4; }
rect.module.table.packed { fill: #1f5fbf; } rect.module.table.stored { fill: #8db4ee; }
rect.module.scan.packed { fill: #17845a; } rect.module.scan.stored { fill: #8fd6b5; }
rect.module.failed { fill: #d62728; }
rect.unlisted { fill: #ff9900; fill-opacity: 0.55; stroke: #c25e00; stroke-width: 1; }
a rect.module:hover { stroke: #000; stroke-width: 1.5; }
line.tick { stroke: #666; stroke-width: 1; } text.tick { font: 11px ui-monospace, monospace; fill: #444; }
.outcome-failed, .outcome-not-recognised { color: #a01010; } .outcome-modules-failed { color: #a05a00; }
)";

// One swatch of the legend.
std::string Swatch(const std::string& classes, const std::string& text)
{
    // Taking the same classes as the map's boxes keeps the legend's colours in step with the style
    // sheet. The text is written unescaped.
    return "<span><svg width=\"22\" height=\"14\" viewBox=\"0 0 22 14\"><rect class=\"" + classes +
           "\" x=\"0\" y=\"0\" width=\"22\" height=\"14\"/></svg> " + text + "</span>";
}

}  // namespace

// The first layout alone decides, and a run without layouts counts as a scan. The test for empty
// has to come first, as front() needs an element.
FoundBy FoundByOf(const RunRecords& records)
{
    return !records.layouts.empty() && IsTableLayout(records.layouts.front()) ? FoundBy::Table : FoundBy::Scan;
}

// Positions below FlatBase come back unchanged and may lie beyond the model, so callers check the
// result against ModelSize.
uint32_t ImageAddressOf(uint32_t filePosition)
{
    return filePosition >= FlatBase ? filePosition - FlatBase : filePosition;
}

// Counts each covered byte once, however many modules overlap there. In a range of 0 to 100, spans
// 10 to 40 and 30 to 60 add 30 and then 20, not 60. The loaded ranges must not overlap each other,
// or their bytes would count twice.
Coverage CoverageOf(const ImageMap& map, const std::vector<ModuleResult>& modules)
{
    Coverage coverage;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const ModuleResult& module : modules) {
        const uint64_t start = ImageAddressOf(module.record.filePosition);
        const uint64_t end = std::min<uint64_t>(start + module.record.length, ModelSize);
        // Drops modules of no length as well as those starting beyond the model, whose clamped end
        // lies before their start.
        if (start < end) spans.emplace_back(start, end);
    }
    // The sweep below relies on rising starts: with 30 to 60 taken before 10 to 40, the bytes from
    // 10 to 30 would be lost.
    std::sort(spans.begin(), spans.end());
    for (const LoadedRange& range : map.loaded) {
        coverage.loaded += range.end - range.start;
        // The part of the joined spans that lies in this range.
        uint64_t reached = range.start;
        // Every range goes through all spans again, because one module may stretch over several
        // ranges.
        for (const auto& [start, end] : spans) {
            const uint64_t from = std::max<uint64_t>(start, reached);
            const uint64_t to = std::min<uint64_t>(end, range.end);
            if (to > from) coverage.covered += to - from;
            // Moves only forward, so a span lying wholly inside an earlier one adds nothing.
            reached = std::max(reached, std::min<uint64_t>(end, range.end));
        }
    }
    return coverage;
}

// Both kinds of quote are escaped, so the result fits attributes as well as element text. Apply it
// once only: a second pass would turn the & of each entity into another entity.
std::string HtmlText(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (c == '\'') out += "&#39;";
        else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) out += "&#xFFFD;";
        else if (c < 0x80) out += char(c);
        else if (const size_t length = Utf8Length(text, i); length > 0) {
            out.append(text, i, length);
            // The whole sequence has been copied, so the step of one byte at the end of the loop
            // must be skipped.
            i += length;
            continue;
        } else if (c < 0xA0) {
            // A stray byte from 80h to 9Fh would be a control character in Latin-1, so it is
            // replaced like the other controls.
            out += "&#xFFFD;";
        } else {
            // A lone E9h becomes &#xE9;, shown as an accented e.
            out += "&#x" + Hex(c, 2) + ";";
        }
        ++i;
    }
    return out;
}

// The percent sign is encoded too, so a path must pass through once only: a%20b would come out as
// a%2520b. Slashes stay, to keep the folders apart.
std::string LinkPath(const std::string& path)
{
    std::string out;
    for (char ch : path) {
        // Where char is signed, a byte such as C3h would otherwise widen to FFFFFFC3h and print
        // eight digits.
        const uint8_t c = uint8_t(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/')
            out += ch;
        else
            out += "%" + Hex(c, 2);
    }
    return out;
}

// The three vectors run in parallel, and entry i of each belongs to the same dump. The page is
// built purely as a string; no file is touched here.
std::string MapPage(const std::vector<Dump>& dumps, const std::vector<DumpResult>& results,
                    const std::vector<ImageMap>& maps, const std::string& linkBase)
{
    const std::string title =
        "rompeel-batch: map of " + std::to_string(dumps.size()) + (dumps.size() == 1 ? " dump" : " dumps");
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>" + title + "</title>\n<style>" + Style + "</style>\n</head>\n<body>\n<h1>" + title +
                       "</h1>\n";

    // The summary table: the count of each outcome.
    const OutcomeCounts counts = CountOutcomes(results);
    page += "<table class=\"summary\">\n<tr><th>outcome</th><th>dumps</th></tr>\n";
    // Relies on the outcomes being numbered from 0 without gaps and on OutcomeCount matching the
    // enum.
    for (int i = 0; i < OutcomeCount; ++i)
        page += "<tr class=\"outcome-" + std::string(OutcomeName(Outcome(i))) + "\"><td>" +
                OutcomeTitle(Outcome(i)) + "</td><td class=\"n\">" + std::to_string(counts[size_t(i)]) +
                "</td></tr>\n";
    page += "<tr><th>all</th><th class=\"n\">" + std::to_string(dumps.size()) + "</th></tr>\n</table>\n";

    page += "<p class=\"legend\">" + Swatch("module table packed", "packed, found by a table layout") +
            Swatch("module table stored", "stored, found by a table layout") +
            Swatch("module scan packed", "packed, found by the signature scan") +
            Swatch("module scan stored", "stored, found by the signature scan") +
            Swatch("module failed", "failed to decompress") + Swatch("unlisted", "not listed") + "<br>" +
            Swatch("bytes fill-ff", "fill FFh") + Swatch("bytes fill-00", "fill 00h") +
            Swatch("bytes plain", "code and data") + Swatch("bytes packed", "high entropy, looks packed") +
            Swatch("unloaded", "not loaded") + "</p>\n";

    // The index: one row per dump.
    page += "<table class=\"index\">\n<tr><th>dump</th><th>outcome</th><th>layout</th><th>modules</th>"
            "<th>not listed</th><th>modules cover</th></tr>\n";
    // The row links to #d and the index, which the section loop below gives as the id, so both
    // loops must number the dumps alike.
    for (size_t i = 0; i < dumps.size(); ++i) {
        const DumpResult& result = results[i];
        const Coverage coverage = CoverageOf(maps[i], result.modules);
        page += "<tr class=\"outcome-" + std::string(OutcomeName(result.outcome)) + "\"><td class=\"path\"><a href=\"#d" +
                std::to_string(i) + "\">" + HtmlText(dumps[i].path) + "</a></td><td>" + OutcomeTitle(result.outcome) +
                "</td><td>" + HtmlText(Layouts(result.records)) + "</td><td class=\"n\">" +
                std::to_string(result.modules.size()) + "</td><td class=\"n\">" +
                std::to_string(result.records.unlisted.size()) + "</td><td class=\"n\">" +
                (maps[i].present ? Percent(coverage) : "-") + "</td></tr>\n";
    }
    page += "</table>\n";

    for (size_t i = 0; i < dumps.size(); ++i) {
        const Dump& dump = dumps[i];
        const DumpResult& result = results[i];
        const ImageMap& map = maps[i];
        page += "<section class=\"dump\" id=\"d" + std::to_string(i) + "\" data-path=\"" + HtmlText(dump.path) +
                "\">\n<h2>" + HtmlText(dump.path) + "</h2>\n<p class=\"facts\"><span class=\"outcome-" +
                OutcomeName(result.outcome) + "\">" + OutcomeTitle(result.outcome) + "</span>";
        if (!result.reason.empty()) page += ": " + HtmlText(result.reason);
        page += "</p>\n";
        if (!result.records.layouts.empty())
            page += "<p class=\"facts\">layout: " + HtmlText(Layouts(result.records)) + "</p>\n";
        // A dump without a map still gets its section, so that the link from the index has a
        // target.
        if (!map.present) {
            page += "</section>\n";
            continue;
        }
        const Coverage coverage = CoverageOf(map, result.modules);
        // The end is fixed text because the image is drawn up to the top of the model; only the
        // start varies.
        page += "<p class=\"facts coverage\">" + std::to_string(result.modules.size()) +
                (result.modules.size() == 1 ? " module covers " : " modules cover ") +
                std::to_string(coverage.covered) + " of " + std::to_string(coverage.loaded) + " bytes (" +
                Percent(coverage) + "), " + Hex(map.start, 5) + "h-FFFFFh</p>\n";
        if (!result.records.unlisted.empty()) {
            page += "<p class=\"facts unlisted\">not listed:";
            for (const UnlistedRecord& record : result.records.unlisted)
                page += " " + Hex(record.address, 5) + "h (packed " + Hex(record.packed, 0) + "h, unpacked " +
                        Hex(record.unpacked, 0) + "h)";
            page += "</p>\n";
        }
        page += MapSvg(dump, result, map, linkBase) + "\n</section>\n";
    }
    return page + "</body>\n</html>\n";
}

bool WriteMapPage(const std::string& path, const std::vector<Dump>& dumps, const std::vector<DumpResult>& results,
                  const BatchSettings& settings, std::string& problem)
{
    // Sized before any thread starts: each worker writes only its own elements and nothing is
    // reallocated, so no lock is needed.
    std::vector<ImageMap> maps(dumps.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // The atomic increment hands each index to exactly one worker, and a slow dump holds up
        // only the worker that drew it.
        for (size_t i = next++; i < dumps.size(); i = next++) maps[i] = MapOfDump(dumps[i], results[i]);
    };
    std::vector<std::thread> workers;
    // A jobs setting below 1 counts as 1, and there are never more workers than dumps: 8 jobs for
    // 3 dumps make 3.
    const size_t count = std::min<size_t>(size_t(std::max(settings.jobs, 1)), dumps.size());
    // Starts at 1 because the calling thread is a worker itself; with no dumps it finds nothing to
    // do and returns.
    for (size_t i = 1; i < count; ++i) workers.emplace_back(worker);
    worker();
    // Must come before the maps are read, and before the locals that the workers hold by reference
    // go away.
    for (std::thread& thread : workers) thread.join();

    // The links lead from the page's folder to DIR.
    std::string linkBase = "-";
    if (!settings.list) {
        namespace fs = std::filesystem;
        std::error_code error;
        const fs::path from = fs::absolute(fs::path(path), error).parent_path();
        const fs::path to = fs::absolute(fs::path(settings.output), error);
        // Works on the path text alone, so neither path has to exist. From a page in /r to /a/out
        // the way is ../a/out.
        const fs::path way = error ? fs::path() : to.lexically_normal().lexically_relative(from.lexically_normal());
        // A page lying in DIR itself gives a single dot, turned into the empty base. The generic
        // form uses forward slashes, which LinkPath keeps.
        linkBase = way.empty() || way == "." ? "" : way.generic_string();
    }
    const std::string page = MapPage(dumps, results, maps, linkBase);

    return WriteTextFile(path, page, problem);
}

}  // namespace batch
