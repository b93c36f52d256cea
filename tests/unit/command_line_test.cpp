// Splitting one command-line string into arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/command_line.h"

namespace {

// Checks how one command line is split into arguments, comparing CountArguments and ArgumentAt
// with expected lists. Split gathers the arguments of a line through both calls, and the
// parameterized test runs it over a table of quoting, blank and control-byte cases. Two separate
// tests cover the 255-byte limit on a single argument, unquoted and quoted.
struct SplitCase {
    const char* name;
    std::string line;
    std::vector<std::string> arguments;  // without the program name
};

// GoogleTest finds this overload through the namespace of SplitCase, so it must stay beside the
// struct; failures then show the case name instead of a dump of the object's bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }


// Arguments count from 1, so the loop includes `count` itself; a line with only a program name
// gives an empty list.
std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> arguments;
    const int count = CountArguments(line);
    for (int i = 1; i <= count; ++i) arguments.emplace_back(TextView(ArgumentAt(line, i)));
    return arguments;
}

class CommandLineSplit : public ::testing::TestWithParam<SplitCase> {};

}  // namespace

TEST_P(CommandLineSplit, GivesTheArguments)
{
    const SplitCase& c = GetParam();
    EXPECT_EQ(Split(c.line), c.arguments);
    // Past the count there is only the empty text.
    const int count = CountArguments(c.line);
    EXPECT_EQ(ArgumentAt(c.line, count + 1).length, 0);
    // Index 0 gives empty text too, not the program name.
    EXPECT_EQ(ArgumentAt(c.line, 0).length, 0);
}

// The last parameter turns each case name into a test name, so names must be unique and use only
// letters, digits or underscores. In ControlBytesSeparate the literal is split after \x01 because
// the hex escape would otherwise take in the "c". ZeroByteEndsTheLine passes the length 13 so that
// the string keeps the zero byte and the "b c" behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineSplit,
    ::testing::Values(
        SplitCase{"Empty", "", {}},
        SplitCase{"NameOnly", "rompeel", {}},
        SplitCase{"NameAndBlanks", "rompeel   \t ", {}},
        SplitCase{"TwoWords", "rompeel bios.rom out", {"bios.rom", "out"}},
        SplitCase{"ControlBytesSeparate", "rompeel\ta\r\nb\x01" "c", {"a", "b", "c"}},
        SplitCase{"LeadingBlanks", "  rompeel  a", {"a"}},
        SplitCase{"QuotedNameWithBlank", "rompeel \"my bios.rom\" out", {"my bios.rom", "out"}},
        SplitCase{"QuotedStretchInWord", "rompeel a\"b c\"d", {"ab cd"}},
        SplitCase{"QuotesAroundPart", "rompeel dir\"/sub dir\"/x.rom", {"dir/sub dir/x.rom"}},
        SplitCase{"StandalonePairBeforeWord", "rompeel \"\" word", {"word"}},
        SplitCase{"PairsAmongBlanks", "rompeel a \"\" \"\"\"\" b", {"a", "b"}},
        SplitCase{"PairGluedToWord", "rompeel \"\"word", {"word"}},
        SplitCase{"PairInsideWord", "rompeel wo\"\"rd", {"word"}},
        SplitCase{"UnclosedQuoteTakesRest", "rompeel a \"b c  d", {"a", "b c  d"}},
        SplitCase{"UnclosedQuoteAtEnd", "rompeel a \"", {"a"}},
        SplitCase{"QuotedBlankIsAnArgument", "rompeel \" \" x", {" ", "x"}},
        SplitCase{"BackslashIsOrdinary", "rompeel C:\\dir\\\" x\" \\\\", {"C:\\dir\\ x", "\\\\"}},
        SplitCase{"QuotedProgramName", "\"C:\\Program Files\\rompeel.exe\" a b", {"a", "b"}},
        SplitCase{"QuotedProgramNameOnly", "\"C:\\Program Files\\rompeel.exe\"", {}},
        SplitCase{"ProgramNameWithStretch", "C:\\\"Program Files\"\\rompeel.exe a", {"a"}},
        SplitCase{"HighBytesAreOrdinary", "rompeel \x84\xFF x", {"\x84\xFF", "x"}},
        SplitCase{"ZeroByteEndsTheLine", std::string("rompeel a\0b c", 13), {"a"}},
        SplitCase{"ThreeArguments", "rompeel a b c", {"a", "b", "c"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

TEST(CommandLine, ArgumentsAreCutAt255Bytes)
{
    const std::string longWord(300, 'x');
    const std::string line = "rompeel " + longWord + " next";
    ASSERT_EQ(CountArguments(line), 2);
    EXPECT_EQ(std::string(TextView(ArgumentAt(line, 1))), longWord.substr(0, 255));
    // The cut argument is still read to its end: the next one is whole.
    EXPECT_EQ(std::string(TextView(ArgumentAt(line, 2))), "next");
}

TEST(CommandLine, LongQuotedArgumentIsCut)
{
    // 254 letters and the blank make 255 bytes, so the cut falls inside the quotes, before "b c".
    // The closing quote must still be seen, or "d" would not be a second argument.
    const std::string inner(254, 'a');
    const std::string line = "rompeel \"" + inner + " b c\" d";
    ASSERT_EQ(CountArguments(line), 2);
    EXPECT_EQ(std::string(TextView(ArgumentAt(line, 1))), inner + " ");
    EXPECT_EQ(std::string(TextView(ArgumentAt(line, 2))), "d");
}
