#include "package/preview_picture.h"

#include "package/little_endian.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

namespace quorvane {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::size_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;

// Bytes of one stored row of 24-bit pixels: 3 per pixel, padded to 4.
// Cannot overflow for any width below 2^31.
std::uint64_t RowLength(std::uint64_t width)
{
    return (width * 3 + 3) & ~std::uint64_t{3};
}

// Width * height * 3, or nothing when the sizes are not positive or the
// product does not fit.
std::optional<std::size_t> PixelBytes(int width, int height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    std::size_t count = 0;
    if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height), &count) ||
        __builtin_mul_overflow(count, std::size_t{3}, &count))
        return std::nullopt;
    return count;
}

bool IsConsistent(const RgbImage& image)
{
    auto size = PixelBytes(image.width, image.height);
    return size && *size == image.pixels.size();
}

} // namespace

Bytes MakeCaptureBitmap(const RgbImage& image)
{
    if (!IsConsistent(image))
        return {};
    const std::uint64_t rowLength = RowLength(static_cast<std::uint64_t>(image.width));
    std::uint64_t imageSize = 0;
    std::uint64_t fileSize = 0;
    // Both sizes are stored in 32-bit fields.
    if (__builtin_mul_overflow(rowLength, static_cast<std::uint64_t>(image.height), &imageSize) ||
        __builtin_add_overflow(imageSize, std::uint64_t{kHeadersSize}, &fileSize) ||
        fileSize > std::numeric_limits<std::uint32_t>::max())
        return {};

    Bytes file;
    try {
        file.assign(static_cast<std::size_t>(fileSize), 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    std::uint8_t* h = file.data();
    h[0] = 'B';
    h[1] = 'M';
    Put32(h + 2, static_cast<std::uint32_t>(fileSize));
    Put32(h + 10, static_cast<std::uint32_t>(kHeadersSize));
    Put32(h + 14, static_cast<std::uint32_t>(kInfoHeaderSize));
    Put32(h + 18, static_cast<std::uint32_t>(image.width));
    Put32(h + 22, static_cast<std::uint32_t>(image.height));
    Put16(h + 26, 1);
    Put16(h + 28, 24);
    Put32(h + 34, static_cast<std::uint32_t>(imageSize));
    // Reserved fields, compression, resolutions and colour counts stay 0.

    const std::size_t width = static_cast<std::size_t>(image.width);
    const std::size_t height = static_cast<std::size_t>(image.height);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* src = image.pixels.data() + y * width * 3;
        std::uint8_t* dst = file.data() + kHeadersSize + (height - 1 - y) * rowLength;
        for (std::size_t x = 0; x < width; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return file;
}

std::optional<RgbImage> ReadBitmap(std::span<const std::uint8_t> file)
{
    if (file.size() < kHeadersSize || file[0] != 'B' || file[1] != 'M')
        return std::nullopt;
    const std::uint8_t* h = file.data();
    const std::uint32_t pixelOffset = Get32(h + 10);
    const std::uint32_t headerSize = Get32(h + 14);
    const auto width = static_cast<std::int32_t>(Get32(h + 18));
    const auto storedHeight = static_cast<std::int32_t>(Get32(h + 22));
    const std::uint16_t bitsPerPixel = Get16(h + 28);
    const std::uint32_t compression = Get32(h + 30);

    if (headerSize < kInfoHeaderSize || bitsPerPixel != 24 || compression != 0 || width < 1 ||
        storedHeight == 0 || storedHeight == std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    // Rows that overlap the headers are not rows.
    if (std::uint64_t{pixelOffset} < kFileHeaderSize + std::uint64_t{headerSize})
        return std::nullopt;

    const bool topDown = storedHeight < 0;
    const std::uint64_t height = topDown ? std::uint64_t(-std::int64_t{storedHeight}) : std::uint64_t(storedHeight);
    const std::uint64_t rowLength = RowLength(static_cast<std::uint64_t>(width));
    std::uint64_t dataSize = 0;
    std::uint64_t dataEnd = 0;
    if (__builtin_mul_overflow(rowLength, height, &dataSize) ||
        __builtin_add_overflow(dataSize, std::uint64_t{pixelOffset}, &dataEnd) || dataEnd > file.size())
        return std::nullopt;

    // Every row is present in the file, so the image is no larger than it.
    RgbImage image;
    image.width = width;
    image.height = static_cast<int>(height);
    const std::size_t w = static_cast<std::size_t>(width);
    try {
        image.pixels.resize(w * static_cast<std::size_t>(height) * 3);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    const std::uint8_t* rows = file.data() + pixelOffset;
    for (std::size_t y = 0; y < height; ++y) {
        const std::size_t stored = topDown ? y : static_cast<std::size_t>(height) - 1 - y;
        const std::uint8_t* src = rows + stored * rowLength;
        std::uint8_t* dst = image.pixels.data() + y * w * 3;
        for (std::size_t x = 0; x < w; ++x, src += 3, dst += 3) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    return image;
}

namespace {

// libjpeg reports fatal errors through error_exit, which must not return.
// It jumps back to RunCompressor; every frame it leaves holds only trivially
// destructible objects.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

constexpr std::size_t kJpegBufferSize = 16 * 1024;

struct JpegSink {
    jpeg_destination_mgr manager;
    OutputDevice* device;
    JOCTET buffer[kJpegBufferSize];
};

// Everything libjpeg touches, kept outside the frame that calls setjmp so
// that a jump leaves no local of that frame in doubt.
struct JpegJob {
    jpeg_compress_struct compressor;
    JpegErrors errors;
    JpegSink sink;
    const RgbImage* image;
    const JpegSettings* settings;
    JSAMPLE* row; // width * components bytes
};

[[noreturn]] void JumpOnError(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// Nothing is printed: failures are reported by the result alone.
void IgnoreMessage(j_common_ptr, int) {}
void IgnoreOutput(j_common_ptr) {}

bool DeviceWrite(JpegSink* sink, std::size_t size)
{
    try {
        return sink->device->write(sink->buffer, size);
    } catch (...) {
        return false;
    }
}

void StartSink(j_compress_ptr cinfo)
{
    auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
    sink->manager.next_output_byte = sink->buffer;
    sink->manager.free_in_buffer = kJpegBufferSize;
}

boolean FlushFullSink(j_compress_ptr cinfo)
{
    auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
    // libjpeg expects the whole buffer written, whatever free_in_buffer says.
    if (!DeviceWrite(sink, kJpegBufferSize))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    sink->manager.next_output_byte = sink->buffer;
    sink->manager.free_in_buffer = kJpegBufferSize;
    return TRUE;
}

void FinishSink(j_compress_ptr cinfo)
{
    auto* sink = reinterpret_cast<JpegSink*>(cinfo->dest);
    const std::size_t used = kJpegBufferSize - sink->manager.free_in_buffer;
    if (used > 0 && !DeviceWrite(sink, used))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

// ITU-R BT.601 luma with libjpeg's own 16-bit fixed-point weights, so a grey
// picture matches what the library would derive from the same colours.
JSAMPLE Luma(const std::uint8_t* rgb)
{
    const std::uint32_t y = 19595u * rgb[0] + 38470u * rgb[1] + 7471u * rgb[2] + 32768u;
    return static_cast<JSAMPLE>(y >> 16);
}

void FillRow(const JpegJob* job, JDIMENSION y)
{
    const RgbImage& image = *job->image;
    const std::size_t width = static_cast<std::size_t>(image.width);
    const std::uint8_t* src = image.pixels.data() + std::size_t{y} * width * 3;
    if (job->settings->Greyscale) {
        for (std::size_t x = 0; x < width; ++x)
            job->row[x] = Luma(src + 3 * x);
    } else {
        std::memcpy(job->row, src, width * 3);
    }
}

// Locals here are trivial and none is read after a jump.
bool RunCompressor(JpegJob* job)
{
    j_compress_ptr cinfo = &job->compressor;
    cinfo->err = jpeg_std_error(&job->errors.manager);
    job->errors.manager.error_exit = JumpOnError;
    job->errors.manager.emit_message = IgnoreMessage;
    job->errors.manager.output_message = IgnoreOutput;
    if (setjmp(job->errors.jump)) {
        jpeg_destroy_compress(&job->compressor);
        return false;
    }
    jpeg_create_compress(cinfo);

    job->sink.manager.init_destination = StartSink;
    job->sink.manager.empty_output_buffer = FlushFullSink;
    job->sink.manager.term_destination = FinishSink;
    cinfo->dest = &job->sink.manager;

    const JpegSettings& settings = *job->settings;
    cinfo->image_width = static_cast<JDIMENSION>(job->image->width);
    cinfo->image_height = static_cast<JDIMENSION>(job->image->height);
    cinfo->input_components = settings.Greyscale ? 1 : 3;
    cinfo->in_color_space = settings.Greyscale ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(cinfo);
    cinfo->optimize_coding = settings.OptimizeCoding ? TRUE : FALSE;
    cinfo->smoothing_factor = settings.SmoothingFactor;
    jpeg_set_quality(cinfo, settings.Quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);

    JSAMPROW rows[1] = {job->row};
    while (cinfo->next_scanline < cinfo->image_height) {
        FillRow(job, cinfo->next_scanline);
        jpeg_write_scanlines(cinfo, rows, 1);
    }
    jpeg_finish_compress(cinfo);
    jpeg_destroy_compress(cinfo);
    return true;
}

bool SettingsInRange(const JpegSettings& settings)
{
    return settings.Quality >= 1 && settings.Quality <= 100 && settings.SmoothingFactor >= 0 &&
           settings.SmoothingFactor <= 100;
}

} // namespace

bool EncodeJpeg(const RgbImage& image, const JpegSettings& settings, OutputDevice& out)
{
    if (!IsConsistent(image) || !SettingsInRange(settings))
        return false;
    try {
        // Value-initialised, so a jump before jpeg_create_compress finishes
        // still leaves a state jpeg_destroy_compress accepts.
        auto job = std::make_unique<JpegJob>();
        std::vector<JSAMPLE> row(static_cast<std::size_t>(image.width) * (settings.Greyscale ? 1 : 3));
        job->sink.device = &out;
        job->image = &image;
        job->settings = &settings;
        job->row = row.data();
        return RunCompressor(job.get());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

enum class ReadResult { Read, Missing, Unreadable };

ReadResult ReadWholeFile(const std::string& path, Bytes& bytes)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return ReadResult::Missing;
    // Non-blocking, so a FIFO cannot stall the open; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return ReadResult::Unreadable;
    ReadResult result = ReadResult::Unreadable;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        try {
            bytes.clear();
            bytes.reserve(static_cast<std::size_t>(info.st_size));
            std::uint8_t chunk[64 * 1024];
            for (;;) {
                const long n = ReadSome(fd, chunk, sizeof chunk);
                if (n < 0)
                    break;
                if (n == 0) {
                    result = ReadResult::Read;
                    break;
                }
                bytes.insert(bytes.end(), chunk, chunk + n);
            }
        } catch (const std::bad_alloc&) {
            result = ReadResult::Unreadable;
        }
    }
    ::close(fd);
    return result;
}

// The one picture kind a capture produces; anything else is not recognised.
std::optional<RgbImage> DecodePicture(const Bytes& bytes)
{
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return ReadBitmap(bytes);
    return std::nullopt;
}

} // namespace

int ConvertPictureToJpeg(const std::string& source, const std::string& target, const JpegSettings& settings)
{
    if (source.empty() || target.empty() || !SettingsInRange(settings))
        return kJpegBadArgument;

    std::optional<RgbImage> image;
    {
        Bytes bytes;
        switch (ReadWholeFile(source, bytes)) {
        case ReadResult::Missing:
            return kJpegNoSource;
        case ReadResult::Unreadable:
            return kJpegUnreadable;
        case ReadResult::Read:
            break;
        }
        image = DecodePicture(bytes);
    }
    if (!image)
        return kJpegUnreadable;

    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return kJpegNotWritten;
    FileDevice device(fd);
    const bool encoded = EncodeJpeg(*image, settings, device);
    const bool closed = device.close();
    if (encoded && closed)
        return kJpegWritten;
    // Half a JPEG is worse than none: remove what this call created or truncated.
    ::unlink(target.c_str());
    return kJpegNotWritten;
}

} // namespace quorvane
