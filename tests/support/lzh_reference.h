// The straightforward lh5 decoder that the program's decoder is held to.
#pragma once

#include <cstdint>

// Decodes exactly as LzhDecode does (see lzh/lzh.h): the same bytes, the
// same verdict, the same complete chunks kept on a failure, with the input
// fetched only up to the packed size and the memory end. `delivered`
// receives the number of bytes written to the destination.
bool ReferenceLzhDecode(const uint8_t* source, int32_t packedSize, uint32_t available,
                        uint8_t* destination, int32_t unpackedSize, uint32_t& delivered);
