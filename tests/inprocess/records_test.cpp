// The record file over several runs in one process: each run that names one
// writes it whole, to its "end" line, also when it ends with a runtime error
// (which the in-process entry catches); a run without the variable writes
// none; and no run leaves the file open.
#include <cstdlib>
#include <filesystem>

#include "support/e2e_harness.h"
#include "runtime/posix/entry.h"

using namespace e2e;

namespace {

// ROMPEEL_RECORDS (and LANG, unset) for the length of a test.
class RecordsVariable {
public:
    RecordsVariable()
    {
        if (const char* lang = std::getenv("LANG")) lang_ = lang;
        unsetenv("LANG");
    }
    ~RecordsVariable()
    {
        unsetenv("ROMPEEL_RECORDS");
        if (lang_) setenv("LANG", lang_->c_str(), 1);
    }
    RecordsVariable(const RecordsVariable&) = delete;
    RecordsVariable& operator=(const RecordsVariable&) = delete;
    void Name(const std::string& path) { setenv("ROMPEEL_RECORDS", path.c_str(), 1); }
    void Unset() { unsetenv("ROMPEEL_RECORDS"); }

private:
    std::optional<std::string> lang_;
};

std::string TextOfFile(const std::string& path)
{
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

size_t OpenDescriptors()
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

}  // namespace

TEST(RecordsInProcess, EveryRunWritesItsOwnFileToTheEnd)
{
    if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "the system lists no open descriptors";
    RecordsVariable variable;
    TempDir dir;
    WriteFileBytes(dir / "plain.rom", BlankData(0x10000, 0xFF));
    WriteFileBytes(dir / "short.bin", Bytes(100, 0x00));
    const std::string out = dir / "out";
    const std::string plain = "rompeel-records\t1\ninput\t" + dir / "plain.rom" +
                              "\t65536\nlayout\tsignature-scan\nmessage\tThis file is not an AMI-BIOS?\nend\t1\n";
    const size_t descriptorsBefore = OpenDescriptors();

    variable.Name(dir / "a.txt");
    EXPECT_EQ(RunInProcess({dir / "plain.rom", out}, "").exitCode, 1);
    EXPECT_EQ(TextOfFile(dir / "a.txt"), plain);

    // A file shorter than a part header: runtime error 100 after the input.
    variable.Name(dir / "b.txt");
    EXPECT_EQ(RunInProcess({dir / "short.bin", out}, "").exitCode, 100);
    EXPECT_EQ(TextOfFile(dir / "b.txt"), "rompeel-records\t1\ninput\t" + dir / "short.bin" + "\t100\nend\t100\n");

    variable.Unset();
    EXPECT_EQ(RunInProcess({dir / "plain.rom", out}, "").exitCode, 1);
    EXPECT_EQ(AllEntries(dir.path()), (std::vector<std::string>{"a.txt", "b.txt", "out", "plain.rom", "short.bin"}));

    // The first file again, an earlier record file longer than the new
    // one: it starts anew. A file of other bytes keeps them, and the run
    // writes no records.
    Bytes earlier(plain.begin(), plain.end());
    earlier.insert(earlier.end(), 5000, 'x');
    WriteFileBytes(dir / "a.txt", earlier);
    variable.Name(dir / "a.txt");
    EXPECT_EQ(RunInProcess({dir / "plain.rom", out}, "").exitCode, 1);
    EXPECT_EQ(TextOfFile(dir / "a.txt"), plain);
    WriteFileBytes(dir / "a.txt", Bytes(5000, 'x'));
    EXPECT_EQ(RunInProcess({dir / "plain.rom", out}, "").exitCode, 1);
    EXPECT_EQ(TextOfFile(dir / "a.txt"), std::string(5000, 'x'));

    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}
