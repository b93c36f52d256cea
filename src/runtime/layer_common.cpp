// The parts of the runtime layer that are the same on every system: the
// text of the failure report and the matching of an environment entry.
#include "runtime/layer_common.h"

#include "runtime/runtime.h"

namespace {

// Appends the decimal digits of a number, a "-" first when it is negative.
void AppendDecimal(Text& text, int32_t value)
{
    char digits[11];
    int count = 0;
    // Counted in unsigned arithmetic so that the most negative value has a
    // magnitude as well.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) AppendChar(text, '-');
    while (count) AppendChar(text, digits[--count]);
}

}  // namespace

Text FailureReport(int code, uint32_t location)
{
    Text report = TextOf("Runtime error ");
    AppendDecimal(report, code);
    AppendText(report, " at ");
    AppendText(report, TextView(HexStr(location, 8)));
    AppendText(report, " TID=1.\r\n");
    return report;
}

bool EntryValue(std::string_view entry, std::string_view name, Text& value)
{
    if (entry.size() <= name.size() || entry[name.size()] != '=' ||
        !SameTextIgnoringCase(entry.substr(0, name.size()), name))
        return false;
    value = TextOf(entry.substr(name.size() + 1));
    return true;
}
