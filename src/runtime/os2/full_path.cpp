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
