// rompeel-pack IMAGE FOLDER OUTPUT [--store NAME]... [--repack]
//
// Rebuilds a linked-module-chain image from the module files that
// `rompeel IMAGE FOLDER` wrote, as the user has changed them. A module whose
// file holds what the image gives keeps its stored bytes; every other one is
// packed again with the program's lh5 encoder (or stored as it is, for a
// module stored so or named by --store), and the chain is laid out anew from
// the version record down, with the checksum area balanced. --repack packs
// every compressed module again, changed or not. The result is
// taken apart again by the program's own run before OUTPUT is written: every
// module must come back as its file, every byte outside the area as it was.
// OUTPUT is written whole, through a temporary file beside it; nothing is
// written on any refusal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "layouts/chain_header.h"
#include "layouts/compressed_record.h"
#include "lzh/lh5_encode.h"
#include "output/listing.h"
#include "pack/chain_area.h"
#include "pack/take_apart.h"

namespace {

// The exit codes (rompeel-pack(1) lists them).
enum ExitCode {
    Written = 0,
    Usage = 1,
    NotRebuilt = 2,     // not a chain of the scheme this program rebuilds
    NoRoom = 3,         // the modules do not fit
    FolderFault = 4,    // a module file missing, not a regular file, unreadable or empty
    CheckFailed = 5,    // the result did not take apart into the folder's modules
    SystemFault = 6,    // IMAGE could not be read, or OUTPUT not written
};

// A refusal: its message and exit code.
struct Failure {
    int code = Written;
    std::string message;
    bool failed() const { return code != Written; }
};

Failure Fail(int code, const std::string& message) { return Failure{code, message}; }

std::string FarText(uint16_t segment, uint16_t offset) { return std::string(TextView(SegOffText(segment, offset))); }

// A folder of its own under the system's temporary folder, removed with
// everything in it when this goes.
class ScratchFolder {
public:
    ScratchFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/rompeel-pack.XXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Reads a whole regular file; false (with `why`) for anything else.
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = errno == ENOENT ? "is missing" : std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        why = "is not a regular file";
        return false;
    }
    bytes.clear();
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            why = std::string("cannot be read: ") + std::strerror(errno);
            close(fd);
            return false;
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (bytes.size() > 0x100000) {
            close(fd);
            why = "is larger than 1 MiB";
            return false;
        }
    }
    close(fd);
    return true;
}

// A module of the chain with its file: the name the program's run gave it,
// the bytes of that file, and what becomes of it.
struct PackedModule {
    ChainModule chain;
    std::string name;
    std::vector<uint8_t> original;   // what the image gives
    std::vector<uint8_t> file;       // what the folder holds
    enum Fate { Kept, Packed, Stored } fate = Kept;
};

// The file name on the listing line of a module that was written: the line
// is "SSSS:OOOO  LLLLL  SSSS:OOOO  <type, 20>-> UUUUUUUU  name[ +mix]".
constexpr size_t MarkColumn = 49;
bool NameOnLine(const std::string& line, std::string& name)
{
    if (line.size() <= MarkColumn + 13) return false;
    const std::string mark = line.substr(MarkColumn, 3);
    if (mark != "-> " && mark != "=> ") return false;
    if (line.compare(MarkColumn + 11, 2, "  ") != 0) return false;
    name = line.substr(MarkColumn + 13);
    const size_t blank = name.find(' ');
    if (blank != std::string::npos) name.resize(blank);
    return !name.empty();
}

