// The pure text pieces of the runtime layer that the listing, the module
// names and the loader share: hexadecimal text and path splitting.
#include <gtest/gtest.h>

#include "runtime/paths.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

#include <vector>

TEST(HexStr, GivesExactlyTheLowOrderDigits)
{
    struct Case { uint32_t value; int digits; const char* text; };
    const Case cases[] = {
        {0xE0000, 8, "000E0000"}, {0xE0000, 5, "E0000"}, {0xE0000, 4, "0000"},
        {0x41, 2, "41"}, {0xFFFFFFFF, 8, "FFFFFFFF"}, {0xABCDEF12, 10, "00ABCDEF12"},
        {0x1234, 0, ""},
    };
    for (auto& c : cases) EXPECT_EQ(TextView(HexStr(c.value, c.digits)), c.text) << c.value;
}

TEST(SplitPath, SeparatesDirectoryBaseAndExtension)
{
    struct Case { const char* path; const char* directory; const char* base; const char* extension; };
    // A backslash separates directories where the system says so (Windows);
    // on POSIX it is a byte of the name.
    const bool backslashSeparates = SeparatesDirectories('\\');
    const Case windowsCases[] = {
        {"C:\\roms\\bios.rom", "C:\\roms\\", "bios", ".rom"},
        {"C:\\x.y\\name", "C:\\x.y\\", "name", ""},
        {"set/x.y\\name", "set/x.y\\", "name", ""},
    };
    const Case posixCases[] = {
        {"C:\\roms\\bios.rom", "", "C:\\roms\\bios", ".rom"},
        {"C:\\x.y\\name", "", "C:\\x", ".y\\name"},
        {"set/x.y\\name", "set/", "x", ".y\\name"},
    };
    std::vector<Case> cases = {
        {"bios", "", "bios", ""},
        {"a.b.c", "", "a.b", ".c"},
        {"/tmp/set/1002DH05.BIO", "/tmp/set/", "1002DH05", ".BIO"},
        {"dir/", "dir/", "", ""},
    };
    for (auto& c : backslashSeparates ? windowsCases : posixCases) cases.push_back(c);
    for (auto& c : cases) {
        SplitResult split = SplitPath(c.path);
        EXPECT_EQ(TextView(split.directory), c.directory) << c.path;
        EXPECT_EQ(TextView(split.base), c.base) << c.path;
        EXPECT_EQ(TextView(split.extension), c.extension) << c.path;
    }
}

