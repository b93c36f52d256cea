// The case type of the walkers' tables: a plain image named rom.bin being
// built, and what the run on it has to give after the line that names the
// file: the listing, the exit code and the whole target directory. Every
// step returns the case, so that a row of a table reads as one expression:
//
//     {"SizeZero", [] { return ChainFrom(0xE000, 0).PutStoredModule(...).Lines(...).Exit(1); }},
//
// The expected lines are written out by hand in the rows and helpers of each
// walker's file; nothing here derives them from the image.
#pragma once

#include <initializer_list>
#include <utility>

#include "support/e2e_harness.h"

namespace e2e {

struct ImageCase {
    explicit ImageCase(uint32_t size = 0x20000, uint8_t fill = 0xFF) : image(size, fill) {}
    explicit ImageCase(ImageBuilder built) : image(std::move(built)) {}

    ImageBuilder image;
    std::string listing;                 // standard output after "rom.bin \r\n"
    int exitCode = 0;
    std::map<std::string, Bytes> files;  // the whole target directory "out"
    bool stdinFromDevNull = false;
    bool halvesSwapped = false;          // the file holds the image's upper half first
    uint32_t at = 0;                     // where a walker's next record goes, for walkers that lay them in a row

    // Steps on the image, as ImageBuilder names them.
    ImageCase& Put(uint32_t address, const Bytes& data) { image.Put(address, data); return *this; }
    ImageCase& PutText(uint32_t address, const std::string& text) { image.PutText(address, text); return *this; }
    ImageCase& PutU8(uint32_t address, uint8_t value) { image.PutU8(address, value); return *this; }
    ImageCase& PutU16(uint32_t address, uint16_t value) { image.PutU16(address, value); return *this; }
    ImageCase& PutU32(uint32_t address, uint32_t value) { image.PutU32(address, value); return *this; }
    ImageCase& PutVersionRecord(uint32_t address, const std::string& text, uint16_t segment, uint16_t offset)
    {
        image.PutVersionRecord(address, text, segment, offset);
        return *this;
    }
    ImageCase& PutStoredModule(uint32_t address, uint16_t nextSegment, uint16_t nextOffset, uint8_t type,
                               uint16_t targetSegment, uint16_t targetOffset, const Bytes& body)
    {
        image.PutStoredModule(address, nextSegment, nextOffset, type, targetSegment, targetOffset, body);
        return *this;
    }
    ImageCase& PutCompressedModule(uint32_t address, uint16_t nextSegment, uint16_t nextOffset, uint16_t shownSize,
                                   uint8_t type, uint16_t targetSegment, uint16_t targetOffset, const Bytes& record)
    {
        image.PutCompressedModule(address, nextSegment, nextOffset, shownSize, type, targetSegment, targetOffset,
                                  record);
        return *this;
    }
    ImageCase& PutBootRomPointer(uint32_t textAt, uint32_t value) { image.PutBootRomPointer(textAt, value); return *this; }
    ImageCase& PutSipPointer(uint32_t value) { image.PutSipPointer(value); return *this; }

    // Steps on what the run has to give.
    ImageCase& Lines(const std::string& text) { listing += text; return *this; }
    ImageCase& File(const std::string& name, const Bytes& bytes) { files[name] = bytes; return *this; }
    // The line of a module the search of a walker found at `address` and
    // wrote under its position name, `shown` the length it lists, and the file.
    ImageCase& Positioned(uint32_t address, uint32_t shown, const Bytes& module)
    {
        return Lines(SearchLine(address, shown, uint32_t(module.size()))).File(PositionName(address), module);
    }
    ImageCase& Exit(int code) { exitCode = code; return *this; }
    ImageCase& SwapHalves() { halvesSwapped = true; return *this; }
    // The end of a run on an image no layout takes.
    ImageCase& NotABios() { listing += NotABiosEn; exitCode = 1; return *this; }

    E2eRun Run() const
    {
        E2eRun run;
        run.inputs["rom.bin"] = halvesSwapped ? image.HalvesSwapped() : image.bytes;
        run.stdinFromDevNull = stdinFromDevNull;
        run.out = PlainStart() + listing;
        run.exitCode = exitCode;
        run.files = files;
        return run;
    }
    operator E2eRun() const { return Run(); }
};

// A version text or an "AMIBIOS" entry as the walkers print it: quoted, on
// a line of its own.
inline std::string Quoted(const std::string& text) { return "\"" + text + "\"\r\n"; }

// MIX.dec: 64 KiB of CCh with each module placed at its offset in order (a
// later one over an earlier one), cut at the end of the segment.
inline Bytes MixOf(std::initializer_list<std::pair<size_t, Bytes>> placements)
{
    Bytes mix(0x10000, 0xCC);
    for (auto& [at, bytes] : placements)
        for (size_t i = 0; i < bytes.size() && at + i < mix.size(); ++i) mix[at + i] = bytes[i];
    return mix;
}

}  // namespace e2e
