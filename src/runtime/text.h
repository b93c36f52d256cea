// Fixed-capacity byte texts. Every text the program handles (file names,
// paths, version strings, answers at the prompt) holds at most 255 bytes;
// joining or copying cuts the result there.
#pragma once

#include <cstdint>
#include <string_view>

constexpr int TextCapacity = 255;

struct Text {
    uint8_t length;
    char bytes[TextCapacity];
};

inline std::string_view TextView(const Text& text)
{
    return std::string_view(text.bytes, text.length);
}

inline void AppendText(Text& text, std::string_view tail)
{
    for (char c : tail) {
        if (text.length >= TextCapacity) return;
        text.bytes[text.length++] = c;
    }
}

inline void AppendChar(Text& text, char c)
{
    if (text.length < TextCapacity) text.bytes[text.length++] = c;
}

inline Text TextOf(std::string_view value)
{
    Text text{};
    AppendText(text, value);
    return text;
}

inline Text JoinText(std::string_view head, std::string_view tail)
{
    Text text = TextOf(head);
    AppendText(text, tail);
    return text;
}
