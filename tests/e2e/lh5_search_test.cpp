// End-to-end runs of the search for lh5 modules that no table lists, in
// flash images loaded from part files: headerless streams in the parts'
// data (at the data's start, behind a notice, back to back with pad bytes,
// with other data between) and records at any byte address, listed in
// address order; and images where nothing may be found.
#include <algorithm>

#include "support/image_case.h"

using namespace e2e;

namespace {

// A headerless stream of `module` at `address`; gives the address behind it.
uint32_t Stream(ImageCase& c, uint32_t address, const Bytes& module)
{
    const Bytes stream = Lh5EncodeLikeLha(module);
    c.Put(address, stream).Positioned(address, uint32_t(stream.size()), module);
    return address + uint32_t(stream.size());
}

// A record of `module` at `address`, its packed size counting the header
// or not, and the stream followed by the encoder's final flush byte or not.
ImageCase& Record(ImageCase& c, uint32_t address, const Bytes& module, bool countsHeader, bool flushByte = false)
{
    Bytes stream = Lh5EncodeLikeLha(module);
    if (flushByte) stream.push_back(0x00);
    Bytes record;
    AppendU32(record, uint32_t(stream.size() + (countsHeader ? 8 : 0)));
    AppendU32(record, uint32_t(module.size()));
    record.insert(record.end(), stream.begin(), stream.end());
    return c.Put(address, record).Positioned(address, U32At(record, 0), module);
}

// The image E0000h-FFFFFh as two parts: p1.bin for F0000h-FFFFFh, naming
// p2.bin for E0000h-EFFFFh.
E2eRun FlashSet(const ImageCase& c)
{
    FlashPart first;
    first.chainSize = 0x20000;
    first.partOffset = 0x10000;
    first.lastPartFlag = 0x00;
    first.nextName = "p2.bin";
    first.data = c.image.Slice(0xF0000, 0x10000);
    FlashPart second;
    second.chainSize = 0x20000;
    second.partOffset = 0;
    second.lastPartFlag = 0xFF;
    second.data = c.image.Slice(0xE0000, 0x10000);
    E2eRun run;
    run.inputs = {{"p1.bin", FlashPartFile(first)}, {"p2.bin", FlashPartFile(second)}};
    run.arguments = {"p1.bin", "out"};
    run.stdinFromDevNull = true;
    run.out = BannerLines() + "p1.bin " + Prompt(0xF0000) + "p2.bin " + Prompt(0xE0000) + c.listing;
    run.exitCode = c.exitCode;
    run.files = c.files;
    return run;
}

// Streams at a part's data start and behind a 44h-byte notice, back to back
// with pad bytes, with other data between; records at odd addresses, with
// the bare stream length and with the header counted. All are listed in
// address order across both parts (and laid in that order here).
E2eRun StreamsAndRecords()
{
    ImageCase c;
    c.Lines(TableHeaderEn);
    uint32_t at = Stream(c, 0xE0000, CodeLikeData(0x9000, 4));   // two blocks
    c.Put((at + 3) / 4 * 4, RandomData(0x100, 5));
    Stream(c, (at + 3) / 4 * 4 + 0x100, TextLikeData(0x400, 6));
    Record(c, 0xEC003, TextLikeData(0x2400, 7), true);

    const std::string notice = "(C) Copyright 1996 The Builders of This Image. All rights reserved.";
    c.Put(0xF0000, BytesOf(notice.substr(0, 0x44)));
    at = Stream(c, 0xF0044, CodeLikeData(0x2000, 1));
    Stream(c, (at + 3) / 4 * 4 + 4, TextLikeData(0x1800, 2));
    Record(c, 0xF8001, CodeLikeData(0x3000, 3), false);
    return FlashSet(c);
}

// Records whose packed size counts the encoder's flush byte behind the
// stream (the decoder's last bit in the byte before the last): at an odd
// address, where no stream start is probed, and at a part's 4-byte
// boundary, where the stream behind the header would be found too; each is
// listed as the record it is, its stream not again. (Data at the load base
// keeps the scan for records behind blank fill from taking the image.)
E2eRun RecordsWithFlushByte()
{
    ImageCase c;
    c.Lines(TableHeaderEn);
    c.Put(0xE0000, TextLikeData(0x100, 11));
    Record(c, 0xE2001, TextLikeData(0x1400, 8), false, true);
    Record(c, 0xE8000, CodeLikeData(0x2800, 9), false, true);
    Record(c, 0xF4000, CodeLikeData(0x1000, 10), true, true);
    return FlashSet(c);
}

// Parts of random bytes, FFh, zeros or code-like bytes hold nothing to find.
E2eRun NothingIn(uint8_t fill, std::function<Bytes(uint32_t)> data)
{
    ImageCase c(0x20000, fill);
    if (data) c.Put(0xF0000, data(1)).Put(0xE0000, data(2));
    return FlashSet(c.NotABios());
}

// Parts that overlap (on common 4-byte boundaries and off them, one inside
// another), touch, begin one to three bytes behind another's end, or lie
// apart, read in every order: each run ends, and every stream at a part's
// start that no later part covers is found.
TEST(Lh5SearchPlacements, EveryOrderEndsAndFindsEveryStream)
{
    const std::vector<std::vector<PartPlacement>> sets = {
        {{0xF0000, 0x10000}, {0xF8000, 0x8000}, {0xD2345, 0x1000}},
        {{0xE0000, 0x1001}, {0xE1001, 0x1000}, {0xE2004, 0x1003}},
        {{0xE0000, 0x1002}, {0xE1003, 0x1000}, {0xE2003, 0x1001}},
        {{0xE0000, 0x2000}, {0xE1002, 0x2000}, {0xE0800, 0x800}},
        {{0xE0000, 0x3000}, {0xE1001, 0x800}, {0xE2002, 0x800}},
    };
    for (const auto& set : sets) {
        std::vector<size_t> order(set.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        do {
            std::vector<PartPlacement> placements;
            std::string trace = "parts at";
            for (size_t i : order) {
                placements.push_back(set[i]);
                trace += " " + Hex(set[i].address, 5) + "+" + Hex(set[i].length, 5);
            }
            SCOPED_TRACE(trace);
            E2eRun run = StreamsAtPartStarts(placements);
            run.timeLimitSeconds = 30;
            RunE2eCase(run);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

const E2eCase SearchCases[] = {
    {"StreamsAndRecords", StreamsAndRecords},
    {"RecordsWithFlushByte", RecordsWithFlushByte},
    {"RandomParts", [] { return NothingIn(0xFF, [](uint32_t seed) { return RandomData(0x10000, seed); }); }},
    {"CodeParts", [] { return NothingIn(0xFF, [](uint32_t seed) { return CodeLikeData(0x10000, seed); }); }},
    {"TextParts", [] { return NothingIn(0xFF, [](uint32_t seed) { return TextLikeData(0x10000, seed); }); }},
    {"FilledParts", [] { return NothingIn(0xFF, nullptr); }},
    {"ZeroParts", [] { return NothingIn(0x00, nullptr); }},
    // A single image that holds the same streams is not searched.
    {"SingleImageNotSearched", [] { return ImageCase().Put(0xE0044, Lh5EncodeLikeLha(CodeLikeData(0x2000, 1))).NotABios(); }},
};

E2E_CASE_TABLE(Cases, Lh5Search, ListsAndWrites, ::testing::ValuesIn(SearchCases));

}  // namespace
