// Runs of the built program in failing or hostile surroundings: files and
// directories that are missing or in the way, a full disk, resource limits,
// odd standard streams, links, FIFOs and devices planted where the program
// reads or writes, names from an image that try to lead it astray, and
// signals that end a run while it writes its module files. One
// table: each case checks the exit code, the failure report on standard
// error (or that there is none), the whole standard output up to the point
// of failure, and that the files written before it are still in place.
//
// Cases that need root (a read-only bind mount, a small tmpfs, a device
// node) say they are skipped without it; so do cases the system cannot set
// up (an address-space limit under the sanitizers, /proc/self/mem).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <tuple>

#include "support/e2e_harness.h"
#include "support/lha_member.h"

using namespace e2e;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif

// ---- the images ------------------------------------------------------------------

// Two option ROMs at the start of a blank 128 KiB image: 512 bytes at E0000h
// and 64 KiB at E0200h. The last-resort scan writes them as 000E0000.dec and
// 000E0200.dec, in that order, and then finds nothing more.
Bytes LargeBlock()
{
    Bytes block(0x10000, 0x00);
    block[0] = 0x55;
    block[1] = 0xAA;
    block[2] = 0x80;  // 80h units of 512 bytes
    for (size_t i = 3; i < block.size(); ++i) block[i] = uint8_t(i * 7 + i / 251);
    return block;
}

Bytes TwoBlockImage()
{
    Bytes image = BlankData(0x20000, 0xFF, true);
    const Bytes large = LargeBlock();
    std::copy(large.begin(), large.end(), image.begin() + 0x200);
    return image;
}

// The columns of a scan line before its module is written.
std::string LineStart(uint32_t address, uint32_t length)
{
    return Cat(":", Hex(address, 8), "  ", Hex(length, 5), "  ????:????  T=??", std::string(16, ' '));
}

const std::string FirstLine = OptionRomLine(0xE0000);
const std::string SecondLineStart = LineStart(0xE0200, 0x10000);
const std::string SecondLine = SecondLineStart + "=> 00010000  000E0200.dec\r\n";

// A set of two flash part files: p1.bin holds the upper half of a 128 KiB
// chain and names `nextName`; the lower half, beginning with the option
// ROM, is a valid last part wherever it is put.
Bytes UpperPart(const std::string& nextName)
{
    FlashPart upper;
    upper.chainSize = 0x20000;
    upper.partOffset = 0x10000;
    upper.lastPartFlag = 0x00;
    upper.nextName = nextName;
    upper.data = BlankData(0x10000, 0xFF);
    return FlashPartFile(upper);
}

Bytes LowerPart()
{
    FlashPart lower;
    lower.chainSize = 0x20000;
    lower.partOffset = 0;
    lower.lastPartFlag = 0xFF;
    lower.data = BlankData(0x10000, 0xFF, true);
    return FlashPartFile(lower);
}

// The output of a set whose first part is placed and whose next part named
// `shown` is then opened.
std::string FirstPartThen(const std::string& shown)
{
    return "p1.bin " + Prompt(0xF0000) + shown + " ";
}

// ---- the surroundings --------------------------------------------------------------

using Files = std::vector<std::pair<std::string, Bytes>>;  // relative to the test directory

// What a case's preparation gives: empty when it is set up, else the
// reason it cannot be here.
const std::string Ready;

std::string Skipped(const std::string& reason) { return reason; }

// Writes `files` into the test directory and runs the program there with
// `arguments`.
std::string With(const TempDir& dir, E2eRun& run, const Files& files, std::vector<std::string> arguments)
{
    for (const auto& [name, bytes] : files) {
        const std::filesystem::path path = dir / name;
        std::filesystem::create_directories(path.parent_path());
        WriteFileBytes(path.string(), bytes);
    }
    run.arguments = std::move(arguments);
    return Ready;
}

bool IsRoot() { return geteuid() == 0; }

void Symlink(const std::string& target, const std::string& at)
{
    std::filesystem::create_directories(std::filesystem::path(at).parent_path());
    std::filesystem::create_symlink(target, at);
}

void Fifo(const std::string& at)
{
    std::filesystem::create_directories(std::filesystem::path(at).parent_path());
    ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
}

std::function<void()> Unmount(const std::string& path)
{
    return [path] { umount2(path.c_str(), MNT_DETACH); };
}

void LimitResource(int resource, rlim_t bytes)
{
    const rlimit limit{bytes, bytes};
    setrlimit(resource, &limit);
}

// A sparse file of `size` bytes holding `head` at its start and `tail` at
// its end.
void WriteSparseFile(const std::string& path, const Bytes& head, uint64_t size, const Bytes& tail)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), ssize_t(head.size()));
    ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), off_t(size - tail.size())), ssize_t(tail.size()));
    close(fd);
}

// Checks that a directory below the test directory holds exactly these
// entries: the module files, and no temporary file left behind.
std::function<void(const TempDir&)> OnlyEntries(const std::string& directory, std::vector<std::string> names)
{
    return [directory, names](const TempDir& dir) { EXPECT_EQ(AllEntries(dir / directory), names); };
}

// A directory below the test directory whose full path, with its final
// "/", has `length` bytes; made with every level on the way.
std::string DeepDirectory(const TempDir& dir, size_t length)
{
    std::string path = dir.path();
    while (path.size() + 1 < length) {
        const size_t room = length - path.size() - 1;
        path += Cat("/", std::string(std::min<size_t>(40, room - (room > 40 && room - 40 < 2 ? 2 : 0)), 'd'));
    }
    path += "/";
    std::filesystem::create_directories(path);
    return path;
}

// The levels of a working directory whose full path has 275 bytes, relative
// to the test directory, the upper ones first.
std::vector<std::string> DeepLevels(const TempDir& dir)
{
    std::vector<std::string> levels;
    std::string relative;
    while (dir.path().size() + 1 + relative.size() < 275) {
        const size_t room = 275 - dir.path().size() - 1 - relative.size() - (relative.empty() ? 0 : 1);
        relative += Cat(relative.empty() ? "" : "/", std::string(std::min<size_t>(40, room), 'd'));
        levels.push_back(relative);
    }
    return levels;
}

// The smallest address-space limit under which the program reaches its
// first step (the banner appears), to 64 KiB; 0 when none up to 1 GiB is.
// Just above that limit the two 1 MiB work buffers cannot be had.
rlim_t SmallestLimitThatStarts(const TempDir& dir, const E2eRun& run)
{
    auto starts = [&](rlim_t limit) {
        RunOptions options;
        options.workingDirectory = dir.path();
        options.beforeExec = [limit] { LimitResource(RLIMIT_AS, limit); };
        return RunRompeel(run.arguments, options).out.rfind(Banner, 0) == 0;
    };
    rlim_t low = 1 << 20, high = rlim_t(1) << 30;
    if (!starts(high)) return 0;
    while (high - low > 0x10000) {
        const rlim_t middle = (low + high) / 2;
        (starts(middle) ? high : low) = middle;
    }
    return high;
}

