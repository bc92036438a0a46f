#pragma once
// Where the blocks of a raw DEFLATE stream lie, found by decoding their
// headers and codes without producing the data: what joining independently
// compressed chunks needs to know, at a fraction of a full inflate's cost.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorvane {

// Bit offsets from the stream's first bit (bit 0 of byte 0): where the final
// block's header starts, and the bit just after its end-of-block code.
struct FinalBlock {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const FinalBlock&, const FinalBlock&) = default;
};

// Walks the stream from its start to the end of its final block. Nothing
// when the bytes are not valid DEFLATE or end before the final block does,
// by the same rules as zlib's inflate with a 32 KiB window (a distance may
// not reach back before the stream's start). Bytes after the final block
// are not looked at.
std::optional<FinalBlock> FindFinalBlock(const std::uint8_t* data, std::size_t size);

} // namespace quorvane
