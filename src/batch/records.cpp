// Reading the record file of one run of rompeel.
#include "batch/records.h"

#include <charconv>

namespace batch {

namespace {

// A line with n tabs gives n+1 fields, empty ones included, so the result holds at least one field
// and f[0] is valid even for an empty line. The fields are views into the caller's text and must
// not outlive it.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// A whole field as a number of the given base; none for anything else.
template <typename Number>
std::optional<Number> NumberOf(std::string_view field, int base)
{
    Number value{};
    if (field.empty()) return std::nullopt;
    // from_chars takes no leading blank, plus sign or 0x prefix, and reports an overflow as an
    // error. The end check turns down leftovers: in base 16, "1F0" gives 496 but "1F0z" gives
    // none.
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

// One module line's fields after the kind; false when they do not hold.
bool ReadModule(const std::vector<std::string_view>& f, ModuleRecord& module)
{
    // The nine fields count the kind in f[0]. On false the module may be half filled, so the
    // caller drops it.
    if (f.size() != 9) return false;
    const auto position = NumberOf<uint32_t>(f[1], 16);
    const auto length = NumberOf<uint32_t>(f[2], 16);
    if (!position || !length || (f[5] != "packed" && f[5] != "stored")) return false;
    module.filePosition = *position;
    module.length = *length;
    module.target = f[3];
    module.type = f[4];
    module.packed = f[5] == "packed";
    // A "-" leaves the size empty and is valid, while any other text that is not a hexadecimal
    // number spoils the whole line.
    if (f[6] != "-") {
        module.unpacked = NumberOf<uint32_t>(f[6], 16);
        if (!module.unpacked) return false;
    }
    if (f[7] != "-") module.file = f[7];
    const std::string_view status = f[8];
    // Only the first blank splits, so a reason keeps its own blanks: "not-written no space left"
    // gives "not-written" and "no space left". Without a blank, npos makes the substr take the
    // whole field as the status.
    const size_t blank = status.find(' ');
    module.status = status.substr(0, blank);
    if (blank != std::string_view::npos) module.reason = status.substr(blank + 1);
    return !module.status.empty();
}

}  // namespace

// The first line must carry the version. After it, lines are told apart by their first field and
// field count, in any order. Whatever leaves `read` false ends up in `unreadable`, and an empty
// text gives a default result with `opened` false.
RunRecords ParseRecords(std::string_view text)
{
    RunRecords records;
    bool first = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without its LF was cut short by the end of the run.
        if (end == std::string_view::npos) {
            records.unreadable.emplace_back(text.substr(start));
            break;
        }
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const std::vector<std::string_view> f = SplitFields(line);
        if (first) {
            first = false;
            const auto version = f.size() == 2 ? NumberOf<int>(f[1], 10) : std::nullopt;
            // Without a valid version line nothing after it is read; the caller sees only `opened`
            // still false.
            if (f[0] != "rompeel-records" || !version) return records;
            records.opened = true;
            records.version = *version;
            continue;
        }
        bool read = false;
        if (f[0] == "input" && f.size() == 3) {
            records.input = f[1];
            // A size that is no number leaves inputSize empty, yet the line counts as read because
            // the path is kept.
            records.inputSize = NumberOf<uint64_t>(f[2], 10);
            read = true;
        } else if (f[0] == "part" && f.size() == 4) {
            const auto address = NumberOf<uint32_t>(f[2], 16);
            const auto length = NumberOf<uint32_t>(f[3], 16);
            if (address && length) {
                records.parts.push_back({std::string(f[1]), *address, *length});
                read = true;
            }
        } else if (f[0] == "layout" && f.size() == 2) {
            records.layouts.emplace_back(f[1]);
            read = true;
        } else if (f[0] == "module") {
            ModuleRecord module;
            if (ReadModule(f, module)) {
                records.modules.push_back(std::move(module));
                read = true;
            }
        } else if (f[0] == "message" && f.size() >= 2) {
            // The 8 skips "message" and its tab. Taking the rest of the line, not f[1], keeps tabs
            // inside the message.
            records.messages.emplace_back(line.substr(8));
            read = true;
        } else if (f[0] == "hidden" && f.size() == 5) {
            const auto address = NumberOf<uint32_t>(f[1], 16), packed = NumberOf<uint32_t>(f[2], 16),
                       unpacked = NumberOf<uint32_t>(f[3], 16), extent = NumberOf<uint32_t>(f[4], 16);
            if (address && packed && unpacked && extent) {
                records.unlisted.push_back({*address, *packed, *unpacked, *extent});
                read = true;
            }
        } else if (f[0] == "swapped" && f.size() == 4) {
            const auto first = NumberOf<uint32_t>(f[1], 16), second = NumberOf<uint32_t>(f[2], 16),
                       length = NumberOf<uint32_t>(f[3], 16);
            if (first && second && length) {
                records.swap = SwapRecord{*first, *second, *length};
                read = true;
            }
        } else if (f[0] == "end" && f.size() == 2) {
            records.exitCode = NumberOf<int>(f[1], 10);
            // An end line with a bad number leaves exitCode empty, so the run still counts as
            // having no proper end.
            read = records.exitCode.has_value();
        }
        if (!read) records.unreadable.emplace_back(line);
    }
    return records;
}

}  // namespace batch