// Standard output on a pipe that is full when the program starts and put
// into non-blocking mode: its first write meets EAGAIN. A helper process
// drains the pipe after a pause, drops the filler and passes the rest on.
void NonBlockingFullStandardOutput()
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) _exit(122);
    fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
    const char filler[4096] = {};
    size_t filled = 0;
    for (;;) {
        const ssize_t written = write(pipeFds[1], filler, sizeof filler);
        if (written <= 0) break;
        filled += size_t(written);
    }
    const pid_t helper = fork();
    if (helper == 0) {
        close(pipeFds[1]);
        usleep(200000);
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got <= 0) break;
            size_t skip = std::min(filled, size_t(got));
            filled -= skip;
            if (got > ssize_t(skip) && write(1, buffer + skip, size_t(got) - skip) < 0) break;
        }
        _exit(0);
    }
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

// ---- signals from outside -------------------------------------------------------------

// Fifteen option ROMs of 64 KiB: the scan writes fifteen module files.
const OptionRomBlocks ManyModules = LargeOptionRoms(15, 0x80, 5);

// Other bytes at each of their names, from an earlier run.
std::map<std::string, Bytes> OlderFiles()
{
    std::map<std::string, Bytes> old;
    for (const auto& [name, bytes] : ManyModules.modules) old[name] = Bytes(0x9000, 'o');
    return old;
}

// The signals that end a run from outside, as each program meets them: the
// POSIX program SIGTERM, SIGINT and SIGHUP, and SIGKILL where `withKill`
// (a module is written into a file without a name until it takes its own);
// the OS/2 stand-in the three it raises as signal exceptions; the Windows
// program SIGINT, which Wine hands it as Ctrl+C.
std::vector<int> EndingSignals(bool withKill)
{
    if (TestsWindowsProgram()) return {SIGINT};
    std::vector<int> signals = {SIGTERM, SIGINT, SIGHUP};
    if (withKill && !TestsOtherProgram()) signals.push_back(SIGKILL);
    return signals;
}

// The inode at a path, 0 when nothing is there: the first module's name
// changes it when the program begins to write.
ino_t InodeAt(const char* path)
{
    struct stat info;
    return lstat(path, &info) == 0 ? info.st_ino : 0;
}

// Runs the program on bios.rom into out a number of times for each of the
// `signals` (40, or as many as a second and a half holds where runs take
// long, as under Wine or the sanitizers, but at least 8):
// each time with `before` written into out first, `setup` done in the
// program's process, and the signal sent at a moment spread over the time
// an undisturbed run takes from its first module file to its end (counted
// from the first module's name taking its file, so that the signal never
// meets the start of a program that Wine is still loading). Afterwards out
// must hold no temporary file, and each name there its bytes from `before`
// or the whole module. Gives the number of runs the signal ended.
int RunsEndedBySignals(const TempDir& dir, const std::vector<int>& signals, const std::map<std::string, Bytes>& before,
                       void (*setup)() = nullptr)
{
    const std::string out = dir / "out";
    const std::string first = out + "/" + ManyModules.modules.begin()->first;
    auto reset = [&] {
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        for (const auto& [name, bytes] : before) WriteFileBytes(out + "/" + name, bytes);
    };
    RunOptions options;
    options.workingDirectory = dir.path();
    options.beforeExec = setup;
    reset();
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> done = false;
    ProgramRun undisturbed;
    const ino_t old = InodeAt(first.c_str());
    std::thread program([&] {
        undisturbed = RunRompeel({"bios.rom", "out"}, options);
        done = true;
    });
    while (!done && InodeAt(first.c_str()) == old) std::this_thread::sleep_for(std::chrono::microseconds(50));
    const Clock::time_point writing = Clock::now();
    program.join();
    EXPECT_EQ(undisturbed.exitCode, 1);
    const int64_t length = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - writing).count();
    int ended = 0;
    for (int signal : signals) {
        const Clock::time_point start = Clock::now();
        for (int round = 0; round < 40 && (round < 8 || Clock::now() - start < std::chrono::milliseconds(1500));
             ++round) {
            reset();
            // Steps of the golden ratio: the moments of however many rounds
            // there are spread evenly over the length.
            const useconds_t delay = useconds_t(double(length) * std::fmod(round * 0.6180339887, 1.0));
            const ino_t unchanged = InodeAt(first.c_str());
            // A helper process waits for the first module, then sends the
            // signal after the delay; it lets go of the standard streams so
            // that the run's end is seen.
            options.beforeExec = [delay, signal, setup, &first, unchanged] {
                if (setup) setup();
                const pid_t program = getpid();
                if (fork() == 0) {
                    for (int fd = 0; fd <= 2; ++fd) close(fd);
                    for (int wait = 0; wait < 200000 && InodeAt(first.c_str()) == unchanged; ++wait) usleep(50);
                    usleep(delay);
                    kill(program, signal);
                    _exit(0);
                }
            };
            const ProgramRun run = RunRompeel({"bios.rom", "out"}, options);
            SCOPED_TRACE(Cat("signal ", std::to_string(signal), " after ", std::to_string(delay), " us"));
            if (run.exitCode != 1) ++ended;
            // (Wine ends a process on Ctrl+C with its own code.)
            if (!TestsWindowsProgram()) {
                EXPECT_TRUE(run.exitCode == 1 || run.exitCode == 128 + signal) << run.exitCode;
            }
            ExpectEveryNameWhole(out, {before, ManyModules.modules}, false);
        }
    }
    return ended;
}

// The fault rows of signals: an undisturbed run first, then the rounds.
std::string WithManyModules(const TempDir& dir, E2eRun& run)
{
    return With(dir, run, {{"bios.rom", ManyModules.image}}, {"bios.rom", "out"});
}

// In the program's process: /proc/self/fd of the program hidden under an
// empty tmpfs in a mount namespace of its own, so that a file without a
// name cannot be linked in place and the run falls back to named
// temporaries.
void HideOwnDescriptors()
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/fd", int(getpid()));
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", path, "tmpfs", 0, nullptr) != 0)
        _exit(124);
}

