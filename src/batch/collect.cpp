// Walking the folders named on the command line, and grouping flash sets
// by what their part headers name.
#include "batch/collect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

namespace batch {

namespace fs = std::filesystem;

namespace {

bool IsExcluded(const struct stat& info, const std::vector<Excluded>& excluded)
{
    for (const Excluded& e : excluded)
        if (e.device == uint64_t(info.st_dev) && e.inode == uint64_t(info.st_ino)) return true;
    return false;
}

// Joins a folder given on the command line with a path below it, keeping
// the folder as it was written ("roms/", "roms" and "./roms" all stay).
std::string Joined(const std::string& folder, const std::string& below)
{
    if (folder.empty() || folder.back() == '/') return folder + below;
    return folder + "/" + below;
}

std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A zero-ended text field of at most `size` bytes.
std::string FieldText(const uint8_t* field, size_t size)
{
    size_t length = 0;
    while (length < size && field[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(field), length);
}

char LowerCase(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerCase(a[i]) != LowerCase(b[i])) return false;
    return true;
}

// A name a part may give for the next file: rompeel follows nothing that
// leads out of the first file's folder, so neither does the search.
bool MayNameNextPart(const std::string& name)
{
    if (name.empty() || name == "." || name.find("..") != std::string::npos) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || uint8_t(c) < 0x20) return false;
    return true;
}

// The file of the folder that a part's next name opens: the exact name, or
// else the one file whose name matches without regard to letter case.
int Resolve(const std::vector<Dump>& dumps, const std::vector<int>& folder, const std::string& name)
{
    if (!MayNameNextPart(name)) return -1;
    int match = -1, matches = 0;
    for (int index : folder) {
        if (dumps[size_t(index)].name == name) return index;
        if (SameIgnoringCase(dumps[size_t(index)].name, name)) {
            match = index;
            ++matches;
        }
    }
    return matches == 1 ? match : -1;
}

// The base name of a file without its extension ("1002DH05" of "1002DH05.BIO").
std::string BaseName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The file that the load of a set goes on with after `part`: the name its
// header gives, unless it is the last part; a "Boot Block" part that is
// marked last goes on, once per load, with the first file's namesake of
// extension .BIO. -1 where the load ends.
int NextPart(const std::vector<Dump>& dumps, const std::vector<int>& folder, const Dump& first, const Dump& part,
             bool& bootBlockRuleDone)
{
    if (!part.header.isPart) return -1;
    uint8_t last = part.header.lastPartFlag;
    std::string next = part.header.nextName;
    if (part.header.title == "Boot Block" && last == 0xFF && !bootBlockRuleDone) {
        last = 0;
        next = BaseName(first.name) + ".BIO";
        bootBlockRuleDone = true;
    }
    if (last == 0xFF) return -1;
    return Resolve(dumps, folder, next);
}

// The parts a load from `first` reads, in order, as rompeel's loader does:
// it ends at the last part, at a name it cannot open, or at a file loaded
// already.
std::vector<int> LoadOrder(const std::vector<Dump>& dumps, const std::vector<int>& folder, int first)
{
    std::vector<int> order{first};
    bool bootBlockRuleDone = false;
    int current = first;
    for (;;) {
        const int next = NextPart(dumps, folder, dumps[size_t(first)], dumps[size_t(current)], bootBlockRuleDone);
        if (next < 0 || std::find(order.begin(), order.end(), next) != order.end()) return order;
        order.push_back(next);
        current = next;
    }
}

// Adds one regular file found below `root` (or named itself).
void AddFile(std::vector<Dump>& dumps, std::set<std::pair<uint64_t, uint64_t>>& seen, const std::string& path,
             const std::string& below, const struct stat& info)
{
    if (!seen.insert({uint64_t(info.st_dev), uint64_t(info.st_ino)}).second) return;
    Dump dump;
    dump.path = path;
    dump.below = below;
    dump.directory = DirectoryOf(path);
    dump.name = NameOf(path);
    dump.size = uint64_t(info.st_size);
    dump.device = uint64_t(info.st_dev);
    dump.inode = uint64_t(info.st_ino);
    dumps.push_back(std::move(dump));
}

}  // namespace

std::vector<Dump> CollectDumps(const std::vector<std::string>& paths, const std::vector<Excluded>& excluded,
                               std::vector<std::string>& problems)
{
    std::vector<Dump> dumps;
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (const std::string& root : paths) {
        struct stat info{};
        if (stat(root.c_str(), &info) != 0) {
            problems.push_back(root + ": " + std::strerror(errno));
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            AddFile(dumps, seen, root, NameOf(root), info);
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            problems.push_back(root + ": neither a file nor a folder");
            continue;
        }
        std::error_code error;
        // Links to folders are not followed (the iterator's default), and
        // links to files are passed over below: nothing outside the folder.
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
        if (error) {
            problems.push_back(root + ": " + error.message());
            continue;
        }
        for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (error) {
                problems.push_back(root + ": " + error.message());
                break;
            }
            const std::string below = fs::relative(it->path(), root, error).generic_string();
            if (error) continue;
            const std::string path = Joined(root, below);
            struct stat entry{};
            if (lstat(path.c_str(), &entry) != 0) continue;
            if (S_ISDIR(entry.st_mode)) {
                if (IsExcluded(entry, excluded)) it.disable_recursion_pending();
                continue;
            }
            if (S_ISREG(entry.st_mode)) AddFile(dumps, seen, path, below, entry);
        }
    }
    std::sort(dumps.begin(), dumps.end(), [](const Dump& a, const Dump& b) { return a.path < b.path; });
    return dumps;
}

PartHeader ReadPartHeader(const std::string& path)
{
    PartHeader header;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return header;
    uint8_t bytes[128];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = read(fd, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    if (got < sizeof bytes || std::memcmp(bytes + 0x5A, "FLASH", 6) != 0) return header;
    header.isPart = true;
    header.title = FieldText(bytes + 0x28, 40);
    header.lastPartFlag = bytes[0x59];
    header.nextName = FieldText(bytes + 0x60, 32);
    return header;
}

void FindFlashSets(std::vector<Dump>& dumps)
{
    std::map<std::string, std::vector<int>> folders;
    for (size_t i = 0; i < dumps.size(); ++i) {
        dumps[i].header = ReadPartHeader(dumps[i].path);
        folders[dumps[i].directory].push_back(int(i));
    }
    for (const auto& entry : folders) {
        // A plain reference: a lambda below uses it.
        const std::vector<int>& folder = entry.second;
        // A part that another part of its folder names is no set's first part.
        std::set<int> named;
        for (int index : folder) {
            bool ruleDone = false;
            const int next = NextPart(dumps, folder, dumps[size_t(index)], dumps[size_t(index)], ruleDone);
            if (next >= 0 && next != index) named.insert(next);
        }
        std::vector<int> firsts;
        for (int index : folder)
            if (dumps[size_t(index)].header.isPart && !named.count(index)) firsts.push_back(index);
        std::set<int> taken;
        auto takeSet = [&](int first) {
            std::vector<int> order = LoadOrder(dumps, folder, first);
            for (size_t k = 1; k < order.size(); ++k)
                if (taken.insert(order[k]).second) dumps[size_t(order[k])].setFirst = first;
            taken.insert(first);
            dumps[size_t(first)].setParts = std::move(order);
        };
        for (int first : firsts)
            if (!taken.count(first)) takeSet(first);
        // Parts that only name each other round a ring: the first of them
        // by path begins the set.
        for (int index : folder)
            if (dumps[size_t(index)].header.isPart && !taken.count(index)) takeSet(index);
    }
}

}  // namespace batch
