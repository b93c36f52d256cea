// The cheap tests behind the reason given for a dump that is not
// recognised. None of them walks a structure; each reads the bytes once.
#include "batch/probe.h"

#include <cmath>
#include <cstdio>

namespace batch {

namespace {

// Windows of the entropy test: 4 KiB, small enough to show where packed
// data lies, large enough for the count of 256 byte values to mean
// something. Packed data (lh5, LZSS, LZARI) runs at 7.5 bits per byte or
// more; x86 code stays below 7 and text below 5, so 7.3 sets them apart.
constexpr size_t EntropyWindow = 4096;
constexpr double PackedEntropy = 7.3;
// Near the top: the last 64 KiB, the segment where a BIOS keeps its texts.
constexpr size_t TopSegment = 0x10000;
constexpr size_t LongestCopyright = 80;
// The text kept before the marker: the name or part number a BIOS puts in
// front of its copyright, without pushing the marker out of the 80.
constexpr size_t TextBeforeMarker = 30;

uint32_t AddressOf(size_t offset, size_t size) { return uint32_t(LargestDump - size + offset); }

std::string Hex5(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%05X", value);
    return text;
}

bool IsBlank(std::string_view bytes)
{
    for (char c : bytes)
        if (uint8_t(c) != 0xFF && uint8_t(c) != 0x00) return false;
    return true;
}

// A text file: printable ASCII, tabs and line ends only, or UTF-8 beyond
// ASCII; no ROM image is that, it holds code and zero bytes.
bool IsText(std::string_view bytes)
{
    for (char c : bytes) {
        const uint8_t byte = uint8_t(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return false;
        if (byte == 0x7F || byte == 0xFF || byte == 0xFE) return false;
    }
    return true;
}

uint8_t At(std::string_view bytes, size_t at) { return at < bytes.size() ? uint8_t(bytes[at]) : 0; }

// The option ROMs that lie one behind the other from the file's start: 55h
// AAh and a size byte in 512-byte units. A block whose PCI data structure
// (pointed to at 18h, "PCIR") gives base class 03h is a video ROM.
std::vector<OptionRomBlock> LeadingOptionRoms(std::string_view bytes, size_t& end)
{
    std::vector<OptionRomBlock> blocks;
    size_t at = 0;
    while (at + 3 <= bytes.size() && At(bytes, at) == 0x55 && At(bytes, at + 1) == 0xAA && At(bytes, at + 2) != 0) {
        OptionRomBlock block;
        block.address = AddressOf(at, bytes.size());
        block.length = uint32_t(At(bytes, at + 2)) * 512;
        const size_t pci = at + (size_t(At(bytes, at + 0x18)) | size_t(At(bytes, at + 0x19)) << 8);
        block.video = pci + 0x10 <= at + block.length && bytes.substr(pci, 4) == "PCIR" && At(bytes, pci + 0x0F) == 0x03;
        blocks.push_back(block);
        at += block.length;
    }
    end = at;
    return blocks;
}

// The regions of windows at PackedEntropy or above, neighbours joined.
std::vector<Region> PackedRegions(std::string_view bytes, double& largest)
{
    std::vector<Region> regions;
    largest = 0;
    const size_t window = bytes.size() < EntropyWindow ? bytes.size() : EntropyWindow;
    for (size_t at = 0; window > 0 && at + window <= bytes.size(); at += window) {
        const double entropy = Entropy(bytes.substr(at, window));
        if (entropy > largest) largest = entropy;
        if (entropy < PackedEntropy) continue;
        const uint32_t start = AddressOf(at, bytes.size());
        if (!regions.empty() && regions.back().end == start) {
            regions.back().end = start + uint32_t(window);
            if (entropy > regions.back().entropy) regions.back().entropy = entropy;
        } else {
            regions.push_back({start, start + uint32_t(window), entropy});
        }
    }
    return regions;
}

// A reset vector: a jump (far EAh, near E9h, short EBh) at 16 bytes before
// the end, where the processor starts at FFFF0h.
bool HasResetVector(std::string_view bytes)
{
    if (bytes.size() < 16) return false;
    const uint8_t op = At(bytes, bytes.size() - 16);
    return op == 0xEA || op == 0xE9 || op == 0xEB;
}

// The printable bytes that run through `text`: how many lie in runs of at
// least 8, the measure of readable text that an interleaved half lacks and
// its pair shows.
size_t TextBytes(std::string_view bytes)
{
    size_t total = 0, run = 0;
    for (char c : bytes) {
        if (uint8_t(c) >= 0x20 && uint8_t(c) < 0x7F) {
            ++run;
            continue;
        }
        if (run >= 8) total += run;
        run = 0;
    }
    return run >= 8 ? total + run : total;
}

std::string Interleaved(std::string_view even, std::string_view odd)
{
    std::string joined(even.size() * 2, '\0');
    for (size_t i = 0; i < even.size(); ++i) {
        joined[2 * i] = even[i];
        joined[2 * i + 1] = odd[i];
    }
    return joined;
}

// The start-up jump as BIOSes write it: JMP FAR to segment F000h at FFFF0h
// and the BIOS date (nn/nn/nn) behind it at FFFF5h. Both halves of a pair
// hold only every other byte of it.
bool HasStartUpJumpAndDate(std::string_view bytes)
{
    if (bytes.size() < 16) return false;
    const size_t at = bytes.size() - 16;
    if (At(bytes, at) != 0xEA || At(bytes, at + 3) != 0x00 || At(bytes, at + 4) != 0xF0) return false;
    for (size_t i = 0; i < 8; ++i) {
        const uint8_t c = At(bytes, at + 5 + i);
        if (i == 2 || i == 5 ? c != '/' : (c < '0' || c > '9')) return false;
    }
    return true;
}

// True when the pair, `even` giving the even bytes, shows plainly what
// neither half shows: the start-up jump with the BIOS date, or readable
// text of 64 bytes or more and four times what the two halves hold.
bool MakesPair(std::string_view even, std::string_view odd)
{
    const std::string joined = Interleaved(even, odd);
    if (HasStartUpJumpAndDate(joined)) return true;
    const size_t alone = TextBytes(even) + TextBytes(odd);
    const size_t together = TextBytes(joined);
    return together >= 64 && together >= 4 * alone;
}

char Filtered(char c)
{
    const uint8_t byte = uint8_t(c);
    return byte < 0x20 || byte >= 0x7F ? '?' : c;
}

std::string Joined(const std::vector<std::string>& pieces, const char* separator)
{
    std::string text;
    for (const std::string& piece : pieces) text += (text.empty() ? "" : separator) + piece;
    return text;
}

}  // namespace

double Entropy(std::string_view bytes)
{
    if (bytes.empty()) return 0;
    size_t counts[256] = {};
    for (char c : bytes) ++counts[uint8_t(c)];
    double entropy = 0;
    for (size_t count : counts) {
        if (count == 0) continue;
        const double p = double(count) / double(bytes.size());
        entropy -= p * std::log2(p);
    }
    return entropy;
}

std::string CopyrightText(std::string_view bytes)
{
    const size_t from = bytes.size() > TopSegment ? bytes.size() - TopSegment : 0;
    static constexpr std::string_view Markers[] = {"copyright", "copr.", "(c)"};
    size_t found = std::string_view::npos;
    for (size_t at = from; at < bytes.size() && found == std::string_view::npos; ++at)
        for (std::string_view marker : Markers) {
            if (at + marker.size() > bytes.size()) continue;
            bool same = true;
            for (size_t i = 0; i < marker.size() && same; ++i) {
                char c = bytes[at + i];
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
                same = c == marker[i];
            }
            if (same) {
                found = at;
                break;
            }
        }
    if (found == std::string_view::npos) return "";
    // The text that holds the marker, up to the bytes that end a text
    // (00h, FFh, a line end) on either side, cut to the longest the report
    // keeps; other bytes in it are filtered as every image text is.
    auto inText = [&](size_t at) {
        const uint8_t c = uint8_t(bytes[at]);
        return c != 0x00 && c != 0xFF && c != '\r' && c != '\n';
    };
    size_t start = found;
    while (start > 0 && inText(start - 1) && found - (start - 1) <= TextBeforeMarker) --start;
    size_t end = found;
    while (end < bytes.size() && inText(end) && end - start < LongestCopyright) ++end;
    std::string text;
    for (size_t i = start; i < end; ++i) text += Filtered(bytes[i]);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    return text;
}

Probe ProbeDump(std::string_view bytes, const std::vector<Sibling>& siblings)
{
    Probe probe;
    if (bytes.empty()) {
        probe.kind = "empty";
        probe.text = "empty file";
        return probe;
    }
    if (IsText(bytes)) {
        probe.kind = "text";
        probe.text = "a text file, no ROM image";
        return probe;
    }
    if (bytes.size() > LargestDump) {
        probe.kind = "too-large";
        probe.text = "larger than the 1 MiB address space";
        return probe;
    }
    if (bytes.size() < SmallestDump) {
        probe.kind = "too-small";
        probe.text = "too small for a ROM (" + std::to_string(bytes.size()) + " bytes)";
        return probe;
    }
    probe.copyright = CopyrightText(bytes);
    probe.resetVector = HasResetVector(bytes);
    probe.packedRegions = PackedRegions(bytes, probe.largestEntropy);
    const std::string vendor = probe.copyright.empty() ? "" : "; \"" + probe.copyright + "\"";

    for (const Sibling& sibling : siblings) {
        if (sibling.bytes.size() != bytes.size()) continue;
        for (bool even : {true, false}) {
            if (!(even ? MakesPair(bytes, sibling.bytes) : MakesPair(sibling.bytes, bytes))) continue;
            probe.kind = "interleaved-half";
            probe.sibling = sibling.name;
            probe.evenBytes = even;
            const std::string joined = even ? Interleaved(bytes, sibling.bytes) : Interleaved(sibling.bytes, bytes);
            probe.copyright = CopyrightText(joined);
            probe.text = std::string("one half of an interleaved pair (the ") + (even ? "even" : "odd") +
                         " bytes) with " + sibling.name +
                         (probe.copyright.empty() ? "" : "; \"" + probe.copyright + "\"");
            return probe;
        }
    }

    size_t romsEnd = 0;
    probe.optionRoms = LeadingOptionRoms(bytes, romsEnd);
    if (!probe.optionRoms.empty() && romsEnd <= bytes.size() && IsBlank(bytes.substr(romsEnd))) {
        bool video = false;
        std::vector<std::string> blocks;
        for (const OptionRomBlock& block : probe.optionRoms) {
            video = video || block.video;
            blocks.push_back(Hex5(block.address) + "h, " + std::to_string(block.length) + " bytes" +
                             (block.video ? ", video" : ""));
        }
        probe.kind = video ? "video-rom" : "option-rom";
        probe.text = std::string(video ? "video ROM" : "option ROM") + " only (55AAh header at " + Joined(blocks, "; ") +
                     ")" + vendor;
        return probe;
    }
    if (!probe.packedRegions.empty()) {
        std::vector<std::string> regions;
        for (const Region& region : probe.packedRegions)
            regions.push_back(Hex5(region.start) + "h-" + Hex5(region.end - 1) + "h");
        probe.kind = "packed-unknown";
        probe.text = "packed data of an unknown kind (high entropy at " + Joined(regions, ", ") + ")" + vendor;
        return probe;
    }
    char entropy[32];
    std::snprintf(entropy, sizeof entropy, "%.1f", probe.largestEntropy);
    if (probe.resetVector) {
        probe.kind = "plain-code";
        probe.text = std::string("plain code with nothing packed (entropy at most ") + entropy +
                     " bits per byte, a reset vector at FFFF0h)" + vendor;
        return probe;
    }
    probe.kind = "no-structure";
    probe.text = std::string("no known structure (entropy at most ") + entropy +
                 " bits per byte, no reset vector)" + vendor;
    return probe;
}

}  // namespace batch
