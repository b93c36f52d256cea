// SHA-256 of a byte string, as the report gives it for every dump and every
// module written: 64 lower-case hexadecimal digits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace batch {

// The running state of one digest: feed bytes in any pieces, then finish.
class Sha256 {
public:
    Sha256();
    void Add(const uint8_t* bytes, size_t count);
    // The digest of everything added; the state is spent afterwards.
    std::array<uint8_t, 32> Finish();

private:
    void Compress(const uint8_t* block);
    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> block_{};
    size_t used_ = 0;        // bytes waiting in block_
    uint64_t total_ = 0;     // bytes added in all
};

std::string HexDigest(const std::array<uint8_t, 32>& digest);
std::string Sha256Hex(std::string_view bytes);
// The digest of a file's bytes, read in pieces; empty when it cannot be read.
std::string Sha256OfFile(int directoryFd, const std::string& name);

}  // namespace batch
