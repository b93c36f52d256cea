// The OS/2 program's own full paths, one line a case: the current drive is
// C, whose current directory is C:\work\sub; D's is its root; E has none.
// The current drive is asked for by its number (3), never as drive 0.
#include <gtest/gtest.h>

#include <string>

#include "runtime/os2/full_path.h"

namespace {

bool Directories(int drive, Text& directory)
{
    if (drive == 3) {
        directory = TextOf("work\\sub");
        return true;
    }
    if (drive == 4) {
        directory = TextOf("");
        return true;
    }
    return false;
}

struct PathCase {
    const char* name;
    const char* full;  // nullptr: no full path
};

class Os2FullPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(Os2FullPath, FormsThePath)
{
    Text result{};
    const bool formed = FormOs2FullPath(GetParam().name, 3, Directories, result);
    if (!GetParam().full) {
        EXPECT_FALSE(formed);
        return;
    }
    ASSERT_TRUE(formed);
    EXPECT_EQ(std::string(TextView(result)), GetParam().full);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Os2FullPath,
    ::testing::Values(
        PathCase{"\\\\server\\share\\x", "\\\\server\\share\\x"},   // two backslashes: whole
        PathCase{"\\\\server\\share\\..\\y", "\\\\server\\y"},     // resolved, never past them
        PathCase{"C:\\roms\\a.rom", "C:\\roms\\a.rom"},             // absolute
        PathCase{"c:/roms/a.rom", "c:\\roms\\a.rom"},               // "/" becomes "\"
        PathCase{"C:out", "C:\\work\\sub\\out"},                    // behind C's directory
        PathCase{"D:out", "D:\\out"},                               // behind a root: no second "\"
        PathCase{"d:", "d:\\"},                                     // a root stays one
        PathCase{"E:out", nullptr},                                 // a drive without directory
        PathCase{"\\top\\x", "C:\\top\\x"},                         // behind the current drive
        PathCase{"/top", "C:\\top"},
        PathCase{"out", "C:\\work\\sub\\out"},                      // behind the current directory
        PathCase{"", "C:\\work\\sub\\"},                            // the empty name: the directory
        PathCase{".", "C:\\work\\sub"},                             // "." dropped
        PathCase{"..", "C:\\work"},                                 // ".." removes the one before
        PathCase{"..\\..\\..\\x", "C:\\x"},                         // never past the drive
        PathCase{"C:\\..", "C:\\"},                                 // a result "C:" gets its "\"
        PathCase{"a\\.\\b\\..\\c\\", "C:\\work\\sub\\a\\c\\"},      // a final separator stays
        PathCase{"a//b", "C:\\work\\sub\\a\\b"}));                  // empty components go

TEST(Os2FullPath, CutsALongResultAtATextsLength)
{
    // The path is formed whole, then cut like every joined text.
    Text result{};
    const std::string longName(300, 'x');
    EXPECT_TRUE(FormOs2FullPath(longName, 3, Directories, result));
    EXPECT_EQ(result.length, TextCapacity);
}

// The form in which the program hands the system a name: OS/2's own.
struct SystemNameCase {
    const char* name;
    const char* system;
};

class Os2SystemName : public ::testing::TestWithParam<SystemNameCase> {};

TEST_P(Os2SystemName, IsTheNameAsOs2TakesIt)
{
    EXPECT_EQ(std::string(Os2NameOf(GetParam().name).bytes), GetParam().system);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Os2SystemName,
    ::testing::Values(
        SystemNameCase{"bios.rom", "bios.rom"},
        SystemNameCase{"out.", "out"},                               // final dots and blanks go
        SystemNameCase{"a. /b .. .", "a\\b"},                        // of every component
        SystemNameCase{"./a/../b", "b"},                             // "." goes, ".." takes one away
        SystemNameCase{"blocker/../x", "x"},                         // whatever stands there
        SystemNameCase{"../../a/./..", "..\\.."},                    // leading ".." stay
        SystemNameCase{"C:x\\..\\..\\y", "C:..\\y"},                 // so behind a drive's directory
        SystemNameCase{"\\..\\x", "\\x"},                            // at the root: stays there
        SystemNameCase{"C:/a//b/", "C:\\a\\b\\"},                    // a final separator stays
        SystemNameCase{"\\\\server\\share\\..\\y", "\\\\server\\y"}, // two backslashes in front
        SystemNameCase{"C:", "C:"}, SystemNameCase{"C:\\", "C:\\"}, SystemNameCase{"", ""}));

TEST(Os2SystemName, IsCutAtATextsLength)
{
    EXPECT_EQ(std::string(Os2NameOf(std::string(300, 'x')).bytes), std::string(TextCapacity, 'x'));
}

}  // namespace
