// The bitmap reader over arbitrary bytes, and the JPEG encoder over what it
// accepts.

#include "package/output_device.h"
#include "package/preview_picture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto image = quorvane::ReadBitmap(std::span(data, size));
    if (!image)
        return 0;
    if (image->width < 1 || image->height < 1 ||
        image->pixels.size() != std::size_t(image->width) * std::size_t(image->height) * 3)
        std::abort();
    // Encoding is slow; modest images only.
    if (std::size_t(image->width) * std::size_t(image->height) > 512 * 512)
        return 0;

    // The settings come from the file header's reserved bytes, which the
    // reader ignores.
    quorvane::JpegSettings settings;
    settings.Greyscale = data[6] & 1;
    settings.OptimizeCoding = data[6] & 2;
    settings.Quality = 1 + data[7] % 100;
    settings.SmoothingFactor = data[8] % 101;

    quorvane::MemoryDevice out;
    const bool encoded = quorvane::EncodeJpeg(*image, settings, out);
    // libjpeg refuses sides above 65500; anything smaller must encode.
    if (!encoded) {
        if (image->width <= 65500 && image->height <= 65500)
            std::abort();
        return 0;
    }
    const auto& jpeg = out.bytes();
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[jpeg.size() - 2] != 0xFF ||
        jpeg.back() != 0xD9)
        std::abort();
    return 0;
}
