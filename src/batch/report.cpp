// Writing the report and the summary from the results of every dump.
#include "batch/report.h"

#include <cstdio>

namespace batch {

namespace {

// The length of the UTF-8 sequence at `at`, 0 when the bytes there are none.
size_t Utf8Length(const std::string& text, size_t at)
{
    const uint8_t lead = uint8_t(text[at]);
    // C3h announces 2 bytes, E2h 3 and F0h 4. Continuation bytes (80h to BFh) and C0h and C1h
    // cannot start a sequence and give 0. F5h and above fall into the 3-byte arm here, which the
    // next line takes back.
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
    if (lead >= 0xF5) length = 0;
    // Checked before the continuation bytes are looked at, so a sequence cut off by the end of the
    // text is not read past it.
    if (length == 0 || at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((uint8_t(text[at + i]) & 0xC0) != 0x80) return 0;
    return length;
}

// `digits` is a minimum, padded with zeros: Hex(0x1F, 5) gives "0001F", while a larger value is
// written in full. A 32-bit value needs at most 8 digits, so the buffer suffices for the widths
// used here.
std::string Hex(uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// A JSON writer of one object after another, with the commas between.
class Json {
public:
    std::string text;
    // An opening bracket is itself a value and may need a comma before it, but what follows it
    // does not. Close does the reverse: no comma before the bracket, one before the next value. So
    // an empty array comes out as [].
    void Open(char bracket) { Comma(); text += bracket; first_ = true; }
    void Close(char bracket) { text += bracket; first_ = false; }
    // Resetting first_ keeps the comma from falling between a key and its value. Open, Key a,
    // Number 1, Key b gives {"a":1,"b": with the one comma put there by the second Key.
    void Key(const char* key) { Comma(); text += JsonString(key) + ":"; first_ = true; }
    void String(const std::string& value) { Comma(); text += JsonString(value); }
    void StringOrNull(const std::string& value) { value.empty() ? Raw("null") : String(value); }
    void Number(uint64_t value) { Raw(std::to_string(value)); }
    void Bool(bool value) { Raw(value ? "true" : "false"); }
    // The text goes in unquoted, so the caller must pass a complete JSON value such as null, true
    // or a formatted number.
    void Raw(const std::string& value) { Comma(); text += value; }
    // The overloads of Field need an exact type. A char pointer would convert to bool before
    // std::string, and a uint32_t is ambiguous between uint64_t and bool, hence the explicit
    // std::string and uint64_t casts at the calls.
    void Field(const char* key, const std::string& value) { Key(key); String(value); }
    void FieldOrNull(const char* key, const std::string& value) { Key(key); StringOrNull(value); }
    void Field(const char* key, uint64_t value) { Key(key); Number(value); }
    void Field(const char* key, bool value) { Key(key); Bool(value); }

private:
    void Comma()
    {
        if (!first_) text += ',';
        first_ = false;
    }
    // True while the next item must not get a comma: at the start, after an opening bracket and
    // after a key. One flag is enough for any nesting, since closing a level always leaves a
    // finished value behind.
    bool first_ = true;
};

// Writes the key and its object into the dump's object that the caller has open. Addresses and
// lengths become decimal numbers, as JSON has no hexadecimal ones.
void WriteProbe(Json& json, const Probe& probe)
{
    json.Key("probe");
    json.Open('{');
    json.Field("kind", probe.kind);
    json.FieldOrNull("sibling", probe.sibling);
    json.Field("even_bytes", probe.evenBytes);
    json.Key("option_roms");
    json.Open('[');
    for (const OptionRomBlock& block : probe.optionRoms) {
        json.Open('{');
        json.Field("address", uint64_t(block.address));
        json.Field("length", uint64_t(block.length));
        json.Field("video", block.video);
        json.Close('}');
    }
    json.Close(']');
    json.Key("packed_regions");
    json.Open('[');
    for (const Region& region : probe.packedRegions) {
        json.Open('{');
        json.Field("start", uint64_t(region.start));
        json.Field("end", uint64_t(region.end));
        char entropy[16];
        // Formatted by hand and passed to Raw, so that the entropy stands as a bare number with
        // three decimals, not as a string.
        std::snprintf(entropy, sizeof entropy, "%.3f", region.entropy);
        json.Key("entropy");
        json.Raw(entropy);
        json.Close('}');
    }
    json.Close(']');
    char entropy[16];
    std::snprintf(entropy, sizeof entropy, "%.3f", probe.largestEntropy);
    json.Key("largest_entropy");
    json.Raw(entropy);
    json.Field("reset_vector", probe.resetVector);
    json.FieldOrNull("copyright", probe.copyright);
    json.Close('}');
}

void WriteRun(Json& json, const DumpResult& result)
{
    json.Key("run");
    // A dump for which rompeel was not run gets null in place of the object, so the key is present
    // for every dump.
    if (!result.ran) {
        json.Raw("null");
        return;
    }
    const ChildRun& child = result.child;
    json.Open('{');
    // Any end not named in this chain is reported as "not-started".
    const char* end = child.end == ChildRun::End::Exited      ? "exited"
                      : child.end == ChildRun::End::Signalled ? "signalled"
                      : child.end == ChildRun::End::Hung      ? "hung"
                      : child.end == ChildRun::End::Interrupted ? "interrupted"
                                                              : "not-started";
    json.Field("end", std::string(end));
    json.Key("exit_code");
    // The exit code means something only after an exit, and the signal only after a signal. The
    // other one is written as null, so that a 0 is not mistaken for a real value.
    child.end == ChildRun::End::Exited ? json.Number(uint64_t(child.exitCode)) : json.Raw("null");
    json.Key("signal");
    child.end == ChildRun::End::Signalled ? json.Number(uint64_t(child.signal)) : json.Raw("null");
    json.FieldOrNull("exit_meaning", child.end == ChildRun::End::Exited ? ExitCodeMeaning(child.exitCode) : "");
    json.FieldOrNull("stderr", child.err);
    // True needs both the version line and a readable end line; a run killed midway lacks the
    // latter.
    json.Field("records_complete", result.records.opened && result.records.exitCode.has_value());
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", child.seconds);
    json.Key("seconds");
    json.Raw(seconds);
    json.Close('}');
}

// Writes two arrays: the modules, then the result's other files. A module's position, type and
// file name come from its record, but its status and reason from the ModuleResult around it, which
// may differ from what the record says.
void WriteModules(Json& json, const DumpResult& result)
{
    json.Key("modules");
    json.Open('[');
    for (const ModuleResult& module : result.modules) {
        const ModuleRecord& m = module.record;
        json.Open('{');
        json.Field("file_position", uint64_t(m.filePosition));
        json.Field("length", uint64_t(m.length));
        json.Field("target", m.target);
        json.Field("type", m.type);
        json.Field("packing", std::string(m.packed ? "packed" : "stored"));
        json.Key("unpacked");
        // None means no unpacked size was recorded, which null keeps apart from a size of 0.
        m.unpacked ? json.Number(*m.unpacked) : json.Raw("null");
        json.FieldOrNull("file", m.file);
        json.FieldOrNull("sha256", module.sha256);
        json.Field("status", module.status);
        json.FieldOrNull("reason", module.reason);
        json.Close('}');
    }
    json.Close(']');
    json.Key("other_files");
    json.Open('[');
    for (const FileResult& file : result.files) {
        json.Open('{');
        json.Field("file", file.name);
        json.FieldOrNull("sha256", file.sha256);
        json.Field("status", file.status);
        json.FieldOrNull("reason", file.reason);
        json.Close('}');
    }
    json.Close(']');
}

// The compressed records that no module line covers, as the run named them.
void WriteUnlisted(Json& json, const DumpResult& result)
{
    json.Key("not_listed");
    json.Open('[');
    for (const UnlistedRecord& record : result.records.unlisted) {
        json.Open('{');
        json.Field("address", uint64_t(record.address));
        json.Field("packed", uint64_t(record.packed));
        json.Field("unpacked", uint64_t(record.unpacked));
        json.Field("length", uint64_t(record.extent));
        json.Close('}');
    }
    json.Close(']');
}

}  // namespace

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00" + Hex(c, 2);
        } else if (c >= 0x80) {
            const size_t length = Utf8Length(text, i);
            if (length == 0) {
                out += "\\u00" + Hex(c, 2);
            } else {
                out.append(text, i, length);
                i += length;
                // The index already stands behind the whole sequence, so the increment at the
                // loop's end must be skipped or a byte would be lost.
                continue;
            }
        } else {
            out += char(c);
        }
        ++i;
    }
    return out + "\"";
}

