// One dump from start to end: run, records, outcome, files.
#include "batch/dump_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>

#include "batch/sha256.h"

namespace batch {

namespace {

// The smallest file rompeel reads: the 128-byte header of a flash part.
constexpr uint64_t SmallestRun = 128;

std::string ErrorText(int error) { return std::generic_category().message(error); }

// The whole file, or empty with `ok` false when it cannot be read; at most
// `limit` bytes are read.
std::string ReadFile(const std::string& path, size_t limit, bool& ok)
{
    ok = false;
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            close(fd);
            return bytes;
        }
        if (got == 0 || bytes.size() >= limit) break;
        bytes.append(buffer, size_t(got));
    }
    close(fd);
    ok = true;
    return bytes;
}

// A name a run may leave in its folder that the batch takes: a plain name
// (the folder's own entries hold no separator), not "." or "..", and no
// temporary file of a module that a killed run left (.rpXXXXX.tmp).
bool IsModuleFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find('/') != std::string::npos) return false;
    return !(name.size() == 12 && name.compare(0, 3, ".rp") == 0 && name.compare(8, 4, ".tmp") == 0);
}

// The regular files of the run's folder, name to SHA-256, each read once.
std::map<std::string, std::string> FilesOfRun(int folderFd)
{
    std::map<std::string, std::string> files;
    const int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return files;
    DIR* folder = fdopendir(listFd);
    if (!folder) {
        close(listFd);
        return files;
    }
    while (dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (!IsModuleFileName(name)) continue;
        struct stat info{};
        if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        files[name] = Sha256OfFile(folderFd, name);
    }
    closedir(folder);
    return files;
}

// Removes the run's folder with everything in it (the folder holds only
// what the run wrote: plain entries, no folders).
void RemoveRunFolder(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        if (DIR* folder = fdopendir(fd)) {
            std::vector<std::string> names;
            while (dirent* entry = readdir(folder))
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
            for (const std::string& name : names)
                if (unlinkat(dirfd(folder), name.c_str(), 0) != 0) unlinkat(dirfd(folder), name.c_str(), AT_REMOVEDIR);
            closedir(folder);
        } else {
            close(fd);
        }
    }
    rmdir(path.c_str());
}

// Moves `name` from the run's folder into the output folder: replacing what
// stands there, or with `noClobber` never; the reason when it stays.
std::string MoveFile(int fromFd, int toFd, const std::string& name, bool noClobber)
{
    if (!noClobber) {
        if (renameat(fromFd, name.c_str(), toFd, name.c_str()) == 0) return "";
        return ErrorText(errno);
    }
    if (renameat2(fromFd, name.c_str(), toFd, name.c_str(), RENAME_NOREPLACE) == 0) return "";
    int error = errno;
    // A file system without the exchange flags: a link never replaces
    // anything either.
    if (error == EINVAL || error == ENOSYS) {
        if (linkat(fromFd, name.c_str(), toFd, name.c_str(), 0) == 0) {
            unlinkat(fromFd, name.c_str(), 0);
            return "";
        }
        error = errno;
    }
    if (error == EEXIST) return "a file of that name exists and --no-clobber keeps it";
    return ErrorText(error);
}

// The outcome of a run from how it ended and what it recorded.
void Classify(DumpResult& result, const std::string& timeLimit)
{
    const ChildRun& child = result.child;
    const RunRecords& records = result.records;
    switch (child.end) {
    case ChildRun::End::NotStarted:
        result.outcome = Outcome::Failed;
        result.reason = "rompeel did not start: " + child.problem;
        return;
    case ChildRun::End::Hung:
        result.outcome = Outcome::Failed;
        result.reason = "hung: no end within " + timeLimit + " s, the run was killed";
        return;
    case ChildRun::End::Signalled:
        result.outcome = Outcome::Failed;
        result.reason = "ended by signal " + std::to_string(child.signal);
        return;
    case ChildRun::End::Interrupted:
        result.outcome = Outcome::Failed;
        result.reason = "the batch was ended by a signal, the run was killed";
        return;
    case ChildRun::End::Exited:
        break;
    }
    const int code = child.exitCode;
    const std::string meaning = "exit code " + std::to_string(code) + ": " + ExitCodeMeaning(code);
    std::string error = child.err;
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    if (code != 0 && code != 1) {
        result.outcome = Outcome::Failed;
        result.reason = meaning + (error.empty() ? "" : " (" + error + ")");
        return;
    }
    if (!records.opened || !records.exitCode) {
        result.outcome = Outcome::Failed;
        result.reason = meaning + "; the run left no complete record";
        return;
    }
    if (code == 1) {
        // The signature scan takes any image; only an entry of its second
        // stage, or another layout, means the image was recognised.
        const bool recognised =
            !records.layouts.empty() && !(records.layouts.size() == 1 && records.layouts[0] == "signature-scan");
        if (!recognised) {
            result.outcome = Outcome::NotRecognised;
            return;
        }
        // A layout was taken and the run was rejected on its way: a damaged
        // dump (a broken chain).
        result.outcome = Outcome::Failed;
        result.reason = meaning + (records.messages.empty() ? "" : " (" + records.messages.back() + ")");
        return;
    }
    if (records.modules.empty()) {
        result.outcome = Outcome::NoModule;
        std::string layouts;
        for (const std::string& layout : records.layouts) layouts += (layouts.empty() ? "" : ", ") + layout;
        result.reason = "walked " + (layouts.empty() ? std::string("a layout") : layouts) + ", no module in it";
        return;
    }
    int failed = 0;
    for (const ModuleRecord& module : records.modules) failed += module.status == "decompress-error" ? 1 : 0;
    if (failed > 0) {
        result.outcome = Outcome::ModulesFailed;
        result.reason = std::to_string(failed) + " of " + std::to_string(records.modules.size()) +
                        " modules failed to decompress";
        return;
    }
    result.outcome = Outcome::TakenApart;
}

