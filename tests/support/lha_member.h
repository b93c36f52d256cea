// LHA archive members as BIOS images lay them: a level 0 or level 1 member
// header (checksum, method, sizes, the 32-bit stamp field, name, CRC-16),
// level-1 extended headers, then the member's data; or a level-2 header
// with the header CRC and the name in extended headers of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "support/run_program.h"

struct LhaMemberFields {
    uint8_t level = 1;              // 0, 1 or 2
    bool stored = false;            // "-lh0-" instead of "-lh5-"
    Bytes name;                     // the name field as it is stored
    uint32_t stamp = 0;             // the time stamp field
    Bytes data;                     // the original bytes
    std::vector<Bytes> extended;    // each extended header's type byte and data
    Bytes stream;                   // "-lh5-" data to store instead of the encoder's stream
};

struct LhaMember {
    Bytes bytes;          // header, extended headers, data
    uint32_t packedSize;  // the data bytes alone
    size_t crcOffset;     // where the CRC-16 stands in `bytes`
};

LhaMember MakeLhaMember(const LhaMemberFields& fields);
// CRC-16 of the LHA format (polynomial A001h, reflected, start 0).
uint16_t LhaCrc16(const Bytes& data);
