// Fixed-capacity byte texts. Every text the program handles (file names,
// paths, version strings, answers at the prompt) holds at most 255 bytes;
// joining or copying cuts the result there. Also the fixed-width
// hexadecimal text that the listing, the module names, the address prompt
// and the failure report share.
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

// Equal when the letters A-Z and a-z are compared without regard to case.
inline bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Exactly `digits` upper-case hexadecimal digits of `value`, the low-order
// ones (digits beyond the eighth are 0); at most a text's capacity.
inline Text HexStr(uint32_t value, int digits)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    Text text{};
    if (digits < 0) digits = 0;
    if (digits > TextCapacity) digits = TextCapacity;
    text.length = uint8_t(digits);
    for (int i = digits - 1; i >= 0; --i) {
        text.bytes[i] = hexDigits[value & 15];
        value >>= 4;
    }
    return text;
}

// The decimal digits of `value`, without leading zeros.
inline Text DecimalText(uint64_t value)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    Text text{};
    while (count) AppendChar(text, digits[--count]);
    return text;
}

// Bytes the program holds, with their bound: `length` bytes at `bytes`.
// Whatever a reader would fetch beyond them counts as zero.
struct ByteSpan {
    const uint8_t* bytes;
    uint32_t length;
};

// A little-endian 32-bit value from memory the program holds (a header it
// has read, a staged copy), not from an image address.
inline uint32_t LoadU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}
