#pragma once
// How every entry is deflated: level 8, raw DEFLATE (no zlib header or
// trailer, as ZIP wants it). Small files stream through zlib with the full
// 32 KiB window; big ones are cut into chunks that libdeflate compresses on
// all cores.

#include <cstddef>

#include <zlib.h>

namespace quorvane {

inline constexpr int kDeflateLevel = 8;
inline constexpr int kDeflateWindowBits = 15;
inline constexpr int kDeflateMemoryLevel = 8;
// Big enough that starting each chunk afresh costs little ratio, small
// enough that a few per thread keep memory flat.
inline constexpr std::size_t kDeflateChunkSize = std::size_t{1} << 20;

// deflateInit2 with the settings above; Z_OK when the stream is ready.
inline int StartRawDeflate(z_stream& stream)
{
    // Negative window bits ask zlib for a raw stream.
    return deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -kDeflateWindowBits, kDeflateMemoryLevel,
                        Z_DEFAULT_STRATEGY);
}

} // namespace quorvane
