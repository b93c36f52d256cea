// Splitting one command-line string into arguments.
//
// The string is read as the system hands it over: a zero byte, if present,
// ends it. The program's name is the first token and is split by the same
// rules as the arguments (so a quoted name with blanks in it is one token).
#include "runtime/command_line.h"

namespace {

constexpr char Quote = '"';

// Separators are the control characters and the blank (01h to 20h); 00h
// ends the string.
bool IsSeparator(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x01 && byte <= 0x20;
}

struct Splitter {
    std::string_view line;
    std::size_t at;
    std::size_t tokenLength = 0;

    bool AtEnd() const { return at >= line.size() || line[at] == '\0'; }
    char Peek(std::size_t ahead) const
    {
        return at + ahead < line.size() ? line[at + ahead] : '\0';
    }

    // Steps over separators and over pairs of double quotes met among them.
    void SkipSeparators()
    {
        while (!AtEnd()) {
            if (IsSeparator(line[at])) {
                ++at;
            } else if (line[at] == Quote && Peek(1) == Quote) {
                at += 2;
            } else {
                return;
            }
        }
    }

    // Reads the next token into `token` (cut at 255 bytes, but always read
    // to its end, whose whole length is kept in `tokenLength`) and tells
    // whether it came out non-empty. An unclosed quoted stretch runs to the
    // end of the string.
    bool NextToken(Text& token)
    {
        token.length = 0;
        tokenLength = 0;
        SkipSeparators();
        bool any = false;
        while (!AtEnd() && !IsSeparator(line[at])) {
            if (line[at] == Quote) {
                ++at;
                while (!AtEnd() && line[at] != Quote) {
                    AppendChar(token, line[at++]);
                    ++tokenLength;
                    any = true;
                }
                if (!AtEnd()) ++at;  // the closing quote
            } else {
                AppendChar(token, line[at++]);
                ++tokenLength;
                any = true;
            }
        }
        return any;
    }
};

}  // namespace

int CountArguments(std::string_view commandLine)
{
    Splitter splitter{commandLine, 0};
    Text token{};
    if (!splitter.NextToken(token)) return 0;  // no program name, nothing follows
    int count = 0;
    while (splitter.NextToken(token)) ++count;
    return count;
}

size_t ArgumentLengthAt(std::string_view commandLine, int index)
{
    Text token{};
    if (index < 1) return 0;
    Splitter splitter{commandLine, 0};
    if (!splitter.NextToken(token)) return 0;
    for (int i = 1; i <= index; ++i) {
        if (!splitter.NextToken(token)) return 0;
    }
    return splitter.tokenLength;
}

Text ArgumentAt(std::string_view commandLine, int index)
{
    Text token{};
    if (index < 1) return token;
    Splitter splitter{commandLine, 0};
    if (!splitter.NextToken(token)) return Text{};
    for (int i = 1; i <= index; ++i) {
        if (!splitter.NextToken(token)) return Text{};
    }
    return token;
}