OutcomeCounts CountOutcomes(const std::vector<DumpResult>& results)
{
    // The braces set every count to zero before the loop adds to it. The outcome's value is the
    // index, so each must lie below OutcomeCount.
    OutcomeCounts counts{};
    for (const DumpResult& result : results) ++counts[size_t(result.outcome)];
    return counts;
}

int ExitStatusOf(const OutcomeCounts& counts)
{
    // The order matters: one failed dump gives 2 however many others were not recognised.
    if (counts[size_t(Outcome::Failed)] > 0) return 2;
    if (counts[size_t(Outcome::NotRecognised)] > 0) return 1;
    return 0;
}

// The two lists run in parallel: results[i] belongs to dumps[i], so `results` must be at least as
// long as `dumps`. Each dump gets the same keys in the same order, with null or an empty array
// where there is nothing to tell.
std::string ReportJson(const std::vector<Dump>& dumps, const std::vector<DumpResult>& results,
                       const BatchSettings& settings)
{
    Json json;
    json.Open('{');
    json.Field("schema", std::string("rompeel-batch-report"));
    json.Field("version", uint64_t(ReportVersion));
    json.Field("program", std::string("rompeel-batch " ROMPEEL_VERSION));
    json.Key("settings");
    json.Open('{');
    // With --list the output directory is reported as null even when the settings name one.
    json.FieldOrNull("output", settings.list ? "" : settings.output);
    json.Field("list", settings.list);
    json.Field("no_clobber", settings.noClobber);
    json.Field("jobs", uint64_t(settings.jobs));
    json.Field("time_limit", uint64_t(settings.timeLimit));
    json.Close('}');
    const OutcomeCounts counts = CountOutcomes(results);
    json.Key("summary");
    json.Open('{');
    json.Field("dumps", uint64_t(dumps.size()));
    // Every outcome gets its key, those with a count of 0 too, so a reader of the report need not
    // test for it.
    for (int i = 0; i < OutcomeCount; ++i) json.Field(OutcomeName(Outcome(i)), uint64_t(counts[size_t(i)]));
    json.Field("exit_status", uint64_t(ExitStatusOf(counts)));
    json.Close('}');
    json.Key("dumps");
    json.Open('[');
    for (size_t i = 0; i < dumps.size(); ++i) {
        const Dump& dump = dumps[i];
        const DumpResult& result = results[i];
        json.Open('{');
        json.Field("path", dump.path);
        json.Field("size", dump.size);
        json.FieldOrNull("sha256", result.sha256);
        json.Field("outcome", std::string(OutcomeName(result.outcome)));
        json.FieldOrNull("reason", result.reason);
        json.FieldOrNull("output", result.output);
        // setFirst is an index into `dumps`, and the path found there names the set. A negative
        // one means the dump belongs to none and gives null.
        json.FieldOrNull("set", dump.setFirst >= 0 ? dumps[size_t(dump.setFirst)].path : "");
        json.Key("parts");
        json.Open('[');
        for (const PartRecord& part : result.records.parts) {
            json.Open('{');
            json.Field("file", part.file);
            json.Field("address", uint64_t(part.address));
            json.Field("length", uint64_t(part.length));
            json.Close('}');
        }
        json.Close(']');
        json.Key("layouts");
        json.Open('[');
        for (const std::string& layout : result.records.layouts) json.String(layout);
        json.Close(']');
        json.Key("messages");
        json.Open('[');
        for (const std::string& message : result.records.messages) json.String(message);
        json.Close(']');
        WriteRun(json, result);
        if (result.probe) {
            WriteProbe(json, *result.probe);
        } else {
            json.Key("probe");
            json.Raw("null");
        }
        WriteModules(json, result);
        WriteUnlisted(json, result);
        json.Close('}');
    }
    json.Close(']');
    json.Close('}');
    return json.text + "\n";
}