// The listing lines of the chain's modules (one per module, in chain order,
// each beginning with the far pointer that leads to its header) and the
// lines after them; false when the listing does not hold them so.
bool ChainLines(const Listing& listing, const ChainArea& area, size_t& first, std::string& why)
{
    const std::vector<std::string>& lines = listing.lines;
    const std::vector<ChainModule>& modules = area.modules;
    first = lines.size();
    const std::string lead = FarText(modules[0].segment, modules[0].offset) + "  ";
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].compare(0, lead.size(), lead) == 0) {
            first = i;
            break;
        }
    }
    if (first + modules.size() > lines.size()) {
        why = "the program's listing does not show the chain's modules";
        return false;
    }
    for (size_t m = 0; m < modules.size(); ++m) {
        const std::string text = FarText(modules[m].segment, modules[m].offset) + "  ";
        if (lines[first + m].compare(0, text.size(), text) != 0) {
            why = "the program's listing shows another module than " + text.substr(0, 9);
            return false;
        }
    }
    return true;
}

// The survey's refusals: a file that cannot be read, another layout, a
// chain of version 0700 or not of this scheme.
Failure CheckSurvey(const std::string& path, const Survey& survey, ChainArea& area)
{
    if (survey.tooLarge) return Fail(NotRebuilt, path + ": larger than 1 MiB, no image of a chain");
    if (survey.exitCode != 0 || survey.space.empty()) {
        std::string report = survey.report;
        while (!report.empty() && (report.back() == '\n' || report.back() == '\r')) report.pop_back();
        return Fail(SystemFault, path + ": cannot be read (" + report + ")");
    }
    if (survey.fromParts) return Fail(NotRebuilt, path + ": a flash image of part files; only a single image is rebuilt");
    if (survey.layout != ChainLayoutIndex) {
        const std::string name = survey.layout >= 0 ? LayoutNames[survey.layout] : "image of no known layout";
        return Fail(NotRebuilt, path + ": " + (name[0] == 'I' || name[0] == 'i' ? "an " : "a ") + name +
                                    "; only a linked module chain can be rebuilt");
    }
    if (survey.moved) return Fail(NotRebuilt, path + ": stored with its halves swapped; not rebuilt");
    const std::string version(survey.record.text.bytes + 8, survey.record.text.bytes + 12);
    if (version == "0700")
        return Fail(NotRebuilt, path + ": a linked module chain of version 0700, whose checksum area follows another "
                                       "scheme; not rebuilt");
    const std::string why = ReadChainArea(survey.space, uint32_t(survey.record.position), area);
    if (!why.empty()) return Fail(NotRebuilt, path + ": a linked module chain, but " + why + "; not rebuilt");
    return Failure{};
}

// The modules of the chain with the names and bytes of the program's run
// on the image.
Failure NameModules(const std::string& path, const ChainArea& area, const Listing& listing,
                    const std::string& folder, std::vector<PackedModule>& modules)
{
    if (listing.exitCode != 0)
        return Fail(NotRebuilt, path + ": the program's run on it ends with exit code " +
                                    std::to_string(listing.exitCode) + "; not rebuilt");
    size_t first = 0;
    std::string why;
    if (!ChainLines(listing, area, first, why)) return Fail(NotRebuilt, path + ": " + why + "; not rebuilt");
    for (size_t m = 0; m < area.modules.size(); ++m) {
        PackedModule module;
        module.chain = area.modules[m];
        if (!NameOnLine(listing.lines[first + m], module.name))
            return Fail(NotRebuilt, path + ": the module at " + FarText(module.chain.segment, module.chain.offset) +
                                        " does not unpack; not rebuilt");
        if (!ReadRegularFile(folder + "/" + module.name, module.original, why))
            return Fail(SystemFault, "the program's file of the module at " +
                                         FarText(module.chain.segment, module.chain.offset) + " " + why);
        modules.push_back(std::move(module));
    }
    return Failure{};
}

