// The rule for the names an image gives its modules.
#include "output/module_names.h"

#include "output/target_directory.h"
#include "runtime/file_names.h"
#include "runtime/text.h"

namespace {

char LowerCase(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool IsHexDigit(char c)
{
    c = LowerCase(c);
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The names this program gives modules after their addresses ("000E0000.dec",
// "r00E1000.dec"). A member may not take one: an option ROM of this run may
// have it, or a later member with an unsafe name may need it.
bool IsAddressName(std::string_view name)
{
    if (name.size() != 12 || !SameTextIgnoringCase(name.substr(8), ".dec")) return false;
    for (size_t i = 0; i < 8; ++i)
        if (!IsHexDigit(name[i]) && !(i == 0 && LowerCase(name[0]) == 'r')) return false;
    return true;
}

// A name the file system takes as it is: printable ASCII without the
// characters Windows refuses, not ending in "." or a blank (Windows drops
// them, which would make another name of the same file), no device. A "~"
// is refused too: "LONGFI~1.TXT" may be the short name Windows gave a file
// written before.
bool IsPortableName(std::string_view name)
{
    if (name.empty() || int(name.size()) > LongestImageName) return false;
    for (char c : name) {
        if (c < 0x20 || c > 0x7E) return false;
        if (NonNameCharacters.find(c) != std::string_view::npos || c == '~') return false;
    }
    // A name beginning with "." is hidden, often a start-up file of the
    // user's (".bashrc", ".profile"); "." and ".." end in "." too.
    if (name.front() == '.' || name.back() == '.' || name.back() == ' ') return false;
    return !IsReservedDeviceName(name) && !IsAddressName(name);
}

}  // namespace

bool MayTakeImageName(std::string_view name)
{
    return IsPortableName(name) && TargetDirectory.length + name.size() <= size_t(TextCapacity);
}
