#include "package/preview_picture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

using quorvane::Bytes;
using quorvane::JpegSettings;
using quorvane::RgbImage;
using namespace testing_support;

std::uint32_t Get32(const Bytes& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

std::uint16_t Get16(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }

void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = std::uint8_t(v >> (8 * i));
}

void Put16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

std::uint16_t GetBe16(const Bytes& b, std::size_t at) { return std::uint16_t((b[at] << 8) | b[at + 1]); }

RgbImage MakeImage(int width, int height, const std::function<std::array<std::uint8_t, 3>(int, int)>& colour)
{
    RgbImage image{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto c = colour(x, y);
            image.pixels.insert(image.pixels.end(), c.begin(), c.end());
        }
    return image;
}

// Pseudo-random pixels: no flat areas, so the JPEG is large and every row differs.
RgbImage NoiseImage(int width, int height)
{
    std::uint32_t state = 12345;
    return MakeImage(width, height, [&](int, int) {
        std::array<std::uint8_t, 3> c{};
        for (auto& v : c) {
            state = state * 1103515245u + 12345u;
            v = std::uint8_t(state >> 16);
        }
        return c;
    });
}

// Red, green / blue, white quadrants of 16 x 16.
RgbImage QuadrantImage()
{
    return MakeImage(32, 32, [](int x, int y) -> std::array<std::uint8_t, 3> {
        if (y < 16)
            return x < 16 ? std::array<std::uint8_t, 3>{255, 0, 0} : std::array<std::uint8_t, 3>{0, 255, 0};
        return x < 16 ? std::array<std::uint8_t, 3>{0, 0, 255} : std::array<std::uint8_t, 3>{255, 255, 255};
    });
}

// The same picture stored top row first: negative height, rows reversed.
Bytes TopDown(const Bytes& bottomUp)
{
    Bytes b = bottomUp;
    const auto width = static_cast<std::int32_t>(Get32(b, 18));
    const auto height = static_cast<std::int32_t>(Get32(b, 22));
    const std::size_t rowLength = (std::size_t(width) * 3 + 3) / 4 * 4;
    const std::size_t offset = Get32(b, 10);
    for (std::int32_t y = 0; y < height; ++y)
        std::copy_n(bottomUp.begin() + std::ptrdiff_t(offset + (height - 1 - y) * rowLength), rowLength,
                    b.begin() + std::ptrdiff_t(offset + y * rowLength));
    Put32(b, 22, std::uint32_t(-height));
    return b;
}

std::string AsString(const Bytes& b) { return {b.begin(), b.end()}; }

// ---------------------------------------------------------------- capture bitmap

TEST(CaptureBitmap, HeaderFieldsForPreviewSizes)
{
    struct Case {
        int width, height;
        std::uint32_t rowLength, fileSize;
    };
    for (const Case& c : {Case{425, 758, 1276, 967262}, Case{69, 25, 208, 5254}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const RgbImage image = MakeImage(c.width, c.height, [](int, int) { return std::array<std::uint8_t, 3>{255, 255, 255}; });
        const Bytes b = quorvane::MakeCaptureBitmap(image);
        ASSERT_EQ(b.size(), c.fileSize);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(Get32(b, 2), c.fileSize);
        EXPECT_EQ(Get16(b, 6), 0);
        EXPECT_EQ(Get16(b, 8), 0);
        EXPECT_EQ(Get32(b, 10), 54u);
        EXPECT_EQ(Get32(b, 14), 40u);
        EXPECT_EQ(Get32(b, 18), std::uint32_t(c.width));
        EXPECT_EQ(Get32(b, 22), std::uint32_t(c.height));
        EXPECT_EQ(Get16(b, 26), 1);
        EXPECT_EQ(Get16(b, 28), 24);
        EXPECT_EQ(Get32(b, 30), 0u);
        EXPECT_EQ(Get32(b, 34), c.rowLength * std::uint32_t(c.height));
        for (std::size_t at : {38, 42, 46, 50})
            EXPECT_EQ(Get32(b, at), 0u) << "offset " << at;
        // White pixels everywhere: every filler byte must still be 0.
        for (int y = 0; y < c.height; ++y) {
            const std::size_t row = 54 + std::size_t(y) * c.rowLength;
            for (std::size_t i = std::size_t(c.width) * 3; i < c.rowLength; ++i)
                ASSERT_EQ(b[row + i], 0) << "row " << y;
            ASSERT_EQ(b[row + std::size_t(c.width) * 3 - 1], 255) << "row " << y;
        }
    }
}

TEST(CaptureBitmap, RowsBottomUpInBlueGreenRedWithZeroFiller)
{
    RgbImage image{3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}};
    const Bytes b = quorvane::MakeCaptureBitmap(image);
    ASSERT_EQ(b.size(), 54u + 2 * 12);
    const Bytes rows(b.begin() + 54, b.end());
    const Bytes expected{12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0, //
                         3,  2,  1,  6,  5,  4,  9,  8,  7,  0, 0, 0};
    EXPECT_EQ(rows, expected);
}