// What the folder holds for each module, and what becomes of it.
Failure ReadFolder(const std::string& folder, const std::set<std::string>& store, bool repack,
                   std::vector<PackedModule>& modules)
{
    for (PackedModule& m : modules) {
        std::string why;
        const std::string path = folder + "/" + m.name;
        if (!ReadRegularFile(path, m.file, why)) return Fail(FolderFault, path + " " + why);
        if (m.file.empty()) return Fail(FolderFault, path + " is empty: a module holds at least one byte");
        const bool stored = (m.chain.flags & ChainRawModuleFlag) != 0;
        if (store.count(m.name) && !stored) {
            m.fate = PackedModule::Stored;
        } else if (m.file == m.original && !(repack && !stored)) {
            m.fate = PackedModule::Kept;
        } else {
            m.fate = stored ? PackedModule::Stored : PackedModule::Packed;
        }
    }
    return Failure{};
}

// The new chain's modules: kept bytes, a stream packed anew or the file
// stored, each with the header fields it had.
Failure MakeModules(const AddressSpace& space, std::vector<PackedModule>& modules, std::vector<NewModule>& made)
{
    std::vector<uint8_t> work(Lh5EncodeWorkSize);
    for (const PackedModule& m : modules) {
        NewModule n{m.chain.type, m.chain.flags, m.chain.targetOffset, m.chain.targetSegment, {}};
        const uint32_t body = m.chain.header + uint32_t(ChainBodyOffset);
        if (m.fate == PackedModule::Kept) {
            n.body.assign(space.begin() + body, space.begin() + body + m.chain.size);
        } else if (m.fate == PackedModule::Stored) {
            n.flags |= ChainRawModuleFlag;
            n.body = m.file;
        } else {
            std::vector<uint8_t> stream(m.file.size() + m.file.size() / 8 + 1024);
            uint32_t length = 0;
            if (Lh5Encode(m.file.data(), uint32_t(m.file.size()), stream.data(), uint32_t(stream.size()), work.data(),
                          uint32_t(work.size()), length) != Lh5EncodeStatus::Done)
                return Fail(CheckFailed, m.name + ": the encoder failed");
            const uint32_t packed = length + RecordHeaderSize;
            n.body.resize(packed);
            for (int i = 0; i < 4; ++i) {
                n.body[size_t(i)] = uint8_t(packed >> (8 * i));
                n.body[size_t(4 + i)] = uint8_t(m.file.size() >> (8 * i));
            }
            std::memcpy(n.body.data() + RecordHeaderSize, stream.data(), length);
        }
        if (n.body.size() > 0xFFFF)
            return Fail(NoRoom, m.name + (m.fate == PackedModule::Stored ? " stored" : " packed") + " takes " +
                                    std::to_string(n.body.size()) + " bytes, " +
                                    std::to_string(n.body.size() - 0xFFFF) +
                                    " more than a module's 16-bit size field holds (65535)");
        made.push_back(std::move(n));
    }
    return Failure{};
}

