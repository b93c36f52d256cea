// The message table bytes and the choice of language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "messages/messages.h"

namespace {

// The texts stand in the order of the message index, the same order as in the German list, so
// position m in both is one message. They are compared byte for byte, so spelling and trailing
// blanks count.
const std::vector<std::string> EnglishTexts = {
    "File is to large! ",
    "Can not find source segment!",
    "This file is not an AMI-BIOS?",
    "FilePos    Length Target     Type                   unpacked  filename\r\n"
    "---------  -----  ---------  -------------------    --------  ------------",
    "Not enough memory below 1 MB!",
    "usage: ROMPEEL <(first) input file> [<target directory>]",
    "Found a error in modules chain list!",
    "Error during decompression!",
};

// The umlaut in the table header is the single byte 84h; the escape ends there because n is no hex
// digit.
const std::vector<std::string> GermanTexts = {
    "Die angegebene Datei ist zu lang! ",
    "Kann das Qellsegment nicht finden!",
    "Diese Datei ist kein AMI-BIOS?",
    "Dateipos.  L\x84nge  Ziel       Typ                    entpackt  Dateiname\r\n"
    "---------  -----  ---------  -------------------    --------  ------------",
    "Es ist nicht genug Speicher < 1 MB frei!",
    "Benutzung: ROMPEEL <(erste) Quelldatei> [<Zielverzeichnis>]",
    "Es ist ein Fehler in der Modulkette aufgetreten!",
    "Fehler beim Entpacken!",
};

// Saves the variables the language choice reads and puts them back.
class MessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Environment names are case-sensitive on POSIX, so these are three separate variables.
        // Clearing them all gives each test the same start, whatever the user's locale.
        for (const char* name : {"LANG", "lang", "Lang"}) {
            const char* value = getenv(name);
            // The value is copied before unsetenv, which may invalidate the pointer from getenv.
            // An empty optional keeps "unset" apart from "set to an empty string".
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            unsetenv(name);
        }
    }
    void TearDown() override
    {
        for (auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        // Loading again after the restore keeps a test's language from leaking into later tests.
        LoadMessages();
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

void ExpectTexts(const std::vector<std::string>& texts)
{
    for (int index = 0; index < 8; ++index)
        EXPECT_EQ(std::string(MessageText(index)), texts[size_t(index)]) << "message " << index;
}

}  // namespace

TEST(MessageTable, IsTheExactByteSequence)
{
    std::string expected;
    expected += '\x07';
    expected += "<SPRA2>";
    expected += '\x04';
    expected += "ENDE";
    // The explicit length 2 keeps the zero byte, at which a plain literal would end.
    expected += std::string("\x08\x00", 2);
    for (size_t m = 0; m < 8; ++m) {
        // Each message gives its English text, then its German one, each behind one length byte.
        // The longest text has 147 bytes, so a single byte is enough.
        for (const std::string& text : {EnglishTexts[m], GermanTexts[m]}) {
            expected += char(text.size());
            expected += text;
        }
    }
    // 15 bytes of head, 16 length bytes and 783 bytes of text (369 English, 414 German) make 814.
    ASSERT_EQ(expected.size(), 814u);
    EXPECT_EQ(std::string(MessageTableBytes()), expected);
}

TEST(MessageTable, TableHeaderLengthsAndColumns)
{
    EXPECT_EQ(EnglishTexts[3].size(), 146u);
    EXPECT_EQ(GermanTexts[3].size(), 147u);
    for (const std::string& header : {EnglishTexts[3], GermanTexts[3]}) {
        const size_t split = header.find("\r\n");
        ASSERT_NE(split, std::string::npos);
        const std::string titles = header.substr(0, split);
        const std::string rule = header.substr(split + 2);
        // These are byte offsets where a column starts in both languages; they hold for the German
        // titles because the umlaut takes one byte.
        for (size_t column : {0u, 11u, 18u, 29u, 52u, 62u}) {
            EXPECT_NE(titles[column], ' ') << column;
            // Column 0 has no character before it, and the test for it comes first so that column
            // - 1 cannot wrap round.
            EXPECT_TRUE(column == 0 || titles[column - 1] == ' ') << column;
            EXPECT_EQ(rule[column], '-') << column;
        }
    }
}

namespace {

struct LanguageCase {
    const char* name;
    std::optional<std::string> lang;       // LANG, unset when empty
    std::optional<std::string> lowerLang;  // "lang", unset when empty
    bool german;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LanguageCase.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class LanguageChoice : public MessagesTest,
                       public ::testing::WithParamInterface<LanguageCase> {};

}  // namespace

TEST_P(LanguageChoice, PicksTheLanguage)
{
    const LanguageCase& c = GetParam();
    // SetUp has already unset the variables, so an empty optional needs no action here, while an
    // empty string does set the variable. Both must be in place before LoadMessages.
    if (c.lang) setenv("LANG", c.lang->c_str(), 1);
    if (c.lowerLang) setenv("lang", c.lowerLang->c_str(), 1);
    LoadMessages();
    ExpectTexts(c.german ? GermanTexts : EnglishTexts);
}

// The POSIX country code is always 1, so whenever LANG gives no wish the
// texts are English.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageChoice,
    ::testing::Values(
        LanguageCase{"Unset", std::nullopt, std::nullopt, false},
        LanguageCase{"GermanLocale", "de_DE.UTF-8", std::nullopt, true},
        LanguageCase{"UpperCaseDe", "DE", std::nullopt, true},
        LanguageCase{"MixedCaseDe", "dE", std::nullopt, true},
        LanguageCase{"SingleLetter", "d", std::nullopt, false},
        LanguageCase{"CLocale", "C", std::nullopt, false},
        LanguageCase{"FrenchNotInTable", "fr_FR", std::nullopt, false},
        LanguageCase{"EnglishCode", "en_US", std::nullopt, false},
        LanguageCase{"EmptyFallsToCountry", "", std::nullopt, false},
        LanguageCase{"LowerCaseName", std::nullopt, "de_AT", true}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return info.param.name; });

TEST_F(MessagesTest, ReloadingSwitchesLanguage)
{
    setenv("LANG", "de", 1);
    LoadMessages();
    ExpectTexts(GermanTexts);
    // The second load follows a German one, so texts kept from the first load would show.
    setenv("LANG", "C", 1);
    LoadMessages();
    ExpectTexts(EnglishTexts);
}

TEST_F(MessagesTest, IndexOutsideTheListIsEmpty)
{
    LoadMessages();
    EXPECT_TRUE(MessageText(-1).empty());
    EXPECT_TRUE(MessageText(8).empty());
}

TEST_F(MessagesTest, TextsPointIntoTheTable)
{
    LoadMessages();
    const std::string_view table = MessageTableBytes();
    for (int index = 0; index < 8; ++index) {
        const std::string_view text = MessageText(index);
        EXPECT_GE(text.data(), table.data());
        // The end of a text may equal the end of the table, as one past the last byte is still
        // inside the bounds.
        EXPECT_LE(text.data() + text.size(), table.data() + table.size());
    }
}
