// The record file that rompeel writes when ROMPEEL_RECORDS names one: one
// record per line, fields separated by a TAB, lines ending in LF, numbers in
// upper-case hexadecimal (decimal for sizes of files and exit codes).
//
//     rompeel-records  1
//     input    <path>  <size, decimal>
//     part     <file>  <image address>  <data length>
//     layout   <name>
//     module   <filepos> <length> <target> <type> <packed|stored> <unpacked|-> <file|-> <status[ reason]>
//     message  <text>
//     hidden   <address> <packed size> <unpacked size> <bytes its packed size spans>
//     swapped  <address> <address> <length>
//     end      <exit code, decimal>
//
// A file without its end line is the record of a run that did not end as a
// run ends (killed, hung); the batch reports such a run as failed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace batch {

struct PartRecord {
    std::string file;
    uint32_t address = 0;
    uint32_t length = 0;
};

struct ModuleRecord {
    uint32_t filePosition = 0;
    uint32_t length = 0;
    std::string target;
    std::string type;
    bool packed = false;
    std::optional<uint32_t> unpacked;   // none when the module failed
    std::string file;                   // empty when none was written
    std::string status;                 // written, written+mix, decompress-error, not-written
    std::string reason;                 // what follows the status, where given
};

// A compressed record that the record test accepts and no module line
// covers (after a table layout's walk).
struct UnlistedRecord {
    uint32_t address = 0;
    uint32_t packed = 0;       // the packed size as its header gives it
    uint32_t unpacked = 0;
    uint32_t extent = 0;       // from its header's first byte to the last its packed size counts
};

// Two ranges of the image exchanged after loading (a 128 KiB image stored
// with its halves swapped).
struct SwapRecord {
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t length = 0;
};

struct RunRecords {
    bool opened = false;                // the file exists and begins with the version line
    int version = 0;
    std::string input;
    std::optional<uint64_t> inputSize;
    std::vector<PartRecord> parts;
    std::vector<std::string> layouts;
    std::vector<ModuleRecord> modules;
    std::vector<std::string> messages;
    std::vector<UnlistedRecord> unlisted;
    std::optional<SwapRecord> swap;
    std::optional<int> exitCode;        // from the end line
    std::vector<std::string> unreadable;  // lines that were not understood, as they stand
};

// Reads records from the text of a record file. Unknown kinds of line are
// kept in `unreadable` and otherwise passed over, so that a later version
// of rompeel that adds records is still read.
RunRecords ParseRecords(std::string_view text);

}  // namespace batch