// True when HideOwnDescriptors works here (it needs root and a system
// that lets it make a mount namespace).
bool CanHideOwnDescriptors()
{
    const pid_t child = fork();
    if (child == 0) {
        HideOwnDescriptors();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- the table -------------------------------------------------------------------------

// A row: `prepare` sets the case up in the test directory (files, links,
// limits, the arguments); the run must end with `code` (0 and 1 come
// without a report), the whole standard output after the banner and its
// empty line as `out` (unset: not seen), the files `kept` holding these
// bytes, and what `check` looks at further.
struct FaultRow {
    const char* name;
    std::function<std::string(const TempDir&, E2eRun&)> prepare;
    int code;
    std::optional<std::string> out;
    Files kept;
    std::function<void(const TempDir&)> check;
};

E2eCase CaseOf(FaultRow row)
{
    return {row.name, [row] {
                E2eRun run;
                run.arguments = {};
                run.prepare = row.prepare;
                run.exitCode = row.code;
                run.failureReport = row.code > 1;
                run.outChecked = row.out.has_value();
                if (row.out) run.out = BannerLines() + *row.out;
                run.kept = std::map<std::string, Bytes>(row.kept.begin(), row.kept.end());
                run.check = row.check;
                run.targetCheck = TargetCheck::Unchecked;
                return run;
            }};
}

class Fault : public ::testing::TestWithParam<E2eCase> {};

// The cases whose surroundings mean the same to the Windows program, run
// under Wine too. The others build on what only POSIX has (descriptors,
// resource limits, FIFOs, device nodes, symbolic links on the way to an
// input).
const std::set<std::string> CasesOfEveryProgram = {
    "MissingInput", "MissingDirectoryOnTheWay", "StandardOutputClosed", "TargetInsideAFile", "FlashPartShorterThanItsHeader",
    "PartLengthLargerThanItsFile", "NextPartIsADirectory", "NextPartIsDot", "NextNameWithControlBytes",
    "ModuleFileAtADirectory", "PartFileOfMoreThan4GiB", "FirstFileOfMoreThan4GiB",
    "NextNameWithC1Controls", "NextNameWithADrivePrefix", "NextNameEndingInADot", "NextNameEndingInABlank",
    "NextNameOfADevice", "NextNameOfTheClockDevice", "NextNameWithAQuestionMark", "NextNameWithAStar",
    "NextNameWithABar", "NextNameWithAngles", "NextNameWithAQuote", "PromptReadsZeros",
    "ModuleFileAtAHardLink", "TargetOf242Characters", "TargetOf243Characters", "TargetOf249Characters", "InputFileAtAModuleName", "InputLinkedAtAModuleName",
    "NextNameOfASuperscriptPort", "NextNameOfASuperscriptPrinter", "BrokenPipe",
    // Images that would make a run go on without end.
    "FlashSetPartsOverlapOnCommonBoundaries", "FlashSetPartCloseBehindAnother", "ChainOfModulesThatUnpackTo1MiB",
    "FlashRecordsThatUnpackTo1MiB", "FlashRecordsOneByteTooLong", "BlockChainOfOneByteBlocks",
    "ArchiveMembersThatUnpackTo1MiB", "ChainModuleBeyondTheImageIsNoBound",
    // Module files at links, and while signals arrive.
    "ModuleFileAtALink", "ModuleFileAtADanglingLink", "ModuleFileAtALinkToADirectoryOutside",
    "SignalsWhileModulesAreWritten", "SignalsWhileModulesReplaceOldFiles",
};

// Of those, the cases whose surroundings OS/2 cannot have: a file of more
// than 4 GiB (its file calls count positions in 31 bits), a hard link or a
// symbolic link (none of its file systems has them).
const std::set<std::string> CasesNotOnOs2 = {
    "PartFileOfMoreThan4GiB", "FirstFileOfMoreThan4GiB", "InputLinkedAtAModuleName",
    "ModuleFileAtALink", "ModuleFileAtADanglingLink", "ModuleFileAtALinkToADirectoryOutside",
};
// The cases the loader that runs the OS/2 program on Linux cannot show: it
// holds no signal in a must-complete section (OS/2 does, and the OS/2 test
// program's stand-in does), so a signal there ends the process at once.
const std::set<std::string> CasesNotUnderTheOs2Loader = {
    "SignalsWhileModulesAreWritten", "SignalsWhileModulesReplaceOldFiles",
};

const Files BiosRom = {{"bios.rom", BlankData(0x20000, 0xFF, true)}};
const Files TwoBlockRom = {{"bios.rom", TwoBlockImage()}};
const Files FlashSet = {{"p1.bin", UpperPart("p2.bin")}, {"p2.bin", LowerPart()}};
const std::string FlashSetOutput =
    FirstPartThen("p2.bin") + Prompt(0xE0000) + OptionRomLine(0xE0000) + NotABiosEn;


// ---- images that would make a run go on without end -------------------------------

// The line of a run that reached the bound of the walkers that search an
// image, and its exit code.
const std::string BoundLine =
    "Stopped at the bound of a run (512 modules, 16 MiB, or the search's work): "
    "the rest of the image is not taken apart.\r\n";
constexpr int ExitAtBound = 7;

// 13 bytes of lh5 that unpack to 0FFF01h zero bytes: a block of one
// literal, then one of 4095 matches of 256 bytes, each with codes of one
// symbol that take no bits.
constexpr uint32_t HugeSize = 1 + 4095 * 256;
Bytes HugeStream()
{
    return Lh5EncodeBlocks({{Lh5Literal(0)}, std::vector<Lh5Token>(4095, Lh5Match(256, 0))});
}

// One part file of `data`, placed where its chain size puts it (standard
// input at its end takes the proposal).
E2eRun OnePartSet(const Bytes& data)
{
    FlashPart part;
    part.chainSize = uint32_t(data.size());
    part.data = data;
    E2eRun run;
    run.inputs["flash.bin"] = FlashPartFile(part);
    run.arguments = {"flash.bin", "out"};
    run.stdinFromDevNull = true;
    run.out = BannerLines() + "flash.bin " + Prompt(0x100000 - uint32_t(data.size()));
    return run;
}

// One module laid into an image: its bytes in the image, and, when the run
// lists it, its line and its file.
struct LaidModule {
    Bytes bytes;
    std::string line;
    std::string file;
    Bytes contents;
};

// A plain image of `count` modules laid one after another from `start` by
// `lay` (given the module's index and address): the first `listed` are
// listed and written, then the bound ends the run.
E2eRun BoundedImage(uint32_t start, int count, int listed,
                    const std::function<LaidModule(int index, uint32_t at)>& lay)
{
    ImageBuilder image(0x20000);
    E2eRun run;
    std::string lines;
    uint32_t at = start;
    for (int i = 0; i < count; ++i) {
        const LaidModule module = lay(i, at);
        image.Put(at, module.bytes);
        if (i < listed) {
            lines += module.line;
            run.files[module.file] = module.contents;
        }
        at += uint32_t(module.bytes.size());
    }
    run.inputs["rom.bin"] = image.bytes;
    run.out = Cat(PlainStart(), TableHeaderEn, lines, BoundLine);
    run.exitCode = ExitAtBound;
    return run;
}

// A chain of 27-byte headers whose modules of 17 bytes each unpack to
// 0FFF01h bytes: sixteen are listed and written, then the bound ends the run.
E2eRun ChainOfHugeModules()
{
    return BoundedImage(0xE0200, 20, 16, [](int i, uint32_t at) {
        Bytes payload;
        AppendU32(payload, HugeSize);
        const Bytes stream = HugeStream();
        payload.insert(payload.end(), stream.begin(), stream.end());
        const uint32_t previous = i == 0 ? 0 : 0xFFF00000 + at - uint32_t(27 + payload.size());
        LaidModule module{ClassChainHeader({previous, uint8_t(i), 'C', 5, 0, HugeSize, uint32_t(payload.size()), 0}),
                          Cat(":", Hex(at, 8), "  ", Hex(uint32_t(payload.size()), 5), "  ????:????  C",
                              Hex(uint32_t(i), 2), std::string(17, ' '), "-> ", Hex(HugeSize, 8), "  ",
                              PositionName(at), "\r\n"),
                          PositionName(at), Bytes(HugeSize, 0)};
        module.bytes.insert(module.bytes.end(), payload.begin(), payload.end());
        return module;
    });
}

// A chain of 600 blocks of 18-byte headers, each packing one byte in two:
// 512 are written, then the bound.
E2eRun BlockChainOfOneByteBlocks()
{
    return BoundedImage(0xE0200, 600, 512, [](int i, uint32_t at) {
        const uint16_t segment = uint16_t(0x1000 + i);
        const Bytes payload = LiteralLzss(Bytes{uint8_t(i)});
        const std::string name = Cat(Hex(uint32_t(segment) << 16, 8), ".dec");
        LaidModule module{BlockChainHeader(0x04, segment, 1, uint32_t(payload.size())),
                          Cat(":", Hex(at, 8), "  ", Hex(uint32_t(payload.size()), 5), "  ", Hex(segment, 4),
                              ":0000  04?", std::string(17, ' '), "-> 00000001  ", name, "\r\n"),
                          name, Bytes{uint8_t(i)}};
        module.bytes.insert(module.bytes.end(), payload.begin(), payload.end());
        return module;
    });
}

// Archive members whose 13-byte data unpack to 0FFF01h bytes, each followed
// by a 00h byte: sixteen, then the bound.
E2eRun MembersOfHugeModules()
{
    return BoundedImage(0xE0000, 20, 16, [](int i, uint32_t at) {
        const std::string name = Cat("HUGE", std::to_string(i), ".BIN");
        const LhaMember member = MakeLhaMember({1, false, BytesOf(name), 0, Bytes(HugeSize, 0), {}, HugeStream()});
        LaidModule module{member.bytes,
                          Cat(":", Hex(at, 8), "  ", Hex(member.packedSize, 5), "  0000:0000  ", name,
                              std::string(20 - name.size(), ' '), "-> ", Hex(HugeSize, 8), "  ", name, "\r\n"),
                          name, Bytes(HugeSize, 0)};
        module.bytes.push_back(0x00);
        return module;
    });
}

// A stored module of the 27-byte chain whose packed size runs past the image
// writes nothing: its line shows the error and the walk ends as it does, far
// from the bound, whatever size the header claims.
E2eRun ChainModuleBeyondTheImage()
{
    ImageBuilder image(0x20000);
    const Bytes code = CodeLikeData(0x40, 1);
    Bytes first = ClassChainHeader({0, 0, 'X', 0, 0x60000, uint32_t(code.size()), uint32_t(code.size()), 0});
    first.insert(first.end(), code.begin(), code.end());
    image.Put(0xE0200, first);
    const uint32_t second = 0xE0200 + uint32_t(first.size());
    image.Put(second, ClassChainHeader({0xFFFE0200, 1, 'X', 0, 0x70000, 0x40, 0x7FFFFFF0, 0}));
    E2eRun run;
    run.inputs["rom.bin"] = image.bytes;
    run.out = Cat(PlainStart(), TableHeaderEn, ":000E0200  00040  :00060000  X00", std::string(17, ' '),
                  "=> 00000040  00060000.dec\r\n", ":", Hex(second, 8), "  FFFF0  :00070000  X01",
                  std::string(17, ' '), "=> ", DecompressErrorEn, "\r\n");
    run.files["00060000.dec"] = code;
    return run;
}

// Records of 21 bytes in a flash part, each a 13-byte stream that unpacks to
// 0FFF01h bytes: sixteen, then the bound.
E2eRun FlashRecordsOfHugeModules()
{
    Bytes data(0x10000, 0xFF);
    std::string lines;
    E2eRun run;
    for (uint32_t i = 0; i < 20; ++i) {
        Bytes record;
        const Bytes stream = HugeStream();
        AppendU32(record, uint32_t(stream.size()));
        AppendU32(record, HugeSize);
        record.insert(record.end(), stream.begin(), stream.end());
        std::copy(record.begin(), record.end(), data.begin() + i * record.size());
        const uint32_t address = 0xF0000 + i * uint32_t(record.size());
        if (i < 16) {
            lines += SearchLine(address, uint32_t(stream.size()), HugeSize);
            run.files[PositionName(address)] = Bytes(HugeSize, 0);
        }
    }
    E2eRun set = OnePartSet(data);
    set.out += TableHeaderEn + lines + BoundLine;
    set.exitCode = ExitAtBound;
    set.files = run.files;
    return set;
}

// 45,000 records of 22 bytes whose packed size is one byte more than their
// stream: each would be decoded to its 0FFF01h bytes before it is refused.
// The search stops at the bound of its work, in a fraction of a second.
E2eRun FlashRecordsOneByteTooLong()
{
    Bytes data;
    const Bytes stream = HugeStream();
    for (int i = 0; i < 45000; ++i) {
        AppendU32(data, uint32_t(stream.size() + 1));
        AppendU32(data, HugeSize);
        data.insert(data.end(), stream.begin(), stream.end());
        data.push_back(0x00);
    }
    E2eRun run = OnePartSet(data);
    run.out += TableHeaderEn + BoundLine;
    run.exitCode = ExitAtBound;
    run.timeLimitSeconds = 60;
    return run;
}


std::vector<E2eCase> Cases()
{
    std::vector<E2eCase> cases;
    auto add = [&](FaultRow row) { cases.push_back(CaseOf(std::move(row))); };

    // ---- failures of the surroundings -------------------------------------------------
    add({"MissingInput", [](const TempDir& dir, E2eRun& run) { return With(dir, run, {}, {"nothere.rom", "out"}); },
         2, "nothere.rom ", {}, nullptr});
    add({"MissingDirectoryOnTheWay",
         [](const TempDir& dir, E2eRun& run) { return With(dir, run, {}, {"nodir/bios.rom", "out"}); }, 3,
         "nodir/bios.rom ", {}, nullptr});
    add({"TargetInsideAFile",
         [](const TempDir& dir, E2eRun& run) {
             Files files = BiosRom;
             files.push_back({"blocker", Bytes{'x'}});
             return With(dir, run, files, {"bios.rom", "blocker/out"});
         },
         3, "bios.rom \r\n" + LineStart(0xE0000, 0x200), {{"blocker", Bytes{'x'}}}, nullptr});
    add({"ReadOnlyTarget",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, BiosRom, {"bios.rom", "ro"});
             const std::string ro = dir / "ro";
             std::filesystem::create_directory(ro);
             if (!IsRoot()) {
                 chmod(ro.c_str(), 0555);
                 return Ready;
             }
             if (mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0)
                 return Skipped("no bind mount here");
             run.cleanup = Unmount(ro);
             if (mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                 run.cleanup();
                 return Skipped("no read-only remount here");
             }
             return Ready;
         },
         5, "bios.rom \r\n" + LineStart(0xE0000, 0x200), {}, nullptr});
    add({"FullDisk",
         [](const TempDir& dir, E2eRun& run) {
             if (!IsRoot()) return Skipped("a small tmpfs needs root");
             With(dir, run, TwoBlockRom, {"bios.rom", "small"});
             const std::string small = dir / "small";
             std::filesystem::create_directory(small);
             if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0)
                 return Skipped("no tmpfs mount here");
             run.cleanup = Unmount(small);
             return Ready;
         },
         101, "bios.rom \r\n" + FirstLine + SecondLineStart, {{"small/000E0000.dec", OptionRomBlock()}},
         OnlyEntries("small", {"000E0000.dec"})});
    // Without SIGXFSZ ignored, the limit would kill the run without a report.
    add({"FileSizeLimit",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, TwoBlockRom, {"bios.rom", "out"});
             run.beforeExec = [] { LimitResource(RLIMIT_FSIZE, 4096); };
             return Ready;
         },
         101, "bios.rom \r\n" + FirstLine + SecondLineStart, {{"out/000E0000.dec", OptionRomBlock()}},
         OnlyEntries("out", {"000E0000.dec"})});
    // A module file is written whole before it takes its name: a failed
    // write leaves the old file under the name, and no temporary file.
    add({"FailedWriteKeepsTheOldFile",
         [](const TempDir& dir, E2eRun& run) {
             Files files = TwoBlockRom;
             files.push_back({"out/000E0000.dec", Bytes(0x12000, 'o')});
             files.push_back({"out/000E0200.dec", Bytes(0x12000, 'o')});
             With(dir, run, files, {"bios.rom", "out"});
             run.beforeExec = [] { LimitResource(RLIMIT_FSIZE, 4096); };
             return Ready;
         },
         101, "bios.rom \r\n" + FirstLine + SecondLineStart,
         {{"out/000E0000.dec", OptionRomBlock()}, {"out/000E0200.dec", Bytes(0x12000, 'o')}},
         OnlyEntries("out", {"000E0000.dec", "000E0200.dec"})});
    add({"TooLittleMemory",
         [](const TempDir& dir, E2eRun& run) {
             if (UnderAddressSanitizer) return Skipped("the sanitizer reserves the address space");
             With(dir, run, BiosRom, {"bios.rom", "out"});
             const rlim_t limit = SmallestLimitThatStarts(dir, run);
             if (limit == 0) return Skipped("the program does not start under any limit");
             run.beforeExec = [limit] { LimitResource(RLIMIT_AS, limit); };
             return Ready;
         },
         203, "", {}, nullptr});
    add({"FlashPartShorterThanItsHeader",
         [](const TempDir& dir, E2eRun& run) {
             return With(dir, run, {{"p1.bin", UpperPart("short.bin")}, {"short.bin", Bytes(100, 0)}},
                         {"p1.bin", "out"});
         },
         100, FirstPartThen("short.bin"), {}, nullptr});
    add({"PartLengthLargerThanItsFile",
         [](const TempDir& dir, E2eRun& run) {
             FlashPart part;
             part.data = BlankData(0x10000, 0xFF);
             part.declaredLength = 0x20000;
             return With(dir, run, {{"long.bin", FlashPartFile(part)}}, {"long.bin", "out"});
         },
         131, "long.bin ", {}, nullptr});

    // ---- standard streams ----------------------------------------------------------------
    // A closed standard input is at its end: the first file does not become
    // descriptor 0, whose bytes the prompt would take as answers.
    add({"StandardInputClosed",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, FlashSet, {"p1.bin", "out"});
             run.beforeExec = [] { close(0); };
             return Ready;
         },
         1, FlashSetOutput, {{"out/000E0000.dec", OptionRomBlock()}}, nullptr});
    add({"StandardOutputClosed",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, BiosRom, {"bios.rom", "out"});
             run.beforeExec = [] { close(1); };
             return Ready;
         },
         1, std::nullopt, {{"out/000E0000.dec", OptionRomBlock()}}, nullptr});
    add({"StandardOutputAndErrorClosed",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, BiosRom, {"bios.rom", "out"});
             run.beforeExec = [] {
                 close(1);
                 close(2);
             };
             return Ready;
         },
         1, std::nullopt, {{"out/000E0000.dec", OptionRomBlock()}}, nullptr});
    add({"NonBlockingStandardOutput",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, TwoBlockRom, {"bios.rom", "out"});
             run.beforeExec = NonBlockingFullStandardOutput;
             return Ready;
         },
         1, "bios.rom \r\n" + FirstLine + SecondLine + NotABiosEn,
         {{"out/000E0000.dec", OptionRomBlock()}, {"out/000E0200.dec", LargeBlock()}}, nullptr});
    // The reader of standard output has gone: the code the Windows program
    // gets for a write to such a pipe (232, the pipe is being closed), not a
    // sharing violation (EPIPE's own number), on every system (OS/2 reports
    // a broken pipe, 109; Wine a pipe not connected, 233).
    add({"BrokenPipe",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, BiosRom, {"bios.rom", "out"});
             run.beforeExec = [] {
                 int pipeFds[2];
                 if (pipe(pipeFds) != 0) _exit(122);
                 dup2(pipeFds[1], 1);
                 close(pipeFds[0]);
                 close(pipeFds[1]);
             };
             return Ready;
         },
         232, std::nullopt, {}, nullptr});
    // A loop of symbolic links on the way to the input: a code that an exit
    // status of 8 bits holds (the path is invalid, 161), so that the status
    // is the code of the report. (The Windows program reports 1921, the
    // system's code for a name that cannot be resolved.)
    add({"LinkLoopOnTheWay",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, {}, {"loop/bios.rom", "out"});
             std::filesystem::create_directory_symlink("loop", dir / "loop");
             return Ready;
         },
         161, "loop/bios.rom ", {}, [](const TempDir& dir) { EXPECT_FALSE(FileExists(dir / "out")); }});
    // Standard input that never ends and holds no line end: every 00h byte
    // ends an answer, so each prompt takes its proposal. (An alarm ends a
    // run that would read without end.)
    add({"PromptReadsZeros",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, FlashSet, {"p1.bin", "out"});
             run.beforeExec = [] {
                 const int zeros = open("/dev/zero", O_RDONLY);
                 dup2(zeros, 0);
                 close(zeros);
                 alarm(20);
             };
             return Ready;
         },
         1, FlashSetOutput, {{"out/000E0000.dec", OptionRomBlock()}}, nullptr});
    // A device that fails to read: the general failure of the Windows
    // program, not access denied (EIO's own number).
    add({"DeviceReadFails",
         [](const TempDir& dir, E2eRun& run) {
             if (access("/proc/self/mem", R_OK) != 0) return Skipped("no /proc/self/mem");
             return With(dir, run, {}, {"/proc/self/mem", "out"});
         },
         31, "/proc/self/mem ", {}, nullptr});

    // ---- next parts named by a part header --------------------------------------------
    auto refusedPart = [&](const char* name, const std::string& header, const std::string& shown,
                           std::function<void(const TempDir&)> plant) {
        add({name,
             [header, plant](const TempDir& dir, E2eRun& run) {
                 With(dir, run, {{"p1.bin", UpperPart(header)}, {"elsewhere/p2.bin", LowerPart()}},
                                       {"p1.bin", "out"});
                 if (plant) plant(dir);
                 return Ready;
             },
             2, FirstPartThen(shown), {},
             [](const TempDir& dir) { EXPECT_FALSE(FileExists(dir / "out")); }});
    };
    refusedPart("NextPartIsALink", "p2.bin", "p2.bin",
                [](const TempDir& dir) { Symlink("elsewhere/p2.bin", dir / "p2.bin"); });
    refusedPart("NextPartFoundByCaseIsALink", "P2.BIN", "P2.BIN",
                [](const TempDir& dir) { Symlink("elsewhere/p2.bin", dir / "p2.bin"); });
    refusedPart("NextPartIsAFifo", "p2.bin", "p2.bin", [](const TempDir& dir) { Fifo(dir / "p2.bin"); });
    refusedPart("NextPartIsADirectory", "p2.bin", "p2.bin",
                [](const TempDir& dir) { std::filesystem::create_directory(dir / "p2.bin"); });
    refusedPart("NextPartIsDot", ".", ".", nullptr);
    // Control bytes of a name from an image reach the console as "?".
    refusedPart("NextNameWithControlBytes", "\x1b]2;owned\x07\x1b[2J\x7f", "?]2;owned??[2J?", nullptr);
    // The C1 controls, raw and as UTF-8 (C2h and the control), are control
    // bytes too: shown as "?", and refused.
    refusedPart("NextNameWithC1Controls", "\x9b" "2J\xc2\x9b" "3J\xc2\x9d" "0;x\xc2\x9c", "?2J\xc2?3J\xc2?0;x\xc2?",
                nullptr);
    // Names that would lead the Windows program to another file than the
    // POSIX one, or out of the first file's folder: a drive prefix (the
    // current folder of drive C:), the characters Windows refuses in names,
    // a final "." or blank that Windows drops, a device. Each is refused by
    // both programs, even where a file of that name lies beside the first.
    for (const auto& [caseName, name] :
         {std::pair{"NextNameWithADrivePrefix", "C:secret.bin"}, std::pair{"NextNameEndingInADot", "p2.bin."},
          std::pair{"NextNameEndingInABlank", "p2.bin "}, std::pair{"NextNameOfADevice", "CON"},
          std::pair{"NextNameOfTheClockDevice", "clock$.bin"}, std::pair{"NextNameWithAQuestionMark", "a?b.bin"},
          std::pair{"NextNameWithAStar", "a*b.bin"}, std::pair{"NextNameWithABar", "a|b.bin"},
          std::pair{"NextNameWithAngles", "a<b>.bin"}, std::pair{"NextNameWithAQuote", "a\"b.bin"},
          // The superscript digits of the ANSI code page name ports too.
          std::pair{"NextNameOfASuperscriptPort", "COM\xB9"}, std::pair{"NextNameOfASuperscriptPrinter", "lpt\xB3.bin"}}) {
        refusedPart(caseName, name, name, [name = std::string(name)](const TempDir& dir) {
            WriteFileBytes(dir / name, LowerPart());
            const char* prefix = getenv("WINEPREFIX");
            if (TestsProgramWithDrives() && prefix && name == "C:secret.bin")
                WriteFileBytes(std::string(prefix) + "/drive_c/secret.bin", LowerPart());
        });
    }

    // ---- module files in the target directory -----------------------------------------
    add({"ModuleFileAtALink",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, {{"bios.rom", BlankData(0x20000, 0xFF, true)}, {"victim.txt", Bytes{'v'}}},
                                   {"bios.rom", "out"});
             Symlink("../victim.txt", dir / "out/000E0000.dec");
             return Ready;
         },
         1, "bios.rom \r\n" + FirstLine + NotABiosEn,
         {{"victim.txt", Bytes{'v'}}, {"out/000E0000.dec", OptionRomBlock()}},
         [](const TempDir& dir) {
             EXPECT_FALSE(std::filesystem::is_symlink(dir / "out/000E0000.dec"));
         }});
    add({"ModuleFileAtADanglingLink",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, BiosRom, {"bios.rom", "out"});
             Symlink("../created.txt", dir / "out/000E0000.dec");
             return Ready;
         },
         1, "bios.rom \r\n" + FirstLine + NotABiosEn, {{"out/000E0000.dec", OptionRomBlock()}},
         [](const TempDir& dir) { EXPECT_FALSE(FileExists(dir / "created.txt")); }});
    // A hard link at a module's name: the file takes the name's place, and
    // the link's other name, outside the target, keeps its bytes.
    add({"ModuleFileAtAHardLink",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, {{"bios.rom", BlankData(0x20000, 0xFF, true)}, {"victim.txt", Bytes{'v'}}},
                                   {"bios.rom", "out"});
             std::filesystem::create_directories(dir / "out");
             std::filesystem::create_hard_link(dir / "victim.txt", dir / "out/000E0000.dec");
             return Ready;
         },
         1, "bios.rom \r\n" + FirstLine + NotABiosEn,
         {{"victim.txt", Bytes{'v'}}, {"out/000E0000.dec", OptionRomBlock()}}, OnlyEntries("out", {"000E0000.dec"})});
    // The input file under a module's name, as itself or through a hard link,
    // is never replaced: the module takes its position name.
    add({"InputFileAtAModuleName",
         [](const TempDir& dir, E2eRun& run) { return With(dir, run, {{"000E0000.dec", BlankData(0x20000, 0xFF, true)}}, {"000E0000.dec", "."}); },
         1, "000E0000.dec \r\n" + OptionRomLine(0xE0000, 0x200, 0x200, "r00E0000.dec") + NotABiosEn,
         {{"000E0000.dec", BlankData(0x20000, 0xFF, true)}, {"r00E0000.dec", OptionRomBlock()}},
         OnlyEntries(".", {"000E0000.dec", "r00E0000.dec"})});
    add({"InputLinkedAtAModuleName",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, BiosRom, {"bios.rom", "out"});
             std::filesystem::create_directories(dir / "out");
             std::filesystem::create_hard_link(dir / "bios.rom", dir / "out/000E0000.dec");
             return Ready;
         },
         1, "bios.rom \r\n" + OptionRomLine(0xE0000, 0x200, 0x200, "r00E0000.dec") + NotABiosEn,
         {{"bios.rom", BlankData(0x20000, 0xFF, true)}, {"out/000E0000.dec", BlankData(0x20000, 0xFF, true)},
          {"out/r00E0000.dec", OptionRomBlock()}},
         OnlyEntries("out", {"000E0000.dec", "r00E0000.dec"})});
    add({"ModuleFileAtAFifo",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, TwoBlockRom, {"bios.rom", "out"});
             Fifo(dir / "out/000E0200.dec");
             return Ready;
         },
         5, "bios.rom \r\n" + FirstLine + SecondLineStart, {{"out/000E0000.dec", OptionRomBlock()}},
         nullptr});
    add({"ModuleFileAtADirectory",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, TwoBlockRom, {"bios.rom", "out"});
             std::filesystem::create_directories(dir / "out/000E0200.dec");
             return Ready;
         },
         5, "bios.rom \r\n" + FirstLine + SecondLineStart, {{"out/000E0000.dec", OptionRomBlock()}},
         nullptr});
    add({"ModuleFileAtADevice",
         [](const TempDir& dir, E2eRun& run) {
             if (!IsRoot()) return Skipped("a device node needs root");
             With(dir, run, TwoBlockRom, {"bios.rom", "out"});
             std::filesystem::create_directories(dir / "out");
             const std::string node = dir / "out/000E0200.dec";
             if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) return Skipped("no mknod here");
             return Ready;
         },
         5, "bios.rom \r\n" + FirstLine + SecondLineStart, {{"out/000E0000.dec", OptionRomBlock()}},
         nullptr});

    // A link at a module's name to a directory outside the target: the link
    // goes as itself, and the directory it leads to stays. (Wine opens what
    // such a link of its host leads to even when asked for the link itself,
    // so the Windows program cannot remove it there: it ends the run as for
    // a directory at the name.)
    const bool linkAsDirectory = TestsWindowsProgram();
    add({"ModuleFileAtALinkToADirectoryOutside",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, BiosRom, {"bios.rom", "out"});
             std::filesystem::create_directory(dir / "outside");
             Symlink("../outside", dir / "out/000E0000.dec");
             return Ready;
         },
         linkAsDirectory ? 5 : 1,
         "bios.rom \r\n" + (linkAsDirectory ? LineStart(0xE0000, 0x200) : FirstLine + NotABiosEn),
         linkAsDirectory ? Files{} : Files{{"out/000E0000.dec", OptionRomBlock()}},
         [](const TempDir& dir) {
             EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(dir / "outside")));
             EXPECT_EQ(std::filesystem::is_symlink(dir / "out/000E0000.dec"), TestsWindowsProgram());
         }});

    // ---- signals from outside ---------------------------------------------------------------
    // A run ended by a signal at any moment leaves no temporary file in the
    // target, and every name there holds its old file or the whole module:
    // into an empty target (each module linked straight to its name), and
    // into one whose names hold other files (each exchanged with the old
    // one), there also with named temporaries where files without a name
    // cannot be linked.
    add({"SignalsWhileModulesAreWritten", WithManyModules, 1, std::nullopt, {},
         [](const TempDir& dir) {
             EXPECT_GT(RunsEndedBySignals(dir, EndingSignals(true), {}), 0);
         }});
    add({"SignalsWhileModulesReplaceOldFiles", WithManyModules, 1, std::nullopt, {},
         [](const TempDir& dir) {
             EXPECT_GT(RunsEndedBySignals(dir, EndingSignals(false), OlderFiles()), 0);
         }});
    add({"SignalsWhileNamedTemporariesAreWritten",
         [](const TempDir& dir, E2eRun& run) {
             if (!CanHideOwnDescriptors()) return Skipped("no mount namespace here");
             WithManyModules(dir, run);
             run.beforeExec = HideOwnDescriptors;
             return Ready;
         },
         1, std::nullopt, {},
         [](const TempDir& dir) {
             EXPECT_GT(RunsEndedBySignals(dir, EndingSignals(false), OlderFiles(), HideOwnDescriptors), 0);
         }});

    // ---- paths ------------------------------------------------------------------------------
    // A backslash is a byte of the directory's name on POSIX, never a
    // separator that ".." could follow out of it.
    add({"BackslashesInTheTarget",
         [](const TempDir& dir, E2eRun& run) { return With(dir, run, BiosRom, {"bios.rom", "missing/new\\..\\..\\evil"}); }, 1,
         "bios.rom \r\n" + FirstLine + NotABiosEn,
         {{"missing/new\\..\\..\\evil/000E0000.dec", OptionRomBlock()}},
         [](const TempDir& dir) { EXPECT_FALSE(FileExists(dir / "evil")); }});
    // The current directory's path is longer than a text: cut, it would
    // name another directory. Nothing is created.
    add({"TargetPathTooLong",
         [](const TempDir& dir, E2eRun& run) {
             const std::vector<std::string> levels = DeepLevels(dir);
             std::filesystem::create_directories(dir / levels.back());
             WriteFileBytes(dir / levels.back() + "/bios.rom", BlankData(0x20000, 0xFF, true));
             With(dir, run, {}, {"bios.rom"});
             run.workDirectory = levels.back();
             return Ready;
         },
         3, "bios.rom \r\n", {}, [](const TempDir& dir) {
             // The levels of the deep path and the image; no directory made.
             std::vector<std::string> expected = DeepLevels(dir);
             expected.push_back(expected.back() + "/bios.rom");
             EXPECT_EQ(AllEntries(dir.path()), expected);
         }});
    // A target must leave room for the longest name the program makes (12
    // characters) within 255: a module name cut behind it would name
    // another file. Counted without the separator that the program adds,
    // in the program's own full path: the Windows program sees "Z:" before
    // the path.
    for (const auto& [name, length, code] : {std::tuple{"TargetOf242Characters", size_t(242), 1},
                                             std::tuple{"TargetOf243Characters", size_t(243), 3},
                                             std::tuple{"TargetOf249Characters", size_t(249), 3}}) {
        auto target = [length = length](const TempDir& dir) {
            const std::string head = dir.path() + "/";
            const size_t drive = TestsProgramWithDrives() ? 2 : 0;
            return head + std::string(length - drive - head.size(), 't');
        };
        add({name, [target](const TempDir& dir, E2eRun& run) { return With(dir, run, BiosRom, {"bios.rom", target(dir)}); }, code,
             "bios.rom \r\n" + (code == 1 ? FirstLine + NotABiosEn : std::string()), {},
             [target, code = code](const TempDir& dir) {
                 if (code != 1) {
                     EXPECT_EQ(AllEntries(dir.path()), std::vector<std::string>{"bios.rom"});
                     return;
                 }
                 EXPECT_EQ(AllEntries(target(dir)), std::vector<std::string>{"000E0000.dec"});
                 EXPECT_TRUE(SameFileBytes(target(dir) + "/000E0000.dec", OptionRomBlock()));
             }});
    }

    // A name that a text would cut names another file: the first argument
    // of 271 characters (a file stands at its first 255), and a next part's
    // name that does not fit behind the first file's directory (a part
    // stands at the cut name). The run ends before either is read.
    add({"FirstArgumentOver255Characters",
         [](const TempDir& dir, E2eRun& run) {
             const std::string name = std::string(255, 'a');
             return With(dir, run, {{name, BlankData(0x20000, 0xFF, true)}}, {name + std::string(16, 'b'), "out"});
         },
         206, std::string(255, 'a') + " ", {}, [](const TempDir& dir) { EXPECT_FALSE(FileExists(dir / "out")); }});
    add({"NextNameTooLongToJoin",
         [](const TempDir& dir, E2eRun& run) {
             const std::string deep = DeepDirectory(dir, 240);
             WriteFileBytes(deep + "p1.bin", UpperPart("a-much-longer-name.b"));
             WriteFileBytes(deep + "a-much-longer-n", LowerPart());
             return With(dir, run, {}, {deep + "p1.bin", "out"});
         },
         206, std::nullopt, {}, [](const TempDir& dir) { EXPECT_FALSE(FileExists(dir / "out")); }});

    // ---- images that would make a run go on without end --------------------------------
    // Parts placed over one another on common 4-byte boundaries (the search
    // went round at one address for ever), and a part that begins a byte
    // behind the end of one of 1001h bytes (its first stream was lost).
    cases.push_back({"FlashSetPartsOverlapOnCommonBoundaries", [] {
                         E2eRun run = StreamsAtPartStarts({{0xF0000, 0x10000}, {0xF8000, 0x8000}, {0xD2345, 0x1000}});
                         run.timeLimitSeconds = 60;
                         return run;
                     }});
    cases.push_back({"FlashSetPartCloseBehindAnother",
                     [] { return StreamsAtPartStarts({{0xE0000, 0x1001}, {0xE1001, 0x1000}}); }});
    // Modules of a few bytes that each unpack to 1 MiB, and more modules
    // than a run writes: the bound of the walkers that search an image.
    cases.push_back({"ChainOfModulesThatUnpackTo1MiB", ChainOfHugeModules});
    cases.push_back({"FlashRecordsThatUnpackTo1MiB", FlashRecordsOfHugeModules});
    cases.push_back({"FlashRecordsOneByteTooLong", FlashRecordsOneByteTooLong});
    cases.push_back({"BlockChainOfOneByteBlocks", BlockChainOfOneByteBlocks});
    cases.push_back({"ArchiveMembersThatUnpackTo1MiB", MembersOfHugeModules});
    cases.push_back({"ChainModuleBeyondTheImageIsNoBound", ChainModuleBeyondTheImage});

    // ---- large files ----------------------------------------------------------------------
    // The part data of a next part file of more than 4 GiB lie at its
    // true end. (A first file that large is too large for the image.)
    add({"PartFileOfMoreThan4GiB",
         [](const TempDir& dir, E2eRun& run) {
             FlashPart lower;
             lower.lastPartFlag = 0xFF;
             lower.data = {};
             lower.declaredLength = 0x10000;
             With(dir, run, {{"p1.bin", UpperPart("big.bin")}}, {"p1.bin", "out"});
             WriteSparseFile(dir / "big.bin", FlashPartFile(lower), 0x100000000ull + 0x10080,
                             BlankData(0x10000, 0xFF, true));
             return Ready;
         },
         1, FirstPartThen("big.bin") + Prompt(0xE0000) + FirstLine + NotABiosEn,
         {{"out/000E0000.dec", OptionRomBlock()}}, nullptr});
    add({"FirstFileOfMoreThan4GiB",
         [](const TempDir& dir, E2eRun& run) {
             With(dir, run, {}, {"big.rom", "out"});
             WriteSparseFile(dir / "big.rom", Bytes(16, 0xFF), 0x100000005ull, Bytes(16, 0xFF));
             return Ready;
         },
         1, "big.rom \r\nFile is to large! 4294967301\r\n", {}, nullptr});
    return cases;
}

}  // namespace

TEST_P(Fault, EndsWithItsReportAndKeepsWhatWasWritten)
{
    if (TestsOtherProgram() && !CasesOfEveryProgram.count(GetParam().name))
        GTEST_SKIP() << "surroundings of the POSIX program";
    if (TestsOs2Program() && CasesNotOnOs2.count(GetParam().name))
        GTEST_SKIP() << "surroundings an OS/2 system cannot have";
    if (TestsOs2ProgramUnderLoader() && CasesNotUnderTheOs2Loader.count(GetParam().name))
        GTEST_SKIP() << "the loader holds no signal while a module file is written";
    RunE2eCase(GetParam().build());
}

INSTANTIATE_TEST_SUITE_P(Cases, Fault, ::testing::ValuesIn(Cases()), CaseName);
