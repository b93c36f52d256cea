// ExtractModule: the end of the listing line, the
// module file and the ExtractionBuffer, for records in memory and in the
// image. The calls run directly with the work areas set up by the test;
// standard output is captured at its file descriptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/image.h"
#include "layouts/compressed_record.h"
#include "lzh/lzh.h"
#include "messages/messages.h"
#include "output/listing.h"
#include "output/module_file.h"
#include "output/target_directory.h"
#include "output/written_names.h"
#include "runtime/runtime.h"
#include "support/image_builder.h"
#include "support/lh5_encoder.h"
#include "support/run_program.h"
#include "support/same_bytes.h"

namespace {

constexpr uint8_t Earlier = 0x5A;   // what the ExtractionBuffer held before the call
constexpr char Name[] = "F0000000.dec";

class Extraction : public ::testing::Test {
protected:
    void SetUp() override
    {
        buffer_.assign(WorkBufferSize, Earlier);
        savedBuffer_ = ExtractionBuffer;
        ExtractionBuffer = buffer_.data();
        TargetDirectory = TextOf(dir_.path() + "/");
        OpenTargetDirectory(TextView(TargetDirectory));
        const char* lang = getenv("LANG");
        hadLang_ = lang != nullptr;
        if (lang) savedLang_ = lang;
        SelectLanguage("en_US");
    }
    void TearDown() override
    {
        ExtractionBuffer = savedBuffer_;
        memset(RomImage, 0, sizeof RomImage);
        if (hadLang_) setenv("LANG", savedLang_.c_str(), 1); else unsetenv("LANG");
        LoadMessages();
    }
    static void SelectLanguage(const char* lang)
    {
        setenv("LANG", lang, 1);
        LoadMessages();
    }
    // Runs `call` as the first module of a run and gives what it printed.
    template <typename Call>
    static std::string Printed(Call call)
    {
        ForgetWrittenNames();
        ::testing::internal::CaptureStdout();
        call();
        return ::testing::internal::GetCapturedStdout();
    }
    std::string FilePath() const { return dir_ / Name; }

    TempDir dir_;
    std::vector<uint8_t> buffer_;
    uint8_t* savedBuffer_ = nullptr;
    bool hadLang_ = false;
    std::string savedLang_;
};

// Extracts the record as the first module of a run would be, named
// F0000000.dec.
void Extract(ByteSpan record)
{
    ExtractModule(AddressFileName(0xF0000000, false, ".dec", 0xF0000), record);
}

Bytes Record(int32_t packed, int32_t unpacked, const Bytes& stream)
{
    Bytes record;
    AppendU32(record, uint32_t(packed));
    AppendU32(record, uint32_t(unpacked));
    record.insert(record.end(), stream.begin(), stream.end());
    return record;
}

// A stream whose first block head fails (an over-full pre-tree).
Bytes BrokenStream()
{
    Lh5BitWriter w;
    w.Put(100, 16);
    w.Put(3, 5);
    for (int i = 0; i < 3; ++i) w.Put(1, 3);
    w.Put(0, 2);
    return w.Bytes();
}

}  // namespace

TEST_F(Extraction, WritesTheModuleAndPrintsItsSizeAndName)
{
    struct Case { const char* name; Bytes data; bool sizeCountsHeader; };
    const Case cases[] = {
        {"packed size with header", CodeLikeData(0x1F000, 1), true},
        {"bare stream length", TextLikeData(0x1F000, 2), false},
        {"one chunk and a byte", RandomData(8193, 3), false},
        {"whole buffer", CodeLikeData(WorkBufferSize, 4), true},
    };
    for (const Case& c : cases) {
        buffer_.assign(WorkBufferSize, Earlier);
        WriteFileBytes(FilePath(), BytesOf("an older file of that name"));
        const Bytes record = MakeCompressedRecord(c.data, c.sizeCountsHeader);
        const std::string printed =
            Printed([&] { Extract(ByteSpan{record.data(), uint32_t(record.size())}); });
        EXPECT_EQ(printed, std::string(TextView(HexStr(uint32_t(c.data.size()), 8))) + "  " + Name) << c.name;
        EXPECT_TRUE(SameBytes(ReadFileBytes(FilePath()), c.data)) << c.name;
        EXPECT_TRUE(std::equal(c.data.begin(), c.data.end(), buffer_.begin())) << c.name;
        EXPECT_TRUE(std::all_of(buffer_.begin() + long(c.data.size()), buffer_.end(),
                                [](uint8_t b) { return b == Earlier; })) << c.name;
    }
}

TEST_F(Extraction, UnpackedSizeZeroGivesAnEmptyFile)
{
    const Bytes record = Record(8, 0, {});
    EXPECT_EQ(Printed([&] { Extract(ByteSpan{record.data(), uint32_t(record.size())}); }),
              std::string("00000000  ") + Name);
    ASSERT_TRUE(FileExists(FilePath()));
    EXPECT_TRUE(ReadFileBytes(FilePath()).empty());
    EXPECT_EQ(buffer_[0], Earlier);
}

