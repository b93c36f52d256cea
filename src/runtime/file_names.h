// What names Windows takes apart from their bytes: the devices it opens in
// every directory. Both programs use this one list, the naming of files
// taken from an image and the Windows layer alike.
#pragma once

#include <string_view>

#include "runtime/text.h"

// CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM0-COM9 and LPT0-LPT9, in
// any letter case, with or without an extension: the part before the first
// ".", without trailing blanks, counts. Windows takes the superscript digits
// of its ANSI code page (B9h, B2h, B3h: COM¹ ... LPT³) as digits of a port
// name too.
inline bool IsReservedDeviceName(std::string_view name)
{
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    constexpr std::string_view Devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (std::string_view device : Devices)
        if (SameTextIgnoringCase(stem, device)) return true;
    if (stem.size() != 4 ||
        !(SameTextIgnoringCase(stem.substr(0, 3), "COM") || SameTextIgnoringCase(stem.substr(0, 3), "LPT")))
        return false;
    const uint8_t digit = uint8_t(stem[3]);
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// The last component of a path on the systems with drives: what follows the
// last "\", "/" or drive ":" (the name a device test looks at).
inline std::string_view LastNameComponent(std::string_view name)
{
    size_t start = name.size();
    while (start > 0 && name[start - 1] != '\\' && name[start - 1] != '/' && name[start - 1] != ':') --start;
    return name.substr(start);
}

// The characters no Windows file name may hold, besides control bytes.
constexpr std::string_view NonNameCharacters = "<>:\"/\\|?*";

// Bytes a name or text from an image may not send to the console: the C0
// controls, DEL and the C1 controls (80h-9Fh, which a terminal may take as
// the start of a control sequence).
inline bool IsControlByte(char c)
{
    const uint8_t byte = uint8_t(c);
    return byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F);
}
