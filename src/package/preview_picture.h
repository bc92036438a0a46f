#pragma once
// The two preview pictures of a package: the 24-bit bitmap a capture yields,
// and its conversion to the baseline JPEG the phone shows.

#include "package/output_device.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quorvane {

// Pixels as red, green, blue triples, top row first, no row padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    Bytes pixels; // width * height * 3 bytes
};

struct JpegSettings {
    bool Greyscale = false;
    int Quality = 100;        // 1..100
    bool OptimizeCoding = true;
    int SmoothingFactor = 10; // 0..100
};

// Results of ConvertPictureToJpeg.
inline constexpr int kJpegWritten = 1;
inline constexpr int kJpegNoSource = -1;
inline constexpr int kJpegUnreadable = -3;
inline constexpr int kJpegNotWritten = -4;
inline constexpr int kJpegBadArgument = -7;

// The complete BMP file image of a capture: 54-byte headers, 24 bits per
// pixel, bottom row first, rows padded to 4 bytes. Empty when the image is
// empty or its pixel count does not match its size.
Bytes MakeCaptureBitmap(const RgbImage& image);

// Reads a 24-bit uncompressed BMP (either row order). Nothing else is accepted.
std::optional<RgbImage> ReadBitmap(std::span<const std::uint8_t> file);

// Encodes with libjpeg: baseline, JFIF 1.01, 4:2:0 for colour. False when the
// encoder or the device fails.
bool EncodeJpeg(const RgbImage& image, const JpegSettings& settings, OutputDevice& out);

// Reads the picture at source (recognised by content) and writes it as JPEG at
// target. Returns one of the kJpeg codes; on any failure no target is left.
int ConvertPictureToJpeg(const std::string& source, const std::string& target,
                         const JpegSettings& settings);

} // namespace quorvane
