// The portable pieces of the runtime layer: hexadecimal text and path
// splitting (which the listing, the module names and the loader share), the
// failure report and the match of an environment entry (which both systems'
// layers share).
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/layer_common.h"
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


// The pieces both runtime layers share: the failure report's bytes and the
// match of one environment entry.
TEST(FailureReport, GivesTheCodeInDecimalAndTheLocationInEightHexDigits)
{
    struct Case { int code; uint32_t location; const char* report; };
    const Case cases[] = {
        {2, AtOpen, "Runtime error 2 at 00401000 TID=1.\r\n"},
        {203, AtMemory, "Runtime error 203 at 00401900 TID=1.\r\n"},
        {101, AtWrite, "Runtime error 101 at 00401500 TID=1.\r\n"},
        {-7, 0xABCDEF12, "Runtime error -7 at ABCDEF12 TID=1.\r\n"},
        {INT32_MIN, 0, "Runtime error -2147483648 at 00000000 TID=1.\r\n"},
    };
    for (auto& c : cases) EXPECT_EQ(TextView(FailureReport(c.code, c.location)), c.report) << c.code;
}

TEST(EnvironmentEntry, MatchesTheWholeNameWithoutCaseBeforeItsEqualsSign)
{
    struct Case { const char* entry; bool matches; const char* value; };
    const Case cases[] = {
        {"LANG=de_DE.UTF-8", true, "de_DE.UTF-8"},
        {"lang=de", true, "de"},
        {"LANG=", true, ""},
        {"LANG=a=b", true, "a=b"},
        {"LANGUAGE=fr", false, ""},
        {"XLANG=fr", false, ""},
        {"LANG", false, ""},
        {"LAN=de", false, ""},
        {"", false, ""},
    };
    for (auto& c : cases) {
        Text value = TextOf("untouched");
        EXPECT_EQ(EntryValue(c.entry, "LANG", value), c.matches) << c.entry;
        EXPECT_EQ(TextView(value), c.matches ? std::string_view(c.value) : "untouched") << c.entry;
    }
}
