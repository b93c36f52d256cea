// Building LHA archive members for fixtures and sample images.
#include "support/lha_member.h"

#include <string>

#include "support/image_builder.h"
#include "support/lh5_encoder.h"

// Builds a single LHA archive member as bytes: a header, its extended headers and the data, which
// is stored, packed here or supplied ready-made. MakeLhaMember settles the data first, then hands
// level 2 to MakeLevel2Member and lays out other levels itself. Both leave the leading bytes as
// zero and fill them in once the fields they depend on are in place, so the order of the appends
// matters. The checksum function runs over the unpacked data and, for level 2, also over the
// header.
uint16_t LhaCrc16(const Bytes& data)
{
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

namespace {

// Appends extended headers (each its type byte and data, then the size of
// the next one); gives the size of the first, 0 for none.
uint16_t AppendExtended(Bytes& bytes, const std::vector<Bytes>& extended)
{
    for (size_t i = 0; i < extended.size(); ++i) {
        bytes.insert(bytes.end(), extended[i].begin(), extended[i].end());
        // Each size counts the type byte, the data and this two-byte field, so a three-byte header
        // is announced as 5; a 0 ends the chain.
        AppendU16(bytes, i + 1 < extended.size() ? uint16_t(extended[i + 1].size() + 2) : 0);
    }
    return extended.empty() ? 0 : uint16_t(extended[0].size() + 2);
}

// A level-2 header holds its extended headers: first the header CRC (type
// 00h, taken with its own bytes as zero), then the name (type 01h), then
// the others.
LhaMember MakeLevel2Member(const LhaMemberFields& fields, const Bytes& data)
{
    Bytes header = {0, 0};
    for (char c : std::string(fields.stored ? "-lh0-" : "-lh5-")) header.push_back(uint8_t(c));
    AppendU32(header, uint32_t(data.size()));
    AppendU32(header, uint32_t(fields.data.size()));
    AppendU32(header, fields.stamp);
    header.push_back(0x20);
    header.push_back(2);
    const size_t crcOffset = header.size();
    AppendU16(header, LhaCrc16(fields.data));
    header.push_back('M');
    header.push_back(0);
    header.push_back(0);
    std::vector<Bytes> extended = {{0x00, 0x00, 0x00}};
    Bytes name = {0x01};
    name.insert(name.end(), fields.name.begin(), fields.name.end());
    extended.push_back(name);
    extended.insert(extended.end(), fields.extended.begin(), fields.extended.end());
    const uint16_t first = AppendExtended(header, extended);
    // The size field lies at offset 24 and the first extended header at 26, so its CRC bytes are
    // at 27 and 28.
    header[24] = uint8_t(first);
    header[25] = uint8_t(first >> 8);
    header[0] = uint8_t(header.size());
    header[1] = uint8_t(header.size() >> 8);
    // Must come after the size bytes are set, since they are covered, and before the CRC bytes are
    // filled in.
    const uint16_t headerCrc = LhaCrc16(header);
    header[27] = uint8_t(headerCrc);
    header[28] = uint8_t(headerCrc >> 8);
    header.insert(header.end(), data.begin(), data.end());
    return LhaMember{header, uint32_t(data.size()), crcOffset};
}

}  // namespace

LhaMember MakeLhaMember(const LhaMemberFields& fields)
{
    // Stored data wins over a given stream; an empty stream means that the data is packed here.
    const Bytes data = fields.stored ? fields.data : fields.stream.empty() ? Lh5Encode(fields.data) : fields.stream;
    if (fields.level == 2) return MakeLevel2Member(fields, data);
    uint32_t extendedBytes = 0;
    for (const Bytes& body : fields.extended) extendedBytes += uint32_t(body.size() + 2);

    Bytes header = {0, 0};
    for (char c : std::string(fields.stored ? "-lh0-" : "-lh5-")) header.push_back(uint8_t(c));
    // Extended headers are counted with the packed data here, not in the header size byte.
    AppendU32(header, uint32_t(data.size()) + extendedBytes);
    AppendU32(header, uint32_t(fields.data.size()));
    AppendU32(header, fields.stamp);
    header.push_back(0x20);
    header.push_back(fields.level);
    header.push_back(uint8_t(fields.name.size()));
    header.insert(header.end(), fields.name.begin(), fields.name.end());
    const size_t crcOffset = header.size();
    AppendU16(header, LhaCrc16(fields.data));
    if (fields.level == 1) {
        header.push_back('M');  // operating system: MS-DOS
        AppendU16(header, fields.extended.empty() ? 0 : uint16_t(fields.extended[0].size() + 2));
    }
    // Size and sum leave out the first two bytes and are taken before the extended headers are
    // appended, so neither covers those.
    header[0] = uint8_t(header.size() - 2);
    uint8_t sum = 0;
    for (size_t i = 2; i < header.size(); ++i) sum = uint8_t(sum + header[i]);
    header[1] = sum;

    AppendExtended(header, fields.extended);
    header.insert(header.end(), data.begin(), data.end());
    return LhaMember{header, uint32_t(data.size()), crcOffset};
}
