// make_samples <output-dir>: writes the sample ROM images into a directory
// (created when missing), one file per entry of the table below.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "samples.h"
#include "samples_more.h"

namespace {

// Runs a fixed table of builders in order and writes the bytes each one returns to its own file in
// the output directory. The first file that cannot be written ends the run with status 1, and
// those written before it stay. A wrong argument count gives status 2.
struct Sample {
    const char* fileName;
    SampleBytes (*build)();
    const char* description;
};

// BuildFlashBioPart also passes "flash.BI1" as its next part's name, so that row cannot be renamed
// alone.
const Sample Samples[] = {
    {"chain.rom", BuildChainSample,
     "linked module chain, MIX.dec, boot block and recovery module"},
    {"scan.rom", BuildScanSample, "signature scan: option ROMs and compressed records"},
    {"segtable.rom", BuildSegmentTableSample, "segment table, MIX.dec, F000:1000 record"},
    {"ibm.rom", BuildIbmRomSample, "IBM ROM entry tables in three blocks"},
    {"swapped.rom", BuildSwappedFlashSample, "half-swapped 128 KiB image, flash module table"},
    {"members.rom", BuildMemberSample, "LHA archive members, compressed and stored, FFh fill"},
    {"flash.bin", BuildFlashBootPart, "flash image, boot block part (start here)"},
    {"flash.BIO", BuildFlashBioPart, "flash image, first BIOS part"},
    {"flash.BI1", BuildFlashBi1Part, "flash image, second BIOS part"},
};

bool WriteSample(const std::filesystem::path& path, const SampleBytes& bytes)
{
    // Binary mode keeps Windows from writing a 0Ah byte as 0Dh 0Ah.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open leaves the stream failed and write then does nothing, so this test reports
    // that too.
    return bool(file);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples <output-dir>\n");
        return 2;
    }
    std::filesystem::path directory = argv[1];
    std::error_code error;
    // The return value is false for an existing directory as well, so the error code decides.
    std::filesystem::create_directories(directory, error);
    if (error) {
        std::fprintf(stderr, "make_samples: cannot create %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    for (const Sample& sample : Samples) {
        std::filesystem::path path = directory / sample.fileName;
        if (!WriteSample(path, sample.build())) {
            std::fprintf(stderr, "make_samples: cannot write %s\n", path.string().c_str());
            return 1;
        }
        std::printf("%s  (%s)\n", path.string().c_str(), sample.description);
    }
    return 0;
}