// Takes the candidate apart again as the program does and compares it with
// what was meant: the same layout and record, the chain as laid, every
// module's file as the folder's, the program's other lines as before, every
// byte outside the old and the new area as it was, and the area balanced.
Failure CheckResult(const std::string& candidate, const Survey& before, const ChainArea& oldArea,
                    const ChainArea& newArea, const std::vector<PackedModule>& modules, const Listing& oldListing,
                    const std::string& scratch)
{
    const Survey after = SurveyImage(candidate);
    auto failed = [](const std::string& what) { return Fail(CheckFailed, "the rebuilt image " + what + "; nothing written"); };
    if (after.exitCode != 0 || after.layout != ChainLayoutIndex || after.record.position != before.record.position)
        return failed("is not recognised as the same linked module chain");
    if (after.loadBase != before.loadBase) return failed("loads at another address");
    ChainArea read;
    const std::string why = ReadChainArea(after.space, uint32_t(after.record.position), read);
    if (!why.empty()) return failed("does not keep its scheme: " + why);
    if (read.start != newArea.start || read.modules.size() != newArea.modules.size())
        return failed("holds another chain than the one laid out");
    for (size_t m = 0; m < read.modules.size(); ++m) {
        const ChainModule& a = read.modules[m];
        const ChainModule& b = newArea.modules[m];
        if (a.header != b.header || a.size != b.size || a.type != b.type || a.flags != b.flags ||
            a.targetOffset != b.targetOffset || a.targetSegment != b.targetSegment)
            return failed("holds another header than the one laid out for " + modules[m].name);
    }
    const uint32_t low = oldArea.start < newArea.start ? oldArea.start : newArea.start;
    for (uint32_t at = 0; at < uint32_t(after.space.size()); ++at) {
        if (at >= newArea.start && at < newArea.recordEnd) continue;
        const uint8_t expected = at >= low && at < newArea.start ? 0 : before.space[at];
        if (after.space[at] != expected) return failed("differs from the image at " + Hex(at, 5) + ", outside the chain");
    }
    const std::string folder = scratch + "/after";
    std::filesystem::create_directory(folder);
    const Listing listing = TakeApart(candidate, folder);
    if (listing.exitCode != 0) return failed("does not take apart with exit code 0");
    size_t first = 0;
    size_t oldFirst = 0;
    std::string lines;
    if (!ChainLines(listing, newArea, first, lines) || !ChainLines(oldListing, oldArea, oldFirst, lines))
        return failed("is not listed as the chain laid out");
    for (size_t m = 0; m < modules.size(); ++m) {
        std::string name;
        std::vector<uint8_t> bytes;
        if (!NameOnLine(listing.lines[first + m], name) || !ReadRegularFile(folder + "/" + name, bytes, lines))
            return failed("does not unpack " + modules[m].name);
        if (bytes != modules[m].file) return failed("gives back other bytes for " + modules[m].name);
    }
    const std::vector<std::string> rest(listing.lines.begin() + long(first + modules.size()), listing.lines.end());
    const std::vector<std::string> oldRest(oldListing.lines.begin() + long(oldFirst + modules.size()),
                                           oldListing.lines.end());
    if (rest != oldRest) return failed("lists other modules outside the chain than the image");
    return Failure{};
}

// Writes `bytes` as a new file beside `output` (its temporary name) and
// gives that name, or "" with `why`.
std::string WriteCandidate(const std::string& output, const std::vector<uint8_t>& bytes, std::string& why)
{
    const std::filesystem::path target(output);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    std::string name = (folder / (".rompeel-pack." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        why = std::string("cannot be made beside it: ") + std::strerror(errno);
        return "";
    }
    fchmod(fd, 0644);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            why = std::string("cannot be written: ") + std::strerror(errno);
            close(fd);
            unlink(name.c_str());
            return "";
        }
        done += size_t(put);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        why = std::string("cannot be written: ") + std::strerror(errno);
        unlink(name.c_str());
        return "";
    }
    return name;
}

// The same file (a link or another name of it) at both paths.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

struct Arguments {
    std::string image;
    std::string folder;
    std::string output;
    std::set<std::string> store;
    bool repack = false;   // every compressed module packed again, changed or not
};

bool ParseArguments(int argc, char** argv, Arguments& arguments)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--store") {
            if (i + 1 >= argc) return false;
            arguments.store.insert(argv[++i]);
        } else if (argument == "--repack") {
            arguments.repack = true;
        } else if (argument.rfind("--", 0) == 0 && argument.size() > 2) {
            return false;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 3) return false;
    arguments.image = positional[0];
    arguments.folder = positional[1];
    arguments.output = positional[2];
    return !arguments.image.empty() && !arguments.folder.empty() && !arguments.output.empty();
}

