// End-to-end runs of the search for lh5 modules that no table lists, in
// flash images loaded from part files: headerless streams in the parts'
// data (at the data's start, behind a notice, back to back with pad bytes,
// with other data between) and records at any byte address, listed in
// address order; and images where nothing may be found.
#include <algorithm>

#include "support/e2e_harness.h"

using namespace e2e;

namespace {

// The data of one part and the listing lines its modules give.
struct PartData {
    uint32_t base;
    Bytes bytes;
    std::map<uint32_t, std::string> lines;   // by address
    std::map<std::string, Bytes> files;

    PartData(uint32_t at, uint8_t fill) : base(at), bytes(0x10000, fill) {}

    void Put(uint32_t offset, const Bytes& data)
    {
        std::copy(data.begin(), data.end(), bytes.begin() + offset);
    }
    void Expect(uint32_t offset, uint32_t shown, const Bytes& module)
    {
        const uint32_t address = base + offset;
        lines[address] = ":" + Hex(address, 8) + "  " + Hex(shown, 5) + UnknownColumns + "-> " +
                         Hex(uint32_t(module.size()), 8) + "  " + PositionName(address) + "\r\n";
        files[PositionName(address)] = module;
    }
    // A headerless stream of `module` at `offset`; gives the offset behind it.
    uint32_t Stream(uint32_t offset, const Bytes& module)
    {
        const Bytes stream = Lh5EncodeLikeLha(module);
        Put(offset, stream);
        Expect(offset, uint32_t(stream.size()), module);
        return offset + uint32_t(stream.size());
    }
    // A record of `module` at `offset`, its packed size counting the header
    // or not.
    void Record(uint32_t offset, const Bytes& module, bool countsHeader)
    {
        const Bytes stream = Lh5EncodeLikeLha(module);
        Bytes record;
        AppendU32(record, uint32_t(stream.size() + (countsHeader ? 8 : 0)));
        AppendU32(record, uint32_t(module.size()));
        record.insert(record.end(), stream.begin(), stream.end());
        Put(offset, record);
        Expect(offset, U32At(record, 0), module);
    }
};

// Two parts: p1.bin for F0000h-FFFFFh, naming p2.bin for E0000h-EFFFFh.
E2eRun FlashSet(const PartData& high, const PartData& low, const std::string& listing, int exitCode)
{
    FlashPart first;
    first.chainSize = 0x20000;
    first.partOffset = 0x10000;
    first.lastPartFlag = 0x00;
    first.nextName = "p2.bin";
    first.data = high.bytes;
    FlashPart second;
    second.chainSize = 0x20000;
    second.partOffset = 0;
    second.lastPartFlag = 0xFF;
    second.data = low.bytes;
    E2eRun run;
    run.inputs = {{"p1.bin", FlashPartFile(first)}, {"p2.bin", FlashPartFile(second)}};
    run.arguments = {"p1.bin", "out"};
    run.stdinFromDevNull = true;
    run.out = BannerLines() + "p1.bin " + Prompt(0xF0000) + "p2.bin " + Prompt(0xE0000) + listing;
    run.exitCode = exitCode;
    return run;
}

// Streams at a part's data start and behind a 44h-byte notice, back to back
// with pad bytes, with other data between; records at odd addresses, with
// the bare stream length and with the header counted. All are listed in
// address order across both parts.
E2eRun StreamsAndRecords()
{
    PartData high(0xF0000, 0xFF), low(0xE0000, 0xFF);
    high.Put(0, BytesOf(std::string("(C) Copyright 1996 The Builders of This Image. All rights reserved.").substr(0, 0x44)));
    uint32_t at = high.Stream(0x44, CodeLikeData(0x2000, 1));
    at = high.Stream((at + 3) / 4 * 4 + 4, TextLikeData(0x1800, 2));
    high.Record(0x8001, CodeLikeData(0x3000, 3), false);

    at = low.Stream(0, CodeLikeData(0x9000, 4));   // two blocks
    low.Put((at + 3) / 4 * 4, RandomData(0x100, 5));
    low.Stream((at + 3) / 4 * 4 + 0x100, TextLikeData(0x400, 6));
    low.Record(0xC003, TextLikeData(0x2400, 7), true);

    std::string listing = TableHeaderEn;
    for (const PartData* part : {&low, &high})
        for (const auto& [address, line] : part->lines) listing += line;
    E2eRun run = FlashSet(high, low, listing, 0);
    run.files = low.files;
    run.files.insert(high.files.begin(), high.files.end());
    return run;
}

// Parts of random bytes, FFh, zeros or code-like bytes hold nothing to find.
E2eRun NothingIn(uint8_t fill, std::function<Bytes(uint32_t)> data)
{
    PartData high(0xF0000, fill), low(0xE0000, fill);
    if (data) {
        high.Put(0, data(1));
        low.Put(0, data(2));
    }
    return FlashSet(high, low, NotABiosEn, 1);
}

// A single image that holds the same streams is not searched.
E2eRun SingleImageNotSearched()
{
    ImageBuilder image(0x20000);
    image.Put(0xE0044, Lh5EncodeLikeLha(CodeLikeData(0x2000, 1)));
    return PlainImageRun(image.bytes, NotABiosEn, 1);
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

E2E_CASE_TABLE(Cases, Lh5Search, ListsAndWrites, ::testing::Values(
        E2eCase{"StreamsAndRecords", StreamsAndRecords},
        E2eCase{"RandomParts", [] { return NothingIn(0xFF, [](uint32_t seed) { return RandomData(0x10000, seed); }); }},
        E2eCase{"CodeParts", [] { return NothingIn(0xFF, [](uint32_t seed) { return CodeLikeData(0x10000, seed); }); }},
        E2eCase{"TextParts", [] { return NothingIn(0xFF, [](uint32_t seed) { return TextLikeData(0x10000, seed); }); }},
        E2eCase{"FilledParts", [] { return NothingIn(0xFF, nullptr); }},
        E2eCase{"ZeroParts", [] { return NothingIn(0x00, nullptr); }},
        E2eCase{"SingleImageNotSearched", SingleImageNotSearched}));

}  // namespace
