#pragma once
// The two preview pictures of a package: a captured picture encoded as the
// baseline JPEG the phone shows.

#include "package/output_device.h"

#include <string>

namespace quorvane {

// Pixels as red, green, blue triples, top row first, no row padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    Bytes pixels; // width * height * 3 bytes
};

struct JpegSettings {
    int Quality = 100;        // 1..100
    bool OptimizeCoding = true;
    int SmoothingFactor = 10; // 0..100
};

// Encodes with libjpeg: baseline, JFIF 1.01, 4:2:0. False when the image is
// inconsistent, a setting is out of range, or the encoder or the device fails.
bool EncodeJpeg(const RgbImage& image, const JpegSettings& settings, OutputDevice& out);

// Encodes into a new file at path, replacing any file there. On failure no
// file is left at path, and why, when given, gets the cause without the
// path: the system's word for it, or that the picture cannot be encoded.
bool WriteJpegFile(const RgbImage& image, const JpegSettings& settings, const std::string& path,
                   std::string* why = nullptr);

} // namespace quorvane
