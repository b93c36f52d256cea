// The bilingual message table and the choice of language.
#pragma once

#include <string_view>

enum MessageIndex {
    MsgFileTooLarge = 0,
    MsgNoSourceSegment = 1,
    MsgNotABios = 2,
    MsgTableHeader = 3,
    MsgLowMemory = 4,
    MsgUsage = 5,
    MsgChainError = 6,
    MsgDecompressError = 7,
};

// The messages folder's reset before a run: every message empty until
// LoadMessages fills the list.
void ResetMessages();
// Chooses the language from LANG (first two letters) or, without it, the
// country code, and fills the message list. Run once before any output.
void LoadMessages();
// The text of message `index` in the chosen language, bytes as stored.
std::string_view MessageText(int index);
// Writes message `index` to standard output (no line end).
void WriteMessage(int index);

// The raw table bytes, exposed for the unit tests.
std::string_view MessageTableBytes();