// Dumps taken apart, or counted as part of a set, get no line of their own but still enter the
// table below. `seconds` is only printed.
std::string SummaryText(const std::vector<Dump>& dumps, const std::vector<DumpResult>& results, double seconds)
{
    std::string text;
    for (size_t i = 0; i < dumps.size(); ++i) {
        const Outcome outcome = results[i].outcome;
        if (outcome == Outcome::TakenApart || outcome == Outcome::PartOfSet) continue;
        text += std::string(OutcomeTitle(outcome)) + ": " + dumps[i].path;
        if (!results[i].reason.empty()) text += ": " + results[i].reason;
        text += "\n";
    }
    const OutcomeCounts counts = CountOutcomes(results);
    int runs = 0;
    // Counts the results that had a run of their own, so the number can be lower than that of the
    // dumps.
    for (const DumpResult& result : results) runs += result.ran ? 1 : 0;
    char head[128];
    std::snprintf(head, sizeof head, "%zu dumps, %d runs of rompeel, %.2f s\n", dumps.size(), runs, seconds);
    // The blank line parts the list from the table and is left out when no dump was listed.
    if (!text.empty()) text += "\n";
    text += head;
    for (int i = 0; i < OutcomeCount; ++i) {
        char line[96];
        // Titles are padded to 28 columns and counts right-aligned in 6, so the figures line up.
        // An overlong title would be cut at the buffer's size, not overrun it.
        std::snprintf(line, sizeof line, "  %-28s %6d\n", OutcomeTitle(Outcome(i)), counts[size_t(i)]);
        text += line;
    }
    return text;
}