// The other files of the dump's folder with its size, for the test of an
// interleaved pair.
std::vector<Sibling> SiblingsOf(const std::vector<Dump>& dumps, size_t index)
{
    std::vector<Sibling> siblings;
    const Dump& dump = dumps[index];
    for (size_t i = 0; i < dumps.size() && siblings.size() < 8; ++i) {
        if (i == index || dumps[i].directory != dump.directory || dumps[i].size != dump.size) continue;
        bool ok = false;
        std::string bytes = ReadFile(dumps[i].path, LargestDump, ok);
        if (ok) siblings.push_back({dumps[i].name, std::move(bytes)});
    }
    return siblings;
}

}  // namespace

int MakeFolders(int parentFd, const std::string& below, std::string& problem)
{
    int fd = dup(parentFd);
    size_t start = 0;
    while (fd >= 0 && start < below.size()) {
        size_t slash = below.find('/', start);
        if (slash == std::string::npos) slash = below.size();
        const std::string part = below.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        if (mkdirat(fd, part.c_str(), 0777) != 0 && errno != EEXIST) {
            problem = "cannot make the folder " + below + ": " + ErrorText(errno);
            close(fd);
            return -1;
        }
        const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) problem = "cannot open the folder " + below + ": " + ErrorText(errno);
        close(fd);
        fd = next;
    }
    return fd;
}

DumpResult TakeApart(const std::vector<Dump>& dumps, size_t index, const std::string& outputName,
                     const RunContext& context)
{
    const Dump& dump = dumps[index];
    DumpResult result;
    result.sha256 = Sha256OfFile(AT_FDCWD, dump.path);
    if (dump.setFirst >= 0) {
        result.outcome = Outcome::PartOfSet;
        result.reason = "part of the set taken apart from " + dumps[size_t(dump.setFirst)].path;
        return result;
    }

    // rompeel reads the first 128 bytes of every input (a flash part's
    // header) and fails on a shorter file: such a dump is not run.
    if (dump.size < SmallestRun) {
        bool ok = false;
        result.probe = ProbeDump(ReadFile(dump.path, SmallestRun, ok), {});
        result.outcome = Outcome::NotRecognised;
        result.reason = result.probe->text;
        return result;
    }

    std::string folder = context.workFolder + "/run-XXXXXX";
    if (!mkdtemp(folder.data())) {
        result.outcome = Outcome::Failed;
        result.reason = "no private folder for the run: " + ErrorText(errno);
        return result;
    }
    std::string recordPath = folder + ".records";
    const int recordFd = open(recordPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (recordFd >= 0) close(recordFd);

    std::vector<std::string> environment = context.environment;
    environment.push_back("ROMPEEL_RECORDS=" + recordPath);
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", context.settings.timeLimit);
    result.ran = true;
    result.child = RunChild(context.settings.program, {dump.path, folder}, environment, context.settings.timeLimit, false);
    bool read = false;
    result.records = ParseRecords(ReadFile(recordPath, 64u << 20, read));
    unlink(recordPath.c_str());
    Classify(result, limit);
    // A run the batch's end killed moves nothing into DIR: the work folder
    // and what it holds go with the batch.
    if (result.child.end == ChildRun::End::Interrupted) return result;

    if (result.outcome == Outcome::NotRecognised) {
        bool ok = false;
        const std::string bytes = dump.size <= LargestDump ? ReadFile(dump.path, LargestDump + 1, ok) : std::string();
        result.probe = dump.size > LargestDump ? ProbeDump(std::string(LargestDump + 1, '\0'), {})
                                               : ProbeDump(bytes, SiblingsOf(dumps, index));
        result.reason = result.probe->text;
    }

    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    std::map<std::string, std::string> files = folderFd >= 0 ? FilesOfRun(folderFd) : std::map<std::string, std::string>{};
    int outputFd = -1;
    std::string outputProblem;
    if (!context.settings.list && !files.empty()) {
        outputFd = MakeFolders(context.outputFd, outputName, outputProblem);
        if (outputFd >= 0) result.output = outputName;
    }
    // Moves one file of the run; the status it ends with and why.
    auto place = [&](const std::string& name, std::string& status, std::string& reason) {
        if (context.settings.list) return;
        const std::string problem =
            outputFd < 0 ? outputProblem : MoveFile(folderFd, outputFd, name, context.settings.noClobber);
        if (problem.empty()) return;
        status = "not-written";
        reason = problem;
    };
    std::map<std::string, bool> named;
    for (const ModuleRecord& record : result.records.modules) {
        ModuleResult module;
        module.record = record;
        module.status = record.status;
        module.reason = record.reason;
        const auto file = files.find(record.file);
        if (!record.file.empty() && file != files.end() && !named[record.file]) {
            named[record.file] = true;
            module.sha256 = file->second;
            place(record.file, module.status, module.reason);
        }
        result.modules.push_back(std::move(module));
    }
    for (const auto& [name, sha256] : files) {
        if (named[name]) continue;
        FileResult file{name, sha256, "written", ""};
        place(name, file.status, file.reason);
        result.files.push_back(std::move(file));
    }
    if (outputFd >= 0) close(outputFd);
    if (folderFd >= 0) close(folderFd);
    RemoveRunFolder(folder);
    return result;
}

}  // namespace batch
