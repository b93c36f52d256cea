// The rule for the names an image gives its modules: which an archive
// member may be written under, and the position name it takes otherwise.
#include <gtest/gtest.h>

#include <string>

#include "output/module_file.h"
#include "output/module_names.h"
#include "output/target_directory.h"
#include "output/written_names.h"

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

// The set of names written in a run grows from its small static room as it
// fills, whether its slots or its pool of bytes run short first (many short
// names, or few of the longest), finds every name in either case of
// letters and no other, and starts empty again in its static room.
TEST(WrittenNames, GrowAndForget)
{
    struct Fill {
        int names;
        size_t length;
    };
    for (const Fill fill : {Fill{5000, 12}, Fill{200, 255}}) {
        SCOPED_TRACE(fill.names);
        auto nameOf = [&](int i) {
            std::string name = "m" + std::to_string(i) + ".dec";
            name.insert(1, fill.length - name.size(), 'x');
            return name;
        };
        for (int round = 0; round < 2; ++round) {
            ForgetWrittenNames();
            for (int i = 0; i < fill.names; i += 2) RememberWrittenName(nameOf(i));
            for (int i = 0; i < fill.names; ++i) {
                std::string upper = nameOf(i);
                for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
                ASSERT_EQ(WasWrittenInRun(nameOf(i)), i % 2 == 0) << nameOf(i);
                ASSERT_EQ(WasWrittenInRun(upper), i % 2 == 0) << upper;
            }
        }
    }
    ForgetWrittenNames();
    EXPECT_FALSE(WasWrittenInRun("m0.dec"));
}
