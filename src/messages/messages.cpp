// The bilingual message table and the choice of language.
//
// The table is one constant byte sequence:
//   length byte 7, the marker "<SPRA2>",
//   a counted string of language codes (two letters each, "EN" then "DE"),
//   the number of messages as a little-endian 16-bit value,
//   then one group per message, holding a counted text per language in the
//   order of the codes.
// The first language is the fallback. LoadMessages locates the marker,
// picks a language and points every entry of the message list at its text
// inside the table; nothing is copied.
#include "messages/messages.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "runtime/runtime.h"

namespace {

// The texts in index order, English then German. They are stored in the
// OEM console code page: "\x84" is the a-umlaut of the German table header.
constexpr std::string_view CatalogueTexts[] = {
    "File is to large! ",
    "Die angegebene Datei ist zu lang! ",
    "Can not find source segment!",
    "Kann das Qellsegment nicht finden!",
    "This file is not an AMI-BIOS?",
    "Diese Datei ist kein AMI-BIOS?",
    "FilePos    Length Target     Type                   unpacked  filename\r\n"
    "---------  -----  ---------  -------------------    --------  ------------",
    "Dateipos.  L\x84nge  Ziel       Typ                    entpackt  Dateiname\r\n"
    "---------  -----  ---------  -------------------    --------  ------------",
    "Not enough memory below 1 MB!",
    "Es ist nicht genug Speicher < 1 MB frei!",
    "usage: ROMPEEL <(first) input file> [<target directory>]",
    "Benutzung: ROMPEEL <(erste) Quelldatei> [<Zielverzeichnis>]",
    "Found a error in modules chain list!",
    "Es ist ein Fehler in der Modulkette aufgetreten!",
    "Error during decompression!",
    "Fehler beim Entpacken!",
};

constexpr std::string_view CatalogueMarker = "<SPRA2>";
constexpr std::string_view CatalogueLanguages = "ENDE";
constexpr int CatalogueMessageCount = 8;

// The table's length: the marker, the language codes and the message count,
// then a length byte before every text.
constexpr std::size_t CatalogueSize()
{
    std::size_t size = 1 + CatalogueMarker.size() + 1 + CatalogueLanguages.size() + 2;
    for (std::string_view text : CatalogueTexts) size += 1 + text.size();
    return size;
}

// Lays the table out byte by byte at compile time.
constexpr std::array<uint8_t, CatalogueSize()> BuildCatalogue()
{
    std::array<uint8_t, CatalogueSize()> table{};
    std::size_t at = 0;
    auto counted = [&](std::string_view text) {
        table[at++] = static_cast<uint8_t>(text.size());
        for (char c : text) table[at++] = static_cast<uint8_t>(c);
    };
    counted(CatalogueMarker);
    counted(CatalogueLanguages);
    table[at++] = static_cast<uint8_t>(CatalogueMessageCount & 0xFF);
    table[at++] = static_cast<uint8_t>(CatalogueMessageCount >> 8);
    for (std::string_view text : CatalogueTexts) counted(text);
    return table;
}

constexpr std::array<uint8_t, CatalogueSize()> MessageCatalogue = BuildCatalogue();

static_assert(MessageCatalogue.size() == 814);
static_assert(sizeof(CatalogueTexts) / sizeof(CatalogueTexts[0]) ==
              2 * CatalogueMessageCount);
static_assert(MessageCatalogue[0] == 7 && MessageCatalogue[8] == 4);

// The message list: one entry per message index, each a view into the table.
// Entries the table does not fill stay empty.
constexpr int MessageListCapacity = 8;
constinit std::string_view MessageList[MessageListCapacity] = {};

// The `length` bytes of the table from `offset` on, as text.
std::string_view TableText(std::size_t offset, std::size_t length)
{
    return std::string_view(reinterpret_cast<const char*>(MessageCatalogue.data()) + offset,
                            length);
}

// The language wish taken from the country code when LANG gives none.
std::string_view CountryLanguage(int country)
{
    switch (country) {
    case 41: case 43: case 49:
        return "DE";
    case 2: case 33:
        return "FR";
    case 7:
        return "RU";
    case 22: case 52: case 53: case 54: case 55: case 57:
        return "ES";
    default:
        return "EN";
    }
}

// The letter a-z in upper case; any other byte as it is.
char UpperCase(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

void ResetMessages()
{
    for (std::string_view& entry : MessageList) entry = {};
}

void LoadMessages()
{
    ResetMessages();

    const int country = QueryCountryCode();

    // The wish: at most the first two characters of LANG.
    char wish[2] = {};
    std::size_t wishLength = 0;
    const Text lang = GetEnv("LANG");
    for (std::size_t k = 0; k < lang.length && k < 2; ++k) wish[wishLength++] = lang.bytes[k];
    if (wishLength == 0) {
        const std::string_view fromCountry = CountryLanguage(country);
        for (char c : fromCountry) wish[wishLength++] = c;
    }
    for (std::size_t k = 0; k < wishLength; ++k) wish[k] = UpperCase(wish[k]);

    // Every read below is bounded by the table's size, although the table is
    // our own constant: a malformed table yields empty messages, never a
    // read past its end.
    const std::size_t size = MessageCatalogue.size();
    auto byteAt = [&](std::size_t offset) -> uint8_t {
        return offset < size ? MessageCatalogue[offset] : 0;
    };

    std::size_t start = 0;
    for (;; ++start) {
        if (start + 1 + CatalogueMarker.size() > size) return;
        if (byteAt(start) == CatalogueMarker.size() &&
            TableText(start + 1, CatalogueMarker.size()) == CatalogueMarker)
            break;
    }

    std::size_t at = start + 1 + CatalogueMarker.size();
    const std::size_t codesLength = byteAt(at);
    const std::size_t codes = at + 1;
    const std::size_t languages = codesLength / 2;
    if (codes + codesLength > size) return;

    // Language 1 is never compared: it is what remains when nothing matches.
    std::size_t chosen = 1;
    for (std::size_t i = languages; i >= 2; --i) {
        const std::size_t code = codes + 2 * (i - 1);
        if (wishLength == 2 && byteAt(code) == static_cast<uint8_t>(wish[0]) &&
            byteAt(code + 1) == static_cast<uint8_t>(wish[1])) {
            chosen = i;
            break;
        }
    }

    at = codes + codesLength;
    const std::size_t messages = byteAt(at) | (std::size_t{byteAt(at + 1)} << 8);
    at += 2;
    for (std::size_t m = 0; m < messages; ++m) {
        for (std::size_t i = 1; i <= languages; ++i) {
            const std::size_t length = byteAt(at);
            if (at + 1 + length > size) return;
            if (i == chosen && m < MessageListCapacity) MessageList[m] = TableText(at + 1, length);
            at += 1 + length;
        }
    }
}

std::string_view MessageText(int index)
{
    if (index < 0 || index >= MessageListCapacity) return {};
    return MessageList[index];
}

void WriteMessage(int index) { WriteText(MessageText(index)); }

std::string_view MessageTableBytes()
{
    return TableText(0, MessageCatalogue.size());
}