TEST(CaptureBitmap, EmptyForEmptyOrInconsistentImage)
{
    const RgbImage cases[] = {
        {0, 0, {}},
        {0, 5, {}},
        {3, 2, Bytes(17)},
        {3, 2, Bytes(19)},
        {-3, -2, Bytes(18)},
        {INT_MAX, INT_MAX, Bytes(3)},
    };
    for (const RgbImage& image : cases) {
        SCOPED_TRACE(std::to_string(image.width) + "x" + std::to_string(image.height) + " with " +
                     std::to_string(image.pixels.size()) + " bytes");
        EXPECT_TRUE(quorvane::MakeCaptureBitmap(image).empty());
    }
}

// ---------------------------------------------------------------- reading bitmaps

TEST(ReadBitmap, ReadsEveryLayoutBackToTheSameImage)
{
    // 5 pixels across: 15 bytes of pixels and one filler byte per row.
    const RgbImage image = MakeImage(5, 3, [](int x, int y) {
        return std::array<std::uint8_t, 3>{std::uint8_t(10 * x + y), std::uint8_t(100 + y), std::uint8_t(200 + x)};
    });
    const Bytes file = quorvane::MakeCaptureBitmap(image);
    ASSERT_FALSE(file.empty());

    auto withGap = [&](std::size_t gap, std::uint32_t headerSize) {
        Bytes b = file;
        b.insert(b.begin() + 54, gap, 0xEE);
        Put32(b, 2, std::uint32_t(b.size()));
        Put32(b, 10, std::uint32_t(54 + gap));
        Put32(b, 14, headerSize);
        return b;
    };
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"bottom row first", file},
        {"top row first", TopDown(file)},
        {"rows after a gap", withGap(6, 40)},
        {"longer information header", withGap(68, 108)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = quorvane::ReadBitmap(c.bytes);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->width, 5);
        EXPECT_EQ(read->height, 3);
        EXPECT_EQ(read->pixels, image.pixels);
    }
}

