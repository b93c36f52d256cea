// The LZSS and LZARI decoders of the block-chain family of BIOS images: the
// published 1989 schemes with their usual parameters, a 4096-byte ring.
//
// Both are bounded as the lh5 decoder is: no byte is read outside the
// `packedSize` bytes at `source` (what a decoder would take past them reads
// as zero), nothing is written beyond `unpackedSize` bytes of
// `destination`, and whatever the bytes, a call ends.
#pragma once

#include <cstdint>

// LZSS: a flag byte for the next 8 items, lowest bit first (1: a literal
// byte; 0: a match of two bytes, the ring position b0 | (b1 & F0h) << 4 and
// the length (b1 & 0Fh) + 3). The ring holds `fill` (20h, or 00h for some
// blocks) before the first byte, which is written at FEEh. Gives the number
// of bytes written, which stops at unpackedSize or where the packed bytes
// end.
uint32_t LzssDecode(const uint8_t* source, uint32_t packedSize, uint8_t* destination, uint32_t unpackedSize,
                    uint8_t fill = 0x20);

// LZARI: the arithmetic-coded LZSS stream (without its leading 32-bit size):
// 256 literals and 58 match lengths (3 to 60) under an adaptive model, ring
// positions under a fixed one, 15-bit code values. Gives the number of bytes
// written: unpackedSize, unless the stream breaks the model or needs more
// than two bytes past its packed size (which read as zeros).
uint32_t LzariDecode(const uint8_t* source, uint32_t packedSize, uint8_t* destination, uint32_t unpackedSize);
