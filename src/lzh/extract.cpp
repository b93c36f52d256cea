// Placeholder until module extraction is written.
#include "lzh/lzh.h"
#include "messages/messages.h"

void ExtractModule(const uint8_t*, uint32_t) { WriteMessage(MsgDecompressError); }
void ExtractModuleFromImage(int64_t) { WriteMessage(MsgDecompressError); }
