// The rule for the names an image gives its modules: which an archive
// member may be written under, and the position name it takes otherwise.
#include <gtest/gtest.h>

#include <string>

#include "output/module_file.h"
#include "output/module_names.h"
#include "output/target_directory.h"

namespace {

struct NameCase {
    std::string name;
    bool accepted;
};

// Checks the rule and the name ImageFileName gives the module.
void ExpectRule(const NameCase& c)
{
    EXPECT_EQ(MayTakeImageName(c.name), c.accepted) << '"' << c.name << '"';
    EXPECT_EQ(TextView(ImageFileName(c.name, 0xE1000).name), c.accepted ? c.name : std::string("r00E1000.dec")) << '"' << c.name << '"';
}

}  // namespace

TEST(ImageNames, AcceptOrRefuseByTheNameAlone)
{
    TargetDirectory = TextOf("out/");
    const NameCase cases[] = {
        {"BIOS.BIN", true},
        {"a", true},
        {"setup code.bin", true},               // a blank inside a name
        {"", false},
        {std::string(64, 'x'), true},           // the length limit
        {std::string(65, 'x'), false},
        {"CON", false},                         // device names, any case, any extension
        {"con.txt", false},
        {"AUX .rom", false},
        {"NUL", false},
        {"PRN.bin", false},
        {"CONIN$", false},
        {"CONOUT$.x", false},
        {"COM1", false},
        {"lpt9.bin", false},
        {"COM10", true},
        {"CONSOLE.BIN", true},
        {".profile", false},                    // hidden, "." and ".."
        {".", false},
        {"..", false},
        {"name.", false},                       // Windows drops a trailing "." or blank
        {"name ", false},
        {"a<b", false},                         // reserved characters
        {"a>b", false},
        {"a:b", false},
        {"a\"b", false},
        {"a/b", false},
        {"a\\b", false},
        {"a|b", false},
        {"a?b", false},
        {"a*b", false},
        {"LONGFI~1.TXT", false},                // a short name Windows may have made
        {"a\x01" "b", false},                   // control bytes and bytes above 7Eh
        {"a\x1F" "b", false},
        {"a\x7F" "b", false},
        {"a\x80" "b", false},
        {"caf\xC3\xA9", false},
        {"000E0000.dec", false},                // the program's address names
        {"r00E1000.dec", false},
        {"R00E1000.DEC", false},
        {"ffffffff.Dec", false},
        {"000E0000.bin", true},
        {"000E000.dec", true},
        {"g00E0000.dec", true},
        {"r00E1000x.dec", true},
    };
    for (const NameCase& c : cases) ExpectRule(c);
    TargetDirectory = Text{};
}

TEST(ImageNames, MustFitAfterTheTargetDirectory)
{
    // 200 characters of directory leave room for 55.
    TargetDirectory = TextOf(std::string(199, 'd').append("/"));
    const NameCase cases[] = {
        {std::string(55, 'n'), true},
        {std::string(56, 'n'), false},
    };
    for (const NameCase& c : cases) ExpectRule(c);
    TargetDirectory = Text{};
}
