// Placeholder until the encoder is written.
#include "support/lh5_encoder.h"

std::vector<uint8_t> Lh5Encode(const std::vector<uint8_t>&, const Lh5Options&) { return {}; }
std::vector<uint8_t> MakeCompressedRecord(const std::vector<uint8_t>&, bool, const Lh5Options&) { return {}; }