TEST(ReadBitmap, RefusesAnythingButComplete24BitUncompressedRows)
{
    // 3 x 2 at 24 bits: rows of 12 bytes, 78 bytes in all. The same rows would
    // also be enough for 32, 16 or 8 bits, so those are refused for depth alone.
    const Bytes good = quorvane::MakeCaptureBitmap(RgbImage{3, 2, Bytes(18, 7)});
    ASSERT_EQ(good.size(), 78u);
    ASSERT_TRUE(quorvane::ReadBitmap(good).has_value());

    const struct {
        const char* name;
        void (*change)(Bytes&);
    } cases[] = {
        {"empty", [](Bytes& b) { b.clear(); }},
        {"shorter than the headers", [](Bytes& b) { b.resize(53); }},
        {"wrong signature", [](Bytes& b) { b[1] = 'A'; }},
        {"32 bits", [](Bytes& b) { Put16(b, 28, 32); }},
        {"16 bits", [](Bytes& b) { Put16(b, 28, 16); }},
        {"8 bits", [](Bytes& b) { Put16(b, 28, 8); }},
        {"run-length compressed", [](Bytes& b) { Put32(b, 30, 1); }},
        {"bit fields", [](Bytes& b) { Put32(b, 30, 3); }},
        {"zero height", [](Bytes& b) { Put32(b, 22, 0); }},
        {"zero width", [](Bytes& b) { Put32(b, 18, 0); }},
        {"negative width", [](Bytes& b) { Put32(b, 18, std::uint32_t(-3)); }},
        {"core header of 12 bytes", [](Bytes& b) { Put32(b, 14, 12); }},
        {"header of 39 bytes", [](Bytes& b) { Put32(b, 14, 39); }},
        {"last row one byte short", [](Bytes& b) { b.pop_back(); }},
        {"pixel offset past the end", [](Bytes& b) { Put32(b, 10, 79); }},
        {"pixel offset at 4 GiB", [](Bytes& b) { Put32(b, 10, 0xFFFFFFFF); }},
        {"pixel offset inside the headers", [](Bytes& b) { Put32(b, 10, 50); }},
        {"largest width and height", [](Bytes& b) { Put32(b, 18, 0x7FFFFFFF); Put32(b, 22, 0x7FFFFFFF); }},
        {"most negative height", [](Bytes& b) { Put32(b, 22, 0x80000000); }},
        // In 32-bit arithmetic these would wrap to rows that fit in the file.
        {"row length wraps", [](Bytes& b) { Put32(b, 18, 0x55555556); }},
        {"image size wraps", [](Bytes& b) { Put32(b, 18, 1); Put32(b, 22, 0x40000001); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = good;
        c.change(b);
        EXPECT_FALSE(quorvane::ReadBitmap(b).has_value());
    }
}

// ---------------------------------------------------------------- JPEG structure

struct Segment {
    std::uint8_t marker;
    Bytes payload;
};

// Splits a JPEG file into its marker segments, skipping the coded data after SOS.
std::vector<Segment> ParseJpeg(const Bytes& j)
{
    std::vector<Segment> segments;
    if (j.size() < 2 || j[0] != 0xFF || j[1] != 0xD8) {
        ADD_FAILURE() << "no SOI";
        return segments;
    }
    segments.push_back({0xD8, {}});
    std::size_t at = 2;
    while (at + 2 <= j.size()) {
        if (j[at] != 0xFF) {
            ADD_FAILURE() << "no marker at " << at;
            return segments;
        }
        const std::uint8_t marker = j[at + 1];
        at += 2;
        if (marker == 0xD9) {
            segments.push_back({marker, {}});
            EXPECT_EQ(at, j.size()) << "bytes after EOI";
            return segments;
        }
        if (at + 2 > j.size() || GetBe16(j, at) < 2 || at + GetBe16(j, at) > j.size()) {
            ADD_FAILURE() << "bad segment length at " << at;
            return segments;
        }
        const std::size_t length = GetBe16(j, at);
        segments.push_back({marker, Bytes(j.begin() + std::ptrdiff_t(at + 2), j.begin() + std::ptrdiff_t(at + length))});
        at += length;
        if (marker == 0xDA) {
            // Coded data ends at the first marker that is neither a stuffed zero nor a restart.
            while (at + 1 < j.size() && !(j[at] == 0xFF && j[at + 1] != 0 && (j[at + 1] < 0xD0 || j[at + 1] > 0xD7)))
                ++at;
        }
    }
    ADD_FAILURE() << "no EOI";
    return segments;
}

std::vector<std::uint8_t> Markers(const std::vector<Segment>& segments)
{
    std::vector<std::uint8_t> markers;
    for (const Segment& s : segments)
        markers.push_back(s.marker);
    return markers;
}

Bytes Encode(const RgbImage& image, const JpegSettings& settings)
{
    quorvane::MemoryDevice device;
    EXPECT_TRUE(quorvane::EncodeJpeg(image, settings, device));
    return device.bytes();
}

TEST(PreviewJpeg, ConvertedBitmapHasTheBaselineJfifLayout)
{
    TempDir dir;
    WriteAll(dir / "in.bmp", AsString(quorvane::MakeCaptureBitmap(NoiseImage(37, 21))));
    ASSERT_EQ(quorvane::ConvertPictureToJpeg(dir / "in.bmp", dir / "out.jpg", JpegSettings{}), quorvane::kJpegWritten);
    const std::vector<Segment> s = ParseJpeg(ReadAll(dir / "out.jpg"));

    const std::vector<std::uint8_t> expectedMarkers{0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4,
                                                    0xC4, 0xC4, 0xC4, 0xDA, 0xD9};
    ASSERT_EQ(Markers(s), expectedMarkers);

    EXPECT_EQ(s[1].payload, (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    for (std::uint8_t table : {0, 1}) {
        Bytes dqt(65, 1);
        dqt[0] = table; // 8-bit precision in the high nibble
        EXPECT_EQ(s[2 + table].payload, dqt) << "DQT " << int(table);
    }
    EXPECT_EQ(s[4].payload, (Bytes{8, 0, 21, 0, 37, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
    const std::uint8_t dhtClassAndId[] = {0x00, 0x10, 0x01, 0x11};
    for (int i = 0; i < 4; ++i) {
        const Bytes& p = s[5 + i].payload;
        ASSERT_GE(p.size(), 17u);
        EXPECT_EQ(p[0], dhtClassAndId[i]);
        std::size_t symbols = 0;
        for (int k = 1; k <= 16; ++k)
            symbols += p[k];
        EXPECT_EQ(p.size(), 17 + symbols) << "one table per DHT";
    }
    EXPECT_EQ(s[9].payload, (Bytes{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
}

TEST(PreviewJpeg, QualityScalesTheBaselineQuantisationTables)
{
    // First stored entries of the example tables in T.81 Annex K are 16 (luminance) and 17
    // (chrominance); the IJG rule scales them and clamps to 1..255.
    const struct {
        int quality;
        std::uint8_t luminance, chrominance;
    } cases[] = {{100, 1, 1}, {75, 8, 9}, {50, 16, 17}, {1, 255, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality));
        JpegSettings settings;
        settings.Quality = c.quality;
        const std::vector<Segment> s = ParseJpeg(Encode(NoiseImage(16, 16), settings));
        ASSERT_GE(s.size(), 4u);
        ASSERT_EQ(s[2].marker, 0xDB);
        ASSERT_EQ(s[3].marker, 0xDB);
        ASSERT_EQ(s[2].payload.size(), 65u);
        ASSERT_EQ(s[3].payload.size(), 65u);
        EXPECT_EQ(s[2].payload[0], 0x00);
        EXPECT_EQ(s[3].payload[0], 0x01);
        EXPECT_EQ(s[2].payload[1], c.luminance);
        EXPECT_EQ(s[3].payload[1], c.chrominance);
    }
}

TEST(PreviewJpeg, OptimizeCodingReplacesTheStandardHuffmanTables)
{
    // Code-length counts of the standard luminance DC table (T.81 Annex K.3).
    const Bytes standardCounts{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (bool optimize : {true, false}) {
        SCOPED_TRACE(optimize ? "optimised" : "standard");
        JpegSettings settings;
        settings.OptimizeCoding = optimize;
        const std::vector<Segment> s = ParseJpeg(Encode(QuadrantImage(), settings));
        ASSERT_GE(s.size(), 6u);
        ASSERT_EQ(s[5].marker, 0xC4);
        ASSERT_GE(s[5].payload.size(), 17u);
        const Bytes counts(s[5].payload.begin() + 1, s[5].payload.begin() + 17);
        EXPECT_EQ(counts == standardCounts, !optimize);
    }
}

TEST(PreviewJpeg, SmoothingFactorChangesTheCodedPicture)
{
    // Smoothing blurs the input before downsampling, so each factor codes
    // a different picture of the same noise.
    const RgbImage image = NoiseImage(32, 32);
    std::vector<Bytes> outputs;
    for (int factor : {0, 10, 100}) {
        JpegSettings settings;
        settings.SmoothingFactor = factor;
        outputs.push_back(Encode(image, settings));
    }
    EXPECT_NE(outputs[0], outputs[1]);
    EXPECT_NE(outputs[1], outputs[2]);
    EXPECT_NE(outputs[0], outputs[2]);
}

TEST(PreviewJpeg, TopDownBitmapGivesTheSameJpeg)
{
    TempDir dir;
    const Bytes bottomUp = quorvane::MakeCaptureBitmap(NoiseImage(37, 21));
    WriteAll(dir / "up.bmp", AsString(bottomUp));
    WriteAll(dir / "down.bmp", AsString(TopDown(bottomUp)));
    ASSERT_EQ(quorvane::ConvertPictureToJpeg(dir / "up.bmp", dir / "up.jpg", JpegSettings{}), quorvane::kJpegWritten);
    ASSERT_EQ(quorvane::ConvertPictureToJpeg(dir / "down.bmp", dir / "down.jpg", JpegSettings{}),
              quorvane::kJpegWritten);
    const Bytes up = ReadAll(dir / "up.jpg");
    EXPECT_GT(up.size(), 600u);
    EXPECT_EQ(up, ReadAll(dir / "down.jpg"));
}

// ---------------------------------------------------------------- JPEG content

struct Decoded {
    int width = 0, height = 0, components = 0;
    Bytes samples;
};

struct DecodeFailure {
    jpeg_error_mgr errors;
    std::jmp_buf jump;
};

[[noreturn]] void JumpBack(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<DecodeFailure*>(cinfo->err)->jump, 1);
}

// Only trivial locals, as the jump skips this frame's destructors.
bool DecodeWith(jpeg_decompress_struct* cinfo, DecodeFailure* failure, const Bytes* jpeg, Decoded* out)
{
    cinfo->err = jpeg_std_error(&failure->errors);
    failure->errors.error_exit = JumpBack;
    if (setjmp(failure->jump)) {
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, jpeg->data(), static_cast<unsigned long>(jpeg->size()));
    jpeg_read_header(cinfo, TRUE);
    jpeg_start_decompress(cinfo);
    out->width = int(cinfo->output_width);
    out->height = int(cinfo->output_height);
    out->components = cinfo->output_components;
    const std::size_t stride = std::size_t(out->width) * std::size_t(out->components);
    out->samples.resize(stride * std::size_t(out->height));
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out->samples.data() + cinfo->output_scanline * stride;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return true;
}

Decoded Decode(const Bytes& jpeg)
{
    Decoded out;
    auto cinfo = std::make_unique<jpeg_decompress_struct>();
    auto failure = std::make_unique<DecodeFailure>();
    EXPECT_TRUE(DecodeWith(cinfo.get(), failure.get(), &jpeg, &out)) << "libjpeg cannot decode the output";
    return out;
}

TEST(PreviewJpeg, DecodesToThePictureInColourAndGrey)
{
    // Centres of the quadrants: red, green, blue, white; grey is BT.601 luma.
    const struct {
        int x, y;
        std::array<int, 3> rgb;
        int grey;
    } points[] = {{8, 8, {255, 0, 0}, 76}, {24, 8, {0, 255, 0}, 150}, {8, 24, {0, 0, 255}, 29}, {24, 24, {255, 255, 255}, 255}};
    for (bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        JpegSettings settings;
        settings.Greyscale = grey;
        const Bytes jpeg = Encode(QuadrantImage(), settings);
        const Decoded d = Decode(jpeg);
        ASSERT_EQ(d.width, 32);
        ASSERT_EQ(d.height, 32);
        ASSERT_EQ(d.components, grey ? 1 : 3);
        for (const auto& p : points) {
            SCOPED_TRACE("at " + std::to_string(p.x) + "," + std::to_string(p.y));
            const std::size_t at = (std::size_t(p.y) * 32 + std::size_t(p.x)) * std::size_t(d.components);
            if (grey) {
                EXPECT_NEAR(d.samples[at], p.grey, 2);
            } else {
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(d.samples[at + std::size_t(k)], p.rgb[std::size_t(k)], 6) << "channel " << k;
            }
        }
        if (grey) {
            const std::vector<Segment> s = ParseJpeg(jpeg);
            ASSERT_GE(s.size(), 4u);
            ASSERT_EQ(s[3].marker, 0xC0);
            EXPECT_EQ(s[3].payload, (Bytes{8, 0, 32, 0, 32, 1, 1, 0x11, 0}));
        }
    }
}

// ---------------------------------------------------------------- encoder failures

// Accepts the first `limit` bytes, then refuses every write.
class FullDevice final : public quorvane::OutputDevice {
public:
    explicit FullDevice(std::size_t limit) : limit_(limit) {}
    bool write(const void*, std::size_t size) override
    {
        if (size > limit_ - written_)
            return false;
        written_ += size;
        return true;
    }
    bool seek(std::uint64_t) override { return false; }

private:
    std::size_t limit_;
    std::size_t written_ = 0;
};

TEST(EncodeJpeg, FailsWhenTheDeviceRefusesAWrite)
{
    // The small picture fits one output buffer; the large one needs several.
    for (const RgbImage& image : {NoiseImage(8, 8), NoiseImage(200, 200)}) {
        const std::size_t size = Encode(image, JpegSettings{}).size();
        SCOPED_TRACE(std::to_string(image.width) + " wide, " + std::to_string(size) + " bytes");
        ASSERT_GT(size, 0u);
        for (std::size_t limit : {std::size_t{0}, size / 2, size - 1}) {
            FullDevice device(limit);
            EXPECT_FALSE(quorvane::EncodeJpeg(image, JpegSettings{}, device)) << "limit " << limit;
        }
        FullDevice enough(size);
        EXPECT_TRUE(quorvane::EncodeJpeg(image, JpegSettings{}, enough));
    }
    EXPECT_GT(Encode(NoiseImage(200, 200), JpegSettings{}).size(), 3u * 16 * 1024);
}

TEST(EncodeJpeg, RefusesWhatItCannotEncode)
{
    JpegSettings badQuality;
    badQuality.Quality = 0;
    JpegSettings badSmoothing;
    badSmoothing.SmoothingFactor = 101;
    const struct {
        const char* name;
        RgbImage image;
        JpegSettings settings;
    } cases[] = {
        {"pixel count does not match", RgbImage{4, 4, Bytes(47)}, JpegSettings{}},
        {"empty image", RgbImage{}, JpegSettings{}},
        {"quality out of range", NoiseImage(4, 4), badQuality},
        {"smoothing out of range", NoiseImage(4, 4), badSmoothing},
        {"wider than JPEG allows", RgbImage{70000, 1, Bytes(210000)}, JpegSettings{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        quorvane::MemoryDevice device;
        EXPECT_FALSE(quorvane::EncodeJpeg(c.image, c.settings, device));
    }
}

// ---------------------------------------------------------------- conversion codes

enum class Source { NoPath, Missing, EmptyFile, Text, Bmp16, Directory, Good, TooWide };
enum class Target { NoPath, Fresh, Existing, MissingDirectory, Directory };

TEST(ConvertPictureToJpeg, ResultCodesAndWhatIsLeftOnDisk)
{
    const Bytes good = quorvane::MakeCaptureBitmap(NoiseImage(7, 5));
    Bytes bmp16 = good;
    Put16(bmp16, 28, 16);
    // Readable, but wider than a JPEG may be: the encoder fails after the target is open.
    const Bytes tooWide = quorvane::MakeCaptureBitmap(RgbImage{70000, 1, Bytes(210000, 9)});
    const std::string kept = "earlier target";

    const struct {
        const char* name;
        Source source;
        Target target;
        int quality, smoothing, expected;
    } cases[] = {
        {"no source path", Source::NoPath, Target::Existing, 100, 10, quorvane::kJpegBadArgument},
        {"no target path", Source::Good, Target::NoPath, 100, 10, quorvane::kJpegBadArgument},
        {"quality 0", Source::Good, Target::Existing, 0, 10, quorvane::kJpegBadArgument},
        {"quality 101", Source::Good, Target::Existing, 101, 10, quorvane::kJpegBadArgument},
        {"smoothing -1", Source::Good, Target::Existing, 100, -1, quorvane::kJpegBadArgument},
        {"smoothing 101", Source::Good, Target::Existing, 100, 101, quorvane::kJpegBadArgument},
        {"bad quality before missing source", Source::Missing, Target::Existing, 0, 10, quorvane::kJpegBadArgument},
        {"missing source", Source::Missing, Target::Fresh, 100, 10, quorvane::kJpegNoSource},
        {"empty source file", Source::EmptyFile, Target::Fresh, 100, 10, quorvane::kJpegUnreadable},
        {"text file named .bmp", Source::Text, Target::Fresh, 100, 10, quorvane::kJpegUnreadable},
        {"16-bit bitmap", Source::Bmp16, Target::Fresh, 100, 10, quorvane::kJpegUnreadable},
        {"unreadable source keeps target", Source::Text, Target::Existing, 100, 10, quorvane::kJpegUnreadable},
        {"source is a directory", Source::Directory, Target::Fresh, 100, 10, quorvane::kJpegUnreadable},
        {"target in a missing directory", Source::Good, Target::MissingDirectory, 100, 10, quorvane::kJpegNotWritten},
        {"target is a directory", Source::Good, Target::Directory, 100, 10, quorvane::kJpegNotWritten},
        {"encoder fails: partial target removed", Source::TooWide, Target::Fresh, 100, 10, quorvane::kJpegNotWritten},
        {"good bitmap", Source::Good, Target::Fresh, 100, 10, quorvane::kJpegWritten},
        {"good bitmap over an earlier target", Source::Good, Target::Existing, 1, 0, quorvane::kJpegWritten},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string source = dir / "source.bmp";
        Bytes sourceBytes;
        switch (c.source) {
        case Source::NoPath: source.clear(); break;
        case Source::Missing: break;
        case Source::EmptyFile: break;
        case Source::Text: sourceBytes = {'h', 'e', 'l', 'l', 'o'}; break;
        case Source::Bmp16: sourceBytes = bmp16; break;
        case Source::Directory: std::filesystem::create_directory(source); break;
        case Source::Good: sourceBytes = good; break;
        case Source::TooWide: sourceBytes = tooWide; break;
        }
        const bool sourceIsFile = c.source != Source::NoPath && c.source != Source::Missing && c.source != Source::Directory;
        if (sourceIsFile)
            WriteAll(source, AsString(sourceBytes));

        std::string target = dir / "target.jpg";
        switch (c.target) {
        case Target::NoPath: target.clear(); break;
        case Target::Fresh: break;
        case Target::Existing: WriteAll(target, kept); break;
        case Target::MissingDirectory: target = dir / "absent/target.jpg"; break;
        case Target::Directory: std::filesystem::create_directory(target); break;
        }

        JpegSettings settings;
        settings.Quality = c.quality;
        settings.SmoothingFactor = c.smoothing;
        EXPECT_EQ(quorvane::ConvertPictureToJpeg(source, target, settings), c.expected);

        if (sourceIsFile) {
            EXPECT_EQ(ReadAll(source), sourceBytes) << "source changed";
        }
        if (c.expected == quorvane::kJpegWritten) {
            const Bytes jpeg = ReadAll(target);
            ASSERT_GE(jpeg.size(), 4u);
            EXPECT_EQ(jpeg[0], 0xFF);
            EXPECT_EQ(jpeg[1], 0xD8);
            EXPECT_EQ(Decode(jpeg).width, 7);
        } else if (c.target == Target::Existing) {
            EXPECT_EQ(ReadText(target), kept) << "earlier target changed";
        } else if (c.target == Target::Directory) {
            EXPECT_TRUE(std::filesystem::is_directory(target));
        } else if (!target.empty()) {
            EXPECT_FALSE(std::filesystem::exists(target)) << "target created";
        }
    }
}

} // namespace
