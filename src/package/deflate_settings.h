#pragma once
// How every entry is deflated, by the streaming compressor and by the one
// that splits a file over the cores alike: level 8, raw DEFLATE (no zlib
// header or trailer, as ZIP wants it) with the full 32 KiB window.

#include <cstddef>

#include <zlib.h>

namespace quorvane {

inline constexpr int kDeflateLevel = 8;
inline constexpr int kDeflateWindowBits = 15;
inline constexpr std::size_t kDeflateWindowSize = std::size_t{1} << kDeflateWindowBits;
inline constexpr int kDeflateMemoryLevel = 8;

// deflateInit2 with the settings above; Z_OK when the stream is ready.
inline int StartRawDeflate(z_stream& stream)
{
    // Negative window bits ask zlib for a raw stream.
    return deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -kDeflateWindowBits, kDeflateMemoryLevel,
                        Z_DEFAULT_STRATEGY);
}

} // namespace quorvane