Failure Pack(const Arguments& arguments)
{
    if (SameFile(arguments.image, arguments.output))
        return Fail(Usage, arguments.output + " is the image itself: the rebuilt image is written as a new file");
    struct stat info {};
    if (stat(arguments.folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return Fail(FolderFault, arguments.folder + " is no folder");
    if (stat(arguments.output.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return Fail(Usage, arguments.output + " is a folder");

    // 1. The image as the program sees it, and its chain.
    const Survey survey = SurveyImage(arguments.image);
    ChainArea area;
    Failure failure = CheckSurvey(arguments.image, survey, area);
    if (failure.failed()) return failure;

    // 2. The modules' names and bytes, as the program's run writes them.
    ScratchFolder scratch;
    if (scratch.path().empty()) return Fail(SystemFault, "no temporary folder can be made");
    const std::string before = scratch.path() + "/before";
    std::filesystem::create_directory(before);
    const Listing listing = TakeApart(arguments.image, before);
    std::vector<PackedModule> modules;
    failure = NameModules(arguments.image, area, listing, before, modules);
    if (failure.failed()) return failure;
    for (const std::string& name : arguments.store) {
        bool known = false;
        for (const PackedModule& m : modules) known = known || m.name == name;
        if (!known) return Fail(Usage, "--store " + name + ": no module of the chain is written as " + name);
    }

    // 3. The folder's files, the new modules and whether they fit.
    failure = ReadFolder(arguments.folder, arguments.store, arguments.repack, modules);
    if (failure.failed()) return failure;
    std::vector<NewModule> made;
    failure = MakeModules(survey.space, modules, made);
    if (failure.failed()) return failure;
    const uint32_t floor = FreeSpaceFloor(survey.space, area, survey.loadBase);
    const int64_t lowest = LowestHeaderFor(area, made);
    const int64_t start = lowest - (lowest & int64_t(AreaUnit - 1));
    if (start < int64_t(floor))
        return Fail(NoRoom, "the modules reach " + std::to_string(int64_t(floor) - start) +
                                " bytes below the free space (which begins at " + Hex(floor, 5) + "); nothing written");
    if ((area.recordEnd - uint64_t(start)) / AreaUnit > 0xFFFF)
        return Fail(NoRoom, "the checksum area would be " + std::to_string(area.recordEnd - uint64_t(start)) +
                                " bytes long, more than its length word counts (524280); nothing written");

    // 4. The new chain, checked by taking it apart again, then OUTPUT.
    AddressSpace space = survey.space;
    ChainArea laid;
    LayChain(space, area, made, laid);
    const std::vector<uint8_t> bytes(space.begin() + survey.loadBase, space.end());
    std::string why;
    const std::string candidate = WriteCandidate(arguments.output, bytes, why);
    if (candidate.empty()) return Fail(SystemFault, arguments.output + ": a temporary file " + why);
    failure = CheckResult(candidate, survey, area, laid, modules, listing, scratch.path());
    if (!failure.failed() && rename(candidate.c_str(), arguments.output.c_str()) != 0)
        failure = Fail(SystemFault, arguments.output + " cannot take its name: " + std::strerror(errno));
    if (failure.failed()) {
        unlink(candidate.c_str());
        return failure;
    }

    for (size_t m = 0; m < modules.size(); ++m) {
        const PackedModule& p = modules[m];
        static const char* const Fates[] = {"kept", "packed", "stored"};
        std::printf("%s  %-12s  %-6s  %s -> %s\n", FarText(laid.modules[m].segment, laid.modules[m].offset).c_str(),
                    p.name.c_str(), Fates[p.fate], Hex(p.chain.size, 5).c_str(), Hex(laid.modules[m].size, 5).c_str());
    }
    std::printf("%s: chain area %s-%s, %u bytes of free space below it\n", arguments.output.c_str(),
                Hex(laid.start, 5).c_str(), Hex(laid.recordEnd - 1, 5).c_str(), unsigned(laid.start - floor));
    return Failure{};
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (!ParseArguments(argc, argv, arguments)) {
        std::fprintf(stderr, "usage: rompeel-pack IMAGE FOLDER OUTPUT [--store NAME]... [--repack]\n");
        return Usage;
    }
    const Failure failure = Pack(arguments);
    if (failure.failed()) {
        std::fprintf(stderr, "rompeel-pack: %s\n", failure.message.c_str());
        return failure.code;
    }
    return Written;
}
