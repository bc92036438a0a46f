#pragma once
// DEFLATE of one file on all cores: the input is cut into blocks, each block
// is compressed on its own with the 32 KiB before it as preset dictionary and
// ends on a byte boundary, and the pieces are joined in order into one raw
// DEFLATE stream that any inflater reads as usual.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quorvane {

inline constexpr std::size_t kDeflateBlockSize = 128 * 1024;

struct DeflateOutcome {
    bool ok = false;
    std::string error;       // when not ok
    std::uint32_t crc32 = 0; // of the bytes read
    std::uint64_t bytesRead = 0;
};

// Receives the compressed stream in order; false stops the work.
using DeflateSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// Asked before each block is read: a reason (such as "cancelled") stops the
// work with that reason as its error; null lets it go on.
using DeflateStop = std::function<const char*()>;

// Reads fd to its end and deflates it as deflate_settings.h says into sink, with `threads` compressors (at least 1). Memory stays bounded by a
// few blocks per thread whatever the file's size. A read error fails the
// whole stream. bytesDone, when given, grows as input is read.
DeflateOutcome DeflateInParallel(int fd, unsigned threads, const DeflateSink& sink,
                                 std::atomic<std::uint64_t>* bytesDone = nullptr, const DeflateStop& stop = {});

} // namespace quorvane
