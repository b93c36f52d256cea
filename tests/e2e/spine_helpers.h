// Shared pieces of the end-to-end tests of a run's spine: the fixed texts of
// the program, the failure report pattern, flash part files and images that
// no layout recognises.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/image_builder.h"
#include "support/run_program.h"

namespace spine {

inline const std::string Banner = "\rROMPEEL * 1998.03.31..2004.10.04\r\n";
inline const std::string NotABiosEn = "This file is not an AMI-BIOS?\r\n";
inline const std::string NotABiosDe = "Diese Datei ist kein AMI-BIOS?\r\n";
inline const std::string UsageEn = "usage: ROMPEEL <(first) input file> [<target directory>]\r\n";
inline const std::string UsageDe = "Benutzung: ROMPEEL <(erste) Quelldatei> [<Zielverzeichnis>]\r\n";

inline std::string Hex(uint32_t value, int digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    std::string text = buffer;
    return text.substr(text.size() - size_t(digits));
}

// The address prompt of one flash part, with the carriage return printed
// once the answer has been read.
inline std::string Prompt(uint32_t proposal)
{
    return "[$" + Hex(proposal, 5) + "] ? \r";
}

// The failure report on standard error; the location is any 8 upper-case
// hexadecimal digits.
inline bool IsFailureReport(const std::string& text, int code)
{
    const std::string head = "Runtime error " + std::to_string(code) + " at ";
    const std::string tail = " TID=1.\r\n";
    if (text.size() != head.size() + 8 + tail.size()) return false;
    if (text.compare(0, head.size(), head) != 0) return false;
    if (text.compare(head.size() + 8, tail.size(), tail) != 0) return false;
    for (size_t i = head.size(); i < head.size() + 8; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

inline void ExpectFailureReport(const ProgramRun& run, int code)
{
    EXPECT_EQ(run.exitCode, code);
    EXPECT_TRUE(IsFailureReport(run.err, code)) << "stderr: [" << run.err << "]";
}

inline void ExpectNoReport(const ProgramRun& run) { EXPECT_EQ(run.err, ""); }

// An option ROM block of 512 bytes (55h AAh, size byte 1). Placed at the
// start of an image that no layout claims, the last-resort scan lists it at
// the image's lowest loaded address and writes it as <address>.dec; the
// tests use it to see where an image was placed and where files go.
inline Bytes OptionRomBlock()
{
    Bytes block(512, 0x00);
    block[0] = 0x55;
    block[1] = 0xAA;
    block[2] = 0x01;
    for (size_t i = 3; i < block.size(); ++i) block[i] = uint8_t(0x20 + i % 61);
    return block;
}

inline std::string OptionRomLine(uint32_t address)
{
    return ":" + Hex(address, 8) + "  00200  ????:????  T=??" + std::string(16, ' ') +
           "=> 00000200  " + Hex(address, 8) + ".dec\r\n";
}

// Blank data (00h or FFh), optionally beginning with the option ROM block.
inline Bytes BlankData(size_t size, uint8_t fill, bool withOptionRom = false)
{
    Bytes data(size, fill);
    if (withOptionRom) {
        const Bytes block = OptionRomBlock();
        std::copy(block.begin(), block.end(), data.begin());
    }
    return data;
}

// The 128-byte header of a flash part file and the part data behind it.
struct FlashPart {
    uint32_t chainSize = 0x20000;
    std::string title = "BIOS";
    uint32_t partOffset = 0;
    uint8_t lastPartFlag = 0xFF;
    std::string nextName;           // up to 32 bytes; 32 leaves no zero byte
    Bytes data = Bytes(0x20000, 0xFF);
    int64_t declaredLength = -1;    // part length field; -1: data size
    size_t gap = 0;                 // bytes between header and data
};

inline Bytes FlashPartFile(const FlashPart& part)
{
    Bytes file(0x80, 0x00);
    auto putU32 = [&](size_t at, uint32_t value) {
        for (int k = 0; k < 4; ++k) file[at + size_t(k)] = uint8_t(value >> (8 * k));
    };
    putU32(0x21, part.chainSize);
    std::copy(part.title.begin(), part.title.end(), file.begin() + 0x28);
    putU32(0x50, part.partOffset);
    putU32(0x54, part.declaredLength < 0 ? uint32_t(part.data.size())
                                         : uint32_t(part.declaredLength));
    file[0x59] = part.lastPartFlag;
    const char signature[6] = {'F', 'L', 'A', 'S', 'H', '\0'};
    std::copy(signature, signature + 6, file.begin() + 0x5A);
    std::copy(part.nextName.begin(), part.nextName.end(), file.begin() + 0x60);
    file.insert(file.end(), part.gap, 0x00);
    file.insert(file.end(), part.data.begin(), part.data.end());
    return file;
}

}  // namespace spine
