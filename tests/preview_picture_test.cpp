/*
 * Checks the JPEG encoder in three ways: it parses the output into marker segments and compares
 * headers byte by byte, it decodes the output with libjpeg and samples colours, and it drives the
 * encoder into devices that refuse writes or into bad settings. MakeImage builds every test
 * picture as packed RGB rows. NoiseImage restarts its generator on each call, so equal calls give
 * equal pixels and any change in output comes from the settings alone. Decode isolates libjpeg's
 * setjmp error path from C++ destructors. The WriteJpegFile cases require either the exact
 * in-memory encoding on disk or no file left at the target.
 */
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

// Reads a big-endian 16-bit value, the byte order of JPEG segment lengths; the caller must ensure
// at + 1 is in range.
std::uint16_t GetBe16(const Bytes& b, std::size_t at) { return std::uint16_t((b[at] << 8) | b[at + 1]); }

RgbImage MakeImage(int width, int height, const std::function<std::array<std::uint8_t, 3>(int, int)>& colour)
{
    // Pixels are appended row by row, three bytes each, so a 2 x 1 image ends with 6 bytes.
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
    // Each call starts from the same seed, so two NoiseImage(32, 32) calls give identical bytes.
    std::uint32_t state = 12345;
    return MakeImage(width, height, [&](int, int) {
        std::array<std::uint8_t, 3> c{};
        for (auto& v : c) {
            state = state * 1103515245u + 12345u;
            // Only the generator's bits 16 to 23 become a channel value, because the shift result
            // is truncated to 8 bits.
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

// ---------------------------------------------------------------- JPEG structure

struct Segment {
    // The byte that follows 0xFF, e.g. 0xDB for DQT.
    std::uint8_t marker;
    // Segment body without the two length bytes.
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
    // SOI has no length field, so it is recorded with an empty payload.
    segments.push_back({0xD8, {}});
    std::size_t at = 2;
    while (at + 2 <= j.size()) {
        if (j[at] != 0xFF) {
            ADD_FAILURE() << "no marker at " << at;
            return segments;
        }
        const std::uint8_t marker = j[at + 1];
        at += 2;
        // EOI must be the file's last two bytes; any trailing bytes are reported as a failure.
        if (marker == 0xD9) {
            segments.push_back({marker, {}});
            EXPECT_EQ(at, j.size()) << "bytes after EOI";
            return segments;
        }
        // The length counts its own two bytes, so a value below 2 would make the payload size
        // negative and is rejected before it is used.
        if (at + 2 > j.size() || GetBe16(j, at) < 2 || at + GetBe16(j, at) > j.size()) {
            ADD_FAILURE() << "bad segment length at " << at;
            return segments;
        }
        const std::size_t length = GetBe16(j, at);
        // A DQT length of 67 yields a 65-byte payload, from at + 2 up to at + 67.
        segments.push_back({marker, Bytes(j.begin() + std::ptrdiff_t(at + 2), j.begin() + std::ptrdiff_t(at + length))});
        at += length;
        // If the scan never reaches a marker, at stops one byte short of the end, the outer loop
        // ends, and "no EOI" is reported.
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

// A failed encode adds a test failure, but the bytes gathered so far are still returned.
Bytes Encode(const RgbImage& image, const JpegSettings& settings)
{
    quorvane::MemoryDevice device;
    EXPECT_TRUE(quorvane::EncodeJpeg(image, settings, device));
    return device.bytes();
}

TEST(PreviewJpeg, BaselineJfifLayout)
{
    // 37 x 21 is not a multiple of 8 or 16, so the encoder must pad partial blocks.
    const std::vector<Segment> s = ParseJpeg(Encode(NoiseImage(37, 21), JpegSettings{}));

    // SOI, APP0, two DQT, baseline SOF0, four DHT, SOS, EOI: one segment per table and a single
    // scan.
    const std::vector<std::uint8_t> expectedMarkers{0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4,
                                                    0xC4, 0xC4, 0xC4, 0xDA, 0xD9};
    ASSERT_EQ(Markers(s), expectedMarkers);

    // The identifier with its zero byte, version 1.01, density unit 0, 1 x 1 density and no
    // thumbnail.
    EXPECT_EQ(s[1].payload, (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    for (std::uint8_t table : {0, 1}) {
        // Default settings give 64 entries of 1, the result the next test expects at quality 100.
        Bytes dqt(65, 1);
        dqt[0] = table; // 8-bit precision in the high nibble
        EXPECT_EQ(s[2 + table].payload, dqt) << "DQT " << int(table);
    }
    // Precision 8, height 21 then width 37 as 16-bit values, and three components: component 1 at
    // 2 x 2 sampling with table 0, and components 2 and 3 at 1 x 1 with table 1, so chroma is
    // halved both ways.
    EXPECT_EQ(s[4].payload, (Bytes{8, 0, 21, 0, 37, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
    // High nibble is the class (0 DC, 1 AC), low nibble the table id.
    const std::uint8_t dhtClassAndId[] = {0x00, 0x10, 0x01, 0x11};
    for (int i = 0; i < 4; ++i) {
        const Bytes& p = s[5 + i].payload;
        ASSERT_GE(p.size(), 17u);
        EXPECT_EQ(p[0], dhtClassAndId[i]);
        std::size_t symbols = 0;
        // The 16 code-length counts add up to the number of symbol bytes, so a payload of exactly
        // 17 + symbols holds one table.
        for (int k = 1; k <= 16; ++k)
            symbols += p[k];
        EXPECT_EQ(p.size(), 17 + symbols) << "one table per DHT";
    }
    // Three components, the first with DC/AC tables 0/0 and the others with 1/1, spectral range 0
    // to 63 and approximation 0: one full sequential scan.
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
    // Under that rule, quality 75 gives a scale of 200 - 150 = 50, and (16 * 50 + 50) / 100 = 8;
    // quality 1 gives a scale of 5000, so 16 becomes 800 and clamps to 255.
    for (const auto& c : cases) {
        SCOPED_TRACE("quality " + std::to_string(c.quality));
        JpegSettings settings;
        settings.Quality = c.quality;
        const std::vector<Segment> s = ParseJpeg(Encode(NoiseImage(16, 16), settings));
        ASSERT_GE(s.size(), 4u);
        ASSERT_EQ(s[2].marker, 0xDB);
        ASSERT_EQ(s[3].marker, 0xDB);
        // One precision/id byte and 64 eight-bit entries.
        ASSERT_EQ(s[2].payload.size(), 65u);
        ASSERT_EQ(s[3].payload.size(), 65u);
        EXPECT_EQ(s[2].payload[0], 0x00);
        EXPECT_EQ(s[3].payload[0], 0x01);
        // Payload byte 1 is the first stored entry, the one the cases compare.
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
        // Payload bytes 1 to 16 of the first DHT, the luminance DC table, are its code-length
        // counts.
        const Bytes counts(s[5].payload.begin() + 1, s[5].payload.begin() + 17);
        // Optimised counts must differ from the standard ones for this image, and standard coding
        // must reproduce them exactly.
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
    // All three pairs are compared, so any two factors that encode alike fail.
    EXPECT_NE(outputs[0], outputs[1]);
    EXPECT_NE(outputs[1], outputs[2]);
    EXPECT_NE(outputs[0], outputs[2]);
}

// ---------------------------------------------------------------- JPEG content

struct Decoded {
    int width = 0, height = 0, components = 0;
    // Row-major samples, components interleaved.
    Bytes samples;
};

struct DecodeFailure {
    // The first member, so the jpeg_error_mgr pointer libjpeg keeps in cinfo->err can be cast back
    // to the enclosing DecodeFailure.
    jpeg_error_mgr errors;
    std::jmp_buf jump;
};

[[noreturn]] void JumpBack(j_common_ptr cinfo)
{
    // Takes the place of libjpeg's default error_exit, which would not return to the test, and
    // resumes at DecodeWith's setjmp with value 1.
    std::longjmp(reinterpret_cast<DecodeFailure*>(cinfo->err)->jump, 1);
}

// Only trivial locals, as the jump skips this frame's destructors.
bool DecodeWith(jpeg_decompress_struct* cinfo, DecodeFailure* failure, const Bytes* jpeg, Decoded* out)
{
    // The handler is installed before jpeg_create_decompress, so errors during creation also jump
    // back.
    cinfo->err = jpeg_std_error(&failure->errors);
    failure->errors.error_exit = JumpBack;
    // setjmp returns 0 on the direct call; after a jump it is non-zero, and the decoder state is
    // freed before failure is reported.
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
    // Bytes per output row, e.g. 32 * 3 = 96.
    const std::size_t stride = std::size_t(out->width) * std::size_t(out->components);
    out->samples.resize(stride * std::size_t(out->height));
    // output_scanline advances with each read, so each call fills the next row of samples.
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
    // Owning the libjpeg structs here keeps their destructors in a frame the jump never crosses,
    // since it lands inside DecodeWith.
    auto cinfo = std::make_unique<jpeg_decompress_struct>();
    auto failure = std::make_unique<DecodeFailure>();
    EXPECT_TRUE(DecodeWith(cinfo.get(), failure.get(), &jpeg, &out)) << "libjpeg cannot decode the output";
    return out;
}

TEST(PreviewJpeg, DecodesToThePicture)
{
    // Centres of the quadrants: red, green, blue, white.
    const struct {
        int x, y;
        std::array<int, 3> rgb;
    } points[] = {{8, 8, {255, 0, 0}}, {24, 8, {0, 255, 0}}, {8, 24, {0, 0, 255}}, {24, 24, {255, 255, 255}}};
    // Sample points sit 8 pixels inside each quadrant, away from the colour borders where halved
    // chroma blurs, and a tolerance of 6 allows for lossy rounding.
    const Decoded d = Decode(Encode(QuadrantImage(), JpegSettings{}));
    ASSERT_EQ(d.width, 32);
    ASSERT_EQ(d.height, 32);
    ASSERT_EQ(d.components, 3);
    for (const auto& p : points) {
        SCOPED_TRACE("at " + std::to_string(p.x) + "," + std::to_string(p.y));
        // Row-major, three bytes per pixel: (24, 8) gives (8 * 32 + 24) * 3 = 840.
        const std::size_t at = (std::size_t(p.y) * 32 + std::size_t(p.x)) * 3;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(d.samples[at + std::size_t(k)], p.rgb[std::size_t(k)], 6) << "channel " << k;
    }
}

// ---------------------------------------------------------------- encoder failures

// Accepts the first `limit` bytes, then refuses every write.
class FullDevice final : public quorvane::OutputDevice {
public:
    explicit FullDevice(std::size_t limit) : limit_(limit) {}
    bool write(const void*, std::size_t size) override
    {
        // Written as limit_ - written_ so nothing overflows; written_ never exceeds limit_, and an
        // oversized write is refused whole and not counted.
        if (size > limit_ - written_)
            return false;
        written_ += size;
        return true;
    }
    // Seeking always fails, yet the test expects success with room for exactly the encoded size.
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
        // Limit 0 refuses the first write, size / 2 a middle one, and size - 1 only the final
        // byte.
        for (std::size_t limit : {std::size_t{0}, size / 2, size - 1}) {
            FullDevice device(limit);
            EXPECT_FALSE(quorvane::EncodeJpeg(image, JpegSettings{}, device)) << "limit " << limit;
        }
        FullDevice enough(size);
        EXPECT_TRUE(quorvane::EncodeJpeg(image, JpegSettings{}, enough));
    }
    // Confirms the large picture really produces more than 49152 bytes of output.
    EXPECT_GT(Encode(NoiseImage(200, 200), JpegSettings{}).size(), 3u * 16 * 1024);
}

TEST(EncodeJpeg, RefusesWhatItCannotEncode)
{
    JpegSettings badQuality;
    // Quality 1 and 100 are accepted above, so 0 is just below range.
    badQuality.Quality = 0;
    JpegSettings badSmoothing;
    // Factors 0 to 100 are accepted above, so 101 is just above range.
    badSmoothing.SmoothingFactor = 101;
    const struct {
        const char* name;
        // 4 x 4 needs 48 bytes but gets 47; 70000 x 1 gets the full 210000 bytes yet exceeds the
        // 16-bit width field of SOF.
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

// ---------------------------------------------------------------- JPEG files

TEST(WriteJpegFile, WritesTheEncodedBytesOrLeavesNoFile)
{
    const RgbImage good = NoiseImage(7, 5);
    // Consistent, but wider than a JPEG may be: the encoder fails once the file is open.
    const RgbImage tooWide{70000, 1, Bytes(210000, 9)};
    enum class Target { Fresh, Existing, MissingFolder, Folder };
    const struct {
        const char* name;
        const RgbImage* image;
        Target target;
        const char* reason; // null when written
    } cases[] = {
        {"fresh file", &good, Target::Fresh, nullptr},
        {"over an earlier file", &good, Target::Existing, nullptr},
        {"in a missing folder", &good, Target::MissingFolder, "No such file or directory"},
        {"a folder stands there", &good, Target::Folder, "Is a directory"},
        {"the encoder fails: the partial file goes", &tooWide, Target::Fresh, "the picture cannot be encoded"},
        {"the encoder fails: the earlier file goes too", &tooWide, Target::Existing, "the picture cannot be encoded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string target = dir / "target.jpg";
        // Sets up what lies at the target before writing: nothing, an earlier file, a missing
        // parent folder, or a folder.
        switch (c.target) {
        case Target::Fresh: break;
        case Target::Existing: WriteAll(target, "earlier target"); break;
        case Target::MissingFolder: target = dir / "absent/target.jpg"; break;
        case Target::Folder: std::filesystem::create_directory(target); break;
        }
        std::string why;
        const bool written = quorvane::WriteJpegFile(*c.image, JpegSettings{}, target, &why);
        if (!c.reason) {
            ASSERT_TRUE(written) << why;
            // The file must equal the in-memory encoding of the same picture; in the Existing case
            // this also shows the earlier text is fully replaced.
            EXPECT_EQ(ReadAll(target), Encode(good, JpegSettings{}));
            continue;
        }
        EXPECT_FALSE(written);
        // The reason is the system error text for path failures, or the writer's own message when
        // encoding fails.
        EXPECT_EQ(why, c.reason);
        // A folder standing at the target must survive; in every other failure nothing may remain
        // at the path, not even an earlier file.
        if (c.target == Target::Folder)
            EXPECT_TRUE(std::filesystem::is_directory(target));
        else
            EXPECT_FALSE(std::filesystem::exists(target)) << "no half picture is left";
    }
}

} // namespace
