#pragma once
// DEFLATE of one file on all cores: the input is cut into chunks that
// libdeflate compresses independently, every chunk but the last is made to
// end on a byte boundary without a final block, and the pieces are joined in
// order into one raw DEFLATE stream that any inflater reads as usual.

#include "package/deflate_settings.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorvane {

struct DeflateOutcome {
    bool ok = false;
    std::string error;       // when not ok
    std::uint32_t crc32 = 0; // of the bytes read
    std::uint64_t bytesRead = 0;
};

// Receives the compressed stream in order; false stops the work.
using DeflateSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// Asked before each chunk is read: a reason (such as "cancelled") stops the
// work with that reason as its error; null lets it go on.
using DeflateStop = std::function<const char*()>;

// Reads fd to its end and deflates it as deflate_settings.h says into sink,
// with `threads` compressors (at least 1). Memory stays bounded by a few
// chunks per thread whatever the file's size. A read error fails the whole
// stream. bytesDone, when given, grows as input is read. The output depends
// on the chunk size but never on the number of threads.
DeflateOutcome DeflateInParallel(int fd, unsigned threads, const DeflateSink& sink,
                                 std::atomic<std::uint64_t>* bytesDone = nullptr, const DeflateStop& stop = {},
                                 std::size_t chunkSize = kDeflateChunkSize);

// Turns a complete raw DEFLATE stream into one that another can follow:
// clears its final block's BFINAL bit and appends an empty stored block,
// which ends it on a byte boundary. Returns how many bits of the final
// block's last byte were unused (0 to 7), or -1 when the stream is not
// valid DEFLATE or has bytes after its end.
int EndWithoutFinalBlock(std::vector<std::uint8_t>& stream);

} // namespace quorvane
