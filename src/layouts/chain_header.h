// The 12-byte header of a module of the linked module chain, which the
// chain's walk reads and a rebuild of the chain writes.
//
//   offset 0   next header offset (16-bit)
//          2   next header segment (16-bit); FFFFh ends the chain
//          4   size (16-bit): body bytes of a raw module; never 0
//          6   type: index into the type names, picks the file extension
//          7   flags: bit 7 set = body stored raw, else a compressed record
//          8   target offset (16-bit)
//         10   target segment (16-bit)
//         12   body: for a compressed module the compressed record
#pragma once

#include <cstdint>

constexpr int64_t ChainNextOffsetField = 0;
constexpr int64_t ChainNextSegmentField = 2;
constexpr int64_t ChainSizeField = 4;
constexpr int64_t ChainTypeField = 6;
constexpr int64_t ChainFlagsField = 7;
constexpr int64_t ChainTargetOffsetField = 8;
constexpr int64_t ChainTargetSegmentField = 10;
// The body follows the 12 header bytes.
constexpr int64_t ChainBodyOffset = 12;
constexpr uint8_t ChainRawModuleFlag = 0x80;
constexpr uint16_t ChainEndSegment = 0xFFFF;
