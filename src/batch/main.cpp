// rompeel-batch: takes apart a whole collection of dumps, each once, with
// rompeel as a child per dump or flash set, and says what each dump was.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch/collect.h"
#include "batch/dump_run.h"
#include "batch/map_page.h"
#include "batch/report.h"
#include "batch/text_file.h"

using namespace batch;

// The process environment as the C library holds it, an array of "NAME=value" strings that ends
// with a null pointer; ChildEnvironment() walks it.
extern char** environ;

namespace {

constexpr const char* Usage =
    "usage: rompeel-batch [-o DIR] [--list] [--no-clobber] [--report FILE] [--html FILE]\n"
    "                     [-j N] [-q] [--time-limit SECONDS] PATH...\n";

constexpr const char* Help =
    "Takes apart every BIOS ROM dump below each PATH (a dump or a folder, searched\n"
    "recursively without following links) with rompeel, each flash set once from its\n"
    "first part, never reading standard input, and says what each dump was.\n"
    "\n"
    "  -o DIR            the modules of each dump go to DIR/<its path below PATH>/\n"
    "                    (default: rompeel-out)\n"
    "  --list            identify and list only: nothing is created\n"
    "  --no-clobber      never replace an existing file (the module is reported as\n"
    "                    not written)\n"
    "  --report FILE     the JSON report (default DIR/report.json; - for standard\n"
    "                    output)\n"
    "  --html FILE       the map page of every dump (default DIR/report.html, unless\n"
    "                    --list)\n"
    "  -j N              N runs side by side (default: the number of processors)\n"
    "  -q                no summary\n"
    "  --time-limit S    a run that takes longer is ended and reported as hung\n"
    "                    (default 10)\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 when every dump was read, 1 when some were not recognised, 2 when\n"
    "some failed (or on a usage error). See rompeel-batch(1) and rompeel(1).\n";

// What the command line asked for. An empty report or html means that the option was not given;
// main then picks the default path, or writes none with --list.
struct Options {
    BatchSettings settings;
    std::string report;            // empty: DIR/report.json, unless --list
    std::string html;              // empty: DIR/report.html, unless --list
    bool quiet = false;
    std::vector<std::string> paths;
};

// Ends the process with status 2, the status a batch with failed dumps also gets. It never
// returns, so its callers need no return or error path of their own after it.
[[noreturn]] void UsageError(const std::string& problem)
{
    std::fprintf(stderr, "rompeel-batch: %s\n%s", problem.c_str(), Usage);
    std::exit(2);
}

// Reads the whole of `text` as a number above 0 and up to 1000000. With `integer` a fraction is
// refused: "2.5" fails because long(2.5) is 2, while "1e2" passes as 100. `value` is written even
// when the result is false, so callers use it only after a true result.
bool ParsePositive(const char* text, double& value, bool integer)
{
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an older error would
    // otherwise be taken for one of this call.
    errno = 0;
    value = std::strtod(text, &end);
    // `end == text` catches text without a number and `*end` catches trailing characters. Writing
    // the test as !(value > 0) also refuses NaN, for which every comparison is false. The upper
    // bound keeps the cast to long below in range.
    if (errno != 0 || !end || *end != '\0' || end == text || !(value > 0) || value > 1e6) return false;
    return !integer || value == double(long(value));
}

// Walks the arguments once, so a later option overrides an earlier one and options may stand
// between paths. Any error ends the process through UsageError(), so a returned Options has at
// least one path and a non-empty output folder.
Options ParseOptions(int argc, char** argv)
{
    Options options;
    options.settings.output = "rompeel-out";
    options.settings.timeLimit = 10;
    const unsigned processors = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the number is not known; one job is used then.
    options.settings.jobs = processors > 0 ? int(processors) : 1;
    bool onlyPaths = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Takes the next argument as the option's value and steps `i` past it, so the loop does
        // not see it again. The value is taken whatever it looks like: "-o --list" names a folder
        // "--list".
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) UsageError(std::string(name) + " needs a value");
            return argv[++i];
        };
        // A lone "-" and an empty argument count as paths, and the empty test comes first so that
        // argument[0] is looked at only when there is one. After "--" everything is a path, even
        // if it starts with a dash.
        if (onlyPaths || argument.empty() || argument[0] != '-' || argument == "-") {
            options.paths.push_back(argument);
        } else if (argument == "--") {
            onlyPaths = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(Usage, stdout);
            std::fputs("\n", stdout);
            std::fputs(Help, stdout);
            std::exit(0);
        } else if (argument == "--version") {
            std::printf("rompeel-batch %s\n", ROMPEEL_VERSION);
            std::exit(0);
        } else if (argument == "-o") {
            options.settings.output = value("-o");
        } else if (argument == "--list") {
            options.settings.list = true;
        } else if (argument == "--no-clobber") {
            options.settings.noClobber = true;
        } else if (argument == "--report") {
            options.report = value("--report");
        } else if (argument == "--html") {
            options.html = value("--html");
            // An empty name would later be read as "not given" and replaced by the default.
            if (options.html.empty()) UsageError("--html needs a file");
        } else if (argument == "-j" || (argument.size() > 2 && argument.compare(0, 2, "-j") == 0)) {
            // Both "-j 4" and "-j4" end here. The size test makes sure that substr(2) has
            // something to return; "-jx" is also taken as a count and then refused by
            // ParsePositive().
            const std::string count = argument == "-j" ? value("-j") : argument.substr(2);
            double jobs = 0;
            if (!ParsePositive(count.c_str(), jobs, true) || jobs > 1024) UsageError("-j takes a count of 1 to 1024");
            options.settings.jobs = int(jobs);
        } else if (argument == "-q") {
            options.quiet = true;
        } else if (argument == "--time-limit") {
            const std::string seconds = value("--time-limit");
            if (!ParsePositive(seconds.c_str(), options.settings.timeLimit, false))
                UsageError("--time-limit takes a number of seconds");
        } else {
            UsageError("unknown option " + argument);
        }
    }
    // Tested after the loop, so that --help and --version work without a path.
    if (options.paths.empty()) UsageError("no PATH given");
    if (options.settings.output.empty()) UsageError("-o needs a folder");
    return options;
}

