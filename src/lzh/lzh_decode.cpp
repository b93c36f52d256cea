// Placeholder until the lh5 decoder is written.
#include "lzh/lzh.h"

bool LzhDecode(const uint8_t*, int32_t, uint32_t, uint8_t*, int32_t) { return false; }