// Each dump gives one line, with its layouts in brackets if any were recorded, followed by its
// modules indented by two blanks.
std::string ListingText(const std::vector<Dump>& dumps, const std::vector<DumpResult>& results)
{
    std::string text;
    for (size_t i = 0; i < dumps.size(); ++i) {
        const DumpResult& result = results[i];
        text += dumps[i].path + ": " + OutcomeTitle(result.outcome);
        if (!result.records.layouts.empty()) {
            text += " (";
            for (size_t k = 0; k < result.records.layouts.size(); ++k)
                text += (k ? ", " : "") + result.records.layouts[k];
            text += ")";
        }
        if (!result.reason.empty()) text += ": " + result.reason;
        text += "\n";
        for (const ModuleResult& module : result.modules) {
            const ModuleRecord& m = module.record;
            // A module at 1F000h of length 800h begins "0001F000 00800". A missing unpacked size
            // or file shows as "-", as in the record file, so the columns keep their places. The
            // status is again the ModuleResult's, not the record's.
            text += "  " + Hex(m.filePosition, 8) + " " + Hex(m.length, 5) + " " + m.target + " " + m.type + " " +
                    (m.packed ? "packed" : "stored") + " " + (m.unpacked ? Hex(*m.unpacked, 8) : "-") + " " +
                    (m.file.empty() ? "-" : m.file) + " " + module.status + "\n";
        }
    }
    return text;
}

}  // namespace batch
