#pragma once
// The final block of a raw DEFLATE stream as zlib's own inflate finds it,
// stopping at every block boundary (Z_BLOCK): the yardstick for the
// program's faster walk, in the tests and the fuzzer.

#include "package/deflate_blocks.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>
#include <zlib.h>

namespace quorvane_reference {

inline std::optional<quorvane::FinalBlock> FinalBlockByZlib(const std::uint8_t* data, std::size_t size)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return std::nullopt;
    std::vector<std::uint8_t> scratch(64 * 1024);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    std::uint64_t blockStart = 0;
    std::optional<quorvane::FinalBlock> found;
    while (!found) {
        z.next_out = scratch.data();
        z.avail_out = static_cast<uInt>(scratch.size());
        if (inflate(&z, Z_BLOCK) != Z_OK)
            break;
        // At a block boundary the unread bits of the bytes taken are in the low six bits.
        if (z.data_type & 128) {
            const std::uint64_t at = 8 * std::uint64_t(z.next_in - data) - (z.data_type & 63);
            if (z.data_type & 64)
                found = quorvane::FinalBlock{blockStart, at};
            else
                blockStart = at;
        } else if (z.avail_in == 0 && z.avail_out != 0) {
            break; // cut short
        }
    }
    inflateEnd(&z);
    return found;
}

} // namespace quorvane_reference