TEST_F(Extraction, RefusedOrFailedRecordsPrintTheErrorAndWriteNoFile)
{
    struct Case { const char* name; Bytes record; size_t filled; };
    const Bytes broken = BrokenStream();
    const Bytes good = Lh5Encode(TextLikeData(100, 5));
    const Case cases[] = {
        // The failed head leaves the CCh fill in the first UnpackedSize bytes.
        {"first head fails", Record(int32_t(broken.size()) + 8, 0x3000, broken), 0x3000},
        // Sizes the ExtractionBuffer cannot hold are refused without any fill.
        {"unpacked size above the buffer", Record(int32_t(good.size()) + 8, WorkBufferSize + 1, good), 0},
        {"negative unpacked size", Record(int32_t(good.size()) + 8, -1, good), 0},
        {"most negative unpacked size", Record(int32_t(good.size()) + 8, INT32_MIN, good), 0},
    };
    for (const char* lang : {"en_US", "de_DE"}) {
        SelectLanguage(lang);
        for (const Case& c : cases) {
            buffer_.assign(WorkBufferSize, Earlier);
            std::remove(FilePath().c_str());
            const std::string printed =
                Printed([&] { Extract(ByteSpan{c.record.data(), uint32_t(c.record.size())}); });
            EXPECT_EQ(printed, std::string(lang)[0] == 'd' ? "Fehler beim Entpacken!"
                                                           : "Error during decompression!")
                << c.name;
            EXPECT_FALSE(FileExists(FilePath())) << c.name;
            Bytes expected(WorkBufferSize, Earlier);
            memset(expected.data(), 0xCC, c.filled);
            EXPECT_TRUE(SameBytes(buffer_, expected)) << c.name;
        }
    }
}

TEST_F(Extraction, HeaderBytesOutsideTheMemoryReadAsZero)
{
    // Only five bytes are held: packed size 16, and the first byte of the
    // unpacked size (5); nothing of the stream, so five zero bytes.
    const Bytes record = Record(16, 0x7F000005, RandomData(16, 6));
    EXPECT_EQ(Printed([&] { Extract(ByteSpan{record.data(), 5}); }), std::string("00000005  ") + Name);
    EXPECT_TRUE(SameBytes(ReadFileBytes(FilePath()), Bytes(5, 0)));
}

TEST_F(Extraction, ImageRecordsAreReadInPlaceUpToTheImageEnd)
{
    const Bytes data = CodeLikeData(3000, 7);
    const Bytes stream = Lh5Encode(data);
    struct Case { const char* name; int64_t address; int32_t packed; Bytes stream; Bytes expected; };
    // Cut well after the block head, inside the codes.
    const Bytes cut(stream.begin(), stream.begin() + long(stream.size() / 2));
    const Case cases[] = {
        // A packed size far past the image end: the stream ends at FFFFFh.
        {"stream up to the image end", ImageSize - 8 - int64_t(stream.size()), INT32_MAX, stream, data},
        // The stream is cut by the image end; what follows reads as zero.
        {"stream cut by the image end", ImageSize - 8 - int64_t(cut.size()), INT32_MAX, cut, {}},
        // The stream would start at 100000h: nothing can be fetched.
        {"stream outside the image", ImageSize - 8, 1000, {}, Bytes(3000, 0)},
    };
    for (const Case& c : cases) {
        memset(RomImage, 0xEE, sizeof RomImage);
        Bytes record = Record(c.packed, int32_t(data.size()), c.stream);
        memcpy(RomImage + c.address, record.data(), record.size());
        Bytes expected = c.expected;
        if (expected.empty()) {
            // Decoding the cut stream followed by zeros.
            Bytes padded = c.stream;
            padded.resize(stream.size() + 64, 0);
            expected.assign(data.size(), 0);
            ASSERT_TRUE(LzhDecode(padded.data(), int32_t(padded.size()), uint32_t(padded.size()),
                                  expected.data(), int32_t(data.size())));
        }
        std::remove(FilePath().c_str());
        const std::string printed = Printed([&] { Extract(SpanOfImage(c.address, ToImageEnd)); });
        EXPECT_EQ(printed, std::string("00000BB8  ") + Name) << c.name;
        EXPECT_TRUE(SameBytes(ReadFileBytes(FilePath()), expected)) << c.name;
    }
    // Header fields outside the image read as zero: an unpacked size of 0.
    EXPECT_EQ(Printed([&] { Extract(SpanOfImage(ImageSize - 4, ToImageEnd)); }), std::string("00000000  ") + Name);
    EXPECT_EQ(Printed([&] { Extract(SpanOfImage(-100, ToImageEnd)); }), std::string("00000000  ") + Name);
}