// The rompeel to run: the one ROMPEEL_PROGRAM names, else the one beside
// this program.
std::string ProgramToRun()
{
    // A variable that is set but empty counts as not set.
    if (const char* named = std::getenv("ROMPEEL_PROGRAM"); named && *named) return named;
    std::error_code error;
    // The link leads to the running binary itself, so the folder found does not depend on argv[0]
    // or the current folder.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "rompeel";
    return (self.parent_path() / "rompeel").string();
}

// The child's environment: the batch's own without the language (the
// records' messages stay English) and without a records file of its own.
std::vector<std::string> ChildEnvironment()
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        // TakeApart() appends its own ROMPEEL_RECORDS for each run, and an inherited entry would
        // stand in front of it.
        if (text.rfind("ROMPEEL_RECORDS=", 0) == 0 || text.rfind("LANG=", 0) == 0) continue;
        environment.push_back(text);
    }
    return environment;
}

// stat follows links, so a folder named through a link gets the identity of the folder it leads
// to. When it fails, both numbers are 0.
Excluded Identity(const std::string& path)
{
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) return {};
    return {uint64_t(info.st_dev), uint64_t(info.st_ino)};
}

// The folder below DIR of each dump run: its path below the PATH it was
// found in, with "~2", "~3", ... where two PATHs give the same.
std::vector<std::string> OutputNames(const std::vector<Dump>& dumps)
{
    std::vector<std::string> names(dumps.size());
    std::map<std::string, int> taken;
    for (size_t i = 0; i < dumps.size(); ++i) {
        std::string name = dumps[i].below;
        // Counted under the name without a suffix, in the order of `dumps`: three dumps with
        // `below` "bios.bin" get "bios.bin", "bios.bin~2" and "bios.bin~3". Every dump gets an
        // entry, even a set's later parts, so that the result shares its index with `dumps`.
        const int count = ++taken[name];
        if (count > 1) {
            name += '~';
            name += std::to_string(count);
        }
        names[i] = name;
    }
    return names;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto start = std::chrono::steady_clock::now();
    Options options = ParseOptions(argc, argv);
    BatchSettings& settings = options.settings;
    // Set before `settings` is copied into the context, because TakeApart() takes the program from
    // that copy.
    settings.program = ProgramToRun();
    if (access(settings.program.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "rompeel-batch: cannot run %s: %s\n", settings.program.c_str(), std::strerror(errno));
        return 2;
    }
    // A reader of the report or summary that goes away ends nothing but the output.
    signal(SIGPIPE, SIG_IGN);
    CatchEndingSignals();

    RunContext context;
    context.environment = ChildEnvironment();
    std::string workFolder;
    // With --list there is no DIR to work in, so the runs' folders go to the temporary folder and
    // context.outputFd stays -1.
    if (settings.list) {
        const char* tmp = std::getenv("TMPDIR");
        workFolder = std::string(tmp && *tmp ? tmp : "/tmp") + "/rompeel-batch-XXXXXX";
    } else {
        std::error_code error;
        // The error is not looked at here: the open below fails if the folder cannot be used, and
        // its errno gives the message.
        std::filesystem::create_directories(settings.output, error);
        // Stays open until all workers have been joined, since TakeApart() makes each dump's
        // folder relative to it.
        context.outputFd = open(settings.output.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (context.outputFd < 0) {
            std::fprintf(stderr, "rompeel-batch: cannot use the folder %s: %s\n", settings.output.c_str(),
                         std::strerror(errno));
            return 2;
        }
        // The runs' private folders lie in DIR, on its file system, so that
        // their files take their place by a rename.
        workFolder = settings.output + "/.rompeel-batch-XXXXXX";
    }
    // mkdtemp replaces the six X in the string itself, so `workFolder` holds the real name only
    // from here on and is copied into the context afterwards.
    if (!mkdtemp(workFolder.data())) {
        std::fprintf(stderr, "rompeel-batch: cannot make a work folder %s: %s\n", workFolder.c_str(),
                     std::strerror(errno));
        return 2;
    }
    context.workFolder = workFolder;
    context.settings = settings;

    // Taken once the folders exist, since Identity() has nothing to report for a missing one.
    // Without DIR in the list, a search of "." would also go through the modules that earlier
    // batches left in "rompeel-out".
    std::vector<Excluded> excluded{Identity(workFolder)};
    if (!settings.list) excluded.push_back(Identity(settings.output));
    std::vector<std::string> problems;
    std::vector<Dump> dumps = CollectDumps(options.paths, excluded, problems);
    for (const std::string& problem : problems) std::fprintf(stderr, "rompeel-batch: %s\n", problem.c_str());
    // Has to finish before the workers start: TakeApart() reads setFirst, an index into `dumps`,
    // so the vector must not be reordered or resized afterwards.
    FindFlashSets(dumps);
    const std::vector<std::string> outputNames = OutputNames(dumps);

    // Sized in advance so that each worker writes only the elements it has claimed; nothing is
    // moved in memory and no lock is needed.
    std::vector<DumpResult> results(dumps.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        // The atomic increment hands each index to one worker. After an ending signal no new dump
        // is started; indexes left over keep an empty result, which is not reported because main
        // leaves before the report.
        for (size_t i = next++; i < dumps.size() && EndingSignal() == 0; i = next++)
            results[i] = TakeApart(dumps, i, outputNames[i], context);
    };
    std::vector<std::thread> workers;
    const size_t count = size_t(settings.jobs) < dumps.size() ? size_t(settings.jobs) : dumps.size();
    // Starts at 1 because the main thread is a worker too: with -j 4 and ten dumps, three threads
    // are made. With no dumps none is made and the call of worker() below returns at once.
    for (size_t i = 1; i < count; ++i) workers.emplace_back(worker);
    worker();
    for (std::thread& thread : workers) thread.join();
    if (const int ending = EndingSignal()) {
        // Every child has been killed and waited for: what the runs left in
        // the work folder goes, the modules already moved into DIR stay, and
        // no report is written for a batch that did not end. The batch ends
        // by the signal itself, as its caller expects.
        std::error_code ignored;
        std::filesystem::remove_all(workFolder, ignored);
        if (context.outputFd >= 0) close(context.outputFd);
        std::fprintf(stderr, "rompeel-batch: ended by signal %d before the end; no report was written\n", ending);
        // The default action has to be back before raise, which then ends the process here. The
        // return is reached only if it does not, and gives the shell's form of the status, such as
        // 130 for signal 2.
        signal(ending, SIG_DFL);
        raise(ending);
        return 128 + ending;
    }
    // rmdir removes only an empty folder; TakeApart() has already removed the folder of each run
    // it finished.
    rmdir(workFolder.c_str());

    const OutcomeCounts counts = CountOutcomes(results);
    int status = ExitStatusOf(counts);
    // A path that could not be read counts as a failure even when every dump found was taken
    // apart.
    if (!problems.empty()) status = 2;

    std::string reportPath = options.report;
    if (reportPath.empty() && !settings.list) reportPath = settings.output + "/report.json";
    if (!reportPath.empty()) {
        std::string problem;
        if (!WriteTextFile(reportPath, ReportJson(dumps, results, settings), problem)) {
            std::fprintf(stderr, "rompeel-batch: cannot write the report %s\n", problem.c_str());
            // A failed report changes the status only; the map page and the summary are still
            // written.
            status = 2;
        }
    }
    std::string htmlPath = options.html;
    if (htmlPath.empty() && !settings.list) htmlPath = settings.output + "/report.html";
    if (!htmlPath.empty()) {
        std::string problem;
        if (!WriteMapPage(htmlPath, dumps, results, settings, problem)) {
            std::fprintf(stderr, "rompeel-batch: cannot write the map page %s\n", problem.c_str());
            status = 2;
        }
    }
    if (!options.quiet) {
        // Counted from the start of main, so it includes the search and the writing of the
        // reports. The steady clock is not affected by changes of the system time.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::string text;
        if (settings.list) text += ListingText(dumps, results) + "\n";
        text += SummaryText(dumps, results, seconds);
        if (!reportPath.empty() && reportPath != "-") text += "report: " + reportPath + "\n";
        // The summary leaves standard output to a report written there.
        WriteAll(reportPath == "-" ? 2 : 1, text);
    }
    if (context.outputFd >= 0) close(context.outputFd);
    return status;
}
