// The full path of a name as the OS/2 program forms it (see the header).
#include "runtime/os2/full_path.h"

namespace {

// Room for a path while it is formed: a current directory of OS/2's 260
// bytes and a name of up to 255, with the separators between them, fit.
constexpr size_t PathCapacity = 1024;

struct PathBuffer {
    char bytes[PathCapacity];
    size_t length;
    bool overflow;
};

void Put(PathBuffer& path, std::string_view text)
{
    for (char c : text) {
        if (path.length >= PathCapacity - 1) {
            path.overflow = true;
            return;
        }
        path.bytes[path.length++] = c;
    }
}

bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int DriveNumber(char letter) { return (letter >= 'a' ? letter - 'a' : letter - 'A') + 1; }

// "X:\" and the current directory of drive `drive` (whose letter is
// written as `letter`), then "\" unless it is the root.
bool PutCurrentDirectory(PathBuffer& path, char letter, int drive, CurrentDirectoryQuery directoryOf)
{
    Text directory{};
    if (!directoryOf(drive, directory)) return false;
    const char root[] = {letter, ':', '\\'};
    Put(path, std::string_view(root, 3));
    Put(path, TextView(directory));
    if (directory.length > 0) Put(path, "\\");
    return true;
}

// Resolves "/", ".", ".." and empty components of the joined path behind
// its first `rootLength` bytes (the drive and its "\", or the two
// backslashes), keeping a final separator.
void Normalise(const PathBuffer& joined, size_t rootLength, Text& result)
{
    char out[PathCapacity];
    size_t length = 0;
    for (size_t i = 0; i < rootLength; ++i) out[length++] = IsSlash(joined.bytes[i]) ? '\\' : joined.bytes[i];
    const size_t root = length;
    size_t at = rootLength;
    while (at < joined.length) {
        size_t end = at;
        while (end < joined.length && !IsSlash(joined.bytes[end])) ++end;
        const std::string_view component(joined.bytes + at, end - at);
        const bool last = end >= joined.length;
        if (component == "..") {
            // Back to the separator before the last component kept.
            if (length > root) {
                --length;  // its trailing "\"
                while (length > root && out[length - 1] != '\\') --length;
            }
        } else if (!component.empty() && component != ".") {
            for (char c : component) out[length++] = c;
            if (!last) out[length++] = '\\';
        }
        at = end + 1;
    }
    // A final separator the name did not end in goes (the components behind
    // it were dropped); one it ends in stays.
    const bool endsInSeparator = joined.length > 0 && IsSlash(joined.bytes[joined.length - 1]);
    if (!endsInSeparator && length > root && out[length - 1] == '\\') --length;
    result = TextOf(std::string_view(out, length));
    if (result.length > 0 && result.bytes[result.length - 1] == ':') AppendChar(result, '\\');
}

}  // namespace

bool FormOs2FullPath(std::string_view name, int currentDrive, CurrentDirectoryQuery directoryOf, Text& result)
{
    PathBuffer path{};
    size_t rootLength = 3;
    if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') {
        Put(path, name);
        rootLength = 2;
    } else if (name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == ':') {
        if (name.size() >= 3 && IsSlash(name[2])) {
            Put(path, name);
        } else {
            if (!PutCurrentDirectory(path, name[0], DriveNumber(name[0]), directoryOf)) return false;
            Put(path, name.substr(2));
        }
    } else if (!name.empty() && IsSlash(name[0])) {
        const char drive[] = {char('A' + currentDrive - 1), ':'};
        Put(path, std::string_view(drive, 2));
        Put(path, name);
    } else {
        // The current drive is asked for by its number, not as drive 0:
        // OS/2 takes both alike, a loader that runs the program on Linux
        // answers 0 with the directory of the drive after the current one.
        if (!PutCurrentDirectory(path, char('A' + currentDrive - 1), currentDrive, directoryOf)) return false;
        Put(path, name);
    }
    if (path.overflow) return false;
    Normalise(path, rootLength, result);
    return true;
}

// OS/2 takes a name apart before its file system sees it: "." and empty
// components go, ".." takes the component before it away (at the root it
// stays there), and each component loses the dots and blanks it ends in (a
// component of nothing else goes); only the ".." components at the start of
// a relative name are left for the current directory. The program hands the
// system every name in that form. On OS/2 this changes nothing; the loader
// that runs the program on Linux keeps the dots and blanks and resolves ".."
// through the directories as they are (it fails on one that is a file), and
// given the name so it finds the file OS/2 would. A final separator stays.
Os2Name Os2NameOf(std::string_view name)
{
    Os2Name result{};
    size_t length = 0;
    if (name.size() > size_t(TextCapacity)) name = name.substr(0, TextCapacity);
    // The root: a drive, then the separator of an absolute path; or the two
    // of a network name.
    if (name.size() >= 2 && name[1] == ':') {
        result.bytes[length++] = name[0];
        result.bytes[length++] = ':';
        name.remove_prefix(2);
    }
    const bool absolute = !name.empty() && IsSlash(name[0]);
    if (absolute) {
        result.bytes[length++] = '\\';
        if (length == 1 && name.size() >= 2 && IsSlash(name[1])) result.bytes[length++] = '\\';
    }
    const size_t root = length;
    // The start of each component kept, to take the last one away again.
    size_t starts[TextCapacity / 2 + 1];
    size_t kept = 0;
    size_t leadingUps = 0;
    for (size_t at = 0; at < name.size();) {
        size_t end = at;
        while (end < name.size() && !IsSlash(name[end])) ++end;
        std::string_view component = name.substr(at, end - at);
        at = end + 1;
        if (component == ".") continue;
        if (component == "..") {
            if (kept > leadingUps) {
                length = starts[--kept];
                continue;
            }
            if (absolute) continue;
            ++leadingUps;
        } else {
            while (!component.empty() && (component.back() == '.' || component.back() == ' '))
                component.remove_suffix(1);
            if (component.empty()) continue;
        }
        if (length > root) result.bytes[length++] = '\\';
        starts[kept++] = length > root ? length - 1 : length;
        for (char c : component) result.bytes[length++] = c;
    }
    if (!name.empty() && IsSlash(name.back()) && length > root) result.bytes[length++] = '\\';
    result.bytes[length] = '\0';
    return result;
}
