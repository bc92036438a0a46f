#include "package/preview_picture.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include <jpeglib.h>
#include <jerror.h>

namespace quorvane {

namespace {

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
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    cinfo->optimize_coding = settings.OptimizeCoding ? TRUE : FALSE;
    cinfo->smoothing_factor = settings.SmoothingFactor;
    jpeg_set_quality(cinfo, settings.Quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);

    // libjpeg only reads the rows it is given.
    const std::size_t stride = static_cast<std::size_t>(job->image->width) * 3;
    auto* pixels = const_cast<JSAMPLE*>(job->image->pixels.data());
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = pixels + std::size_t{cinfo->next_scanline} * stride;
        jpeg_write_scanlines(cinfo, &row, 1);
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
        job->sink.device = &out;
        job->image = &image;
        job->settings = &settings;
        return RunCompressor(job.get());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool WriteJpegFile(const RgbImage& image, const JpegSettings& settings, const std::string& path, std::string* why)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (why)
            *why = std::strerror(errno);
        return false;
    }
    FileDevice device(fd);
    const bool encoded = EncodeJpeg(image, settings, device);
    const bool closed = device.close();
    if (encoded && closed)
        return true;
    // Half a JPEG is worse than none.
    ::unlink(path.c_str());
    if (why)
        *why = !device.error().empty() ? device.error() : std::string("the picture cannot be encoded");
    return false;
}

} // namespace quorvane
