// Finding a DEFLATE stream's final block without inflating it: the walk must
// agree with zlib's own inflate, stopped at each block boundary, on streams
// from every kind of encoder and on every way of damaging one.

#include "package/deflate_blocks.h"
#include "zlib_final_block.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <random>
#include <string>
#include <vector>
#include <zlib.h>

using quorvane::FinalBlock;
using quorvane::FindFinalBlock;
using quorvane_reference::FinalBlockByZlib;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string Describe(const std::optional<FinalBlock>& block)
{
    return block ? std::to_string(block->start) + ".." + std::to_string(block->end) : "none";
}

void ExpectSameAsZlib(const Bytes& stream)
{
    const auto ours = FindFinalBlock(stream.data(), stream.size());
    const auto zlibs = FinalBlockByZlib(stream.data(), stream.size());
    EXPECT_EQ(ours, zlibs) << "found " << Describe(ours) << ", zlib found " << Describe(zlibs);
}

// zlib with a strategy, the input given in pieces with a flush after each:
// Z_SYNC_FLUSH leaves empty stored blocks, Z_PARTIAL_FLUSH empty fixed ones.
Bytes Zlib(const Bytes& input, int level, int strategy, int flush = Z_NO_FLUSH, std::size_t piece = 0)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, uLong(input.size())) + 64 + input.size() / 8);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    std::size_t at = 0;
    do {
        const std::size_t n = piece ? std::min(piece, input.size() - at) : input.size() - at;
        z.next_in = const_cast<Bytef*>(input.data() + at);
        z.avail_in = uInt(n);
        at += n;
        EXPECT_NE(deflate(&z, at == input.size() ? Z_FINISH : flush), Z_STREAM_ERROR);
    } while (at < input.size());
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

Bytes Libdeflate(const Bytes& input, int level)
{
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(compressor, input.size()));
    out.resize(libdeflate_deflate_compress(compressor, input.data(), input.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

Bytes Content(std::size_t size, unsigned seed, std::size_t stretch = 4096)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    // Stretches of noise, of text-like runs and of one repeated byte, so
    // the encoders use literals, matches, long codes and stored blocks.
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t part = i / stretch % 3;
        bytes[i] = part == 0 ? std::uint8_t(random()) : part == 1 ? std::uint8_t("glyf loca cmap "[i % 15]) : 0;
    }
    return bytes;
}

// Writes bits least significant first, as DEFLATE packs them; Huffman codes
// go most significant bit first.
struct BitWriter {
    Bytes bytes;
    int used = 8;
    void put(std::uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= std::uint8_t(((value >> i) & 1u) << used++);
        }
    }
    void code(std::uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i)
            put((value >> i) & 1u, 1);
    }
};

// One final dynamic block that holds nothing but its end-of-block code.
// The code length code gives symbols 0 to 13, 16 and 17 four bits each, which is
// complete, so each length is written as its own value; `repeatFirst` opens
// the lengths with a repeat of the previous one, which does not exist yet.
// Symbols 0 to 2 must have no code.
Bytes DynamicBlock(std::vector<int> literals, std::vector<int> distances, bool repeatFirst = false)
{
    BitWriter out;
    out.put(1, 1);
    out.put(2, 2);
    out.put(std::uint32_t(literals.size() - 257), 5);
    out.put(std::uint32_t(distances.size() - 1), 5);
    out.put(19 - 4, 4);
    const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    for (int symbol : order)
        out.put(symbol <= 13 || symbol == 16 || symbol == 17 ? 4 : 0, 3);
    std::vector<int> lengths = literals;
    lengths.insert(lengths.end(), distances.begin(), distances.end());
    if (repeatFirst) {
        // In place of the first three, which are all 0.
        out.code(14, 4);
        out.put(0, 2);
        lengths.erase(lengths.begin(), lengths.begin() + 3);
    }
    for (int length : lengths)
        out.code(std::uint32_t(length), 4);
    // The canonical code of symbol 256.
    int count[16] = {}, next[16] = {};
    for (int length : literals)
        ++count[length];
    count[0] = 0;
    for (int bits = 1, code = 0; bits < 16; ++bits)
        next[bits] = code = (code + count[bits - 1]) << 1;
    for (int symbol = 0; symbol < 256; ++symbol)
        ++next[literals[std::size_t(symbol)]];
    out.code(std::uint32_t(next[literals[256]]), literals[256]);
    return out.bytes;
}

// Lengths for n symbols, all 0 but those given.
std::vector<int> Lengths(std::size_t n, std::initializer_list<std::pair<std::size_t, int>> given)
{
    std::vector<int> lengths(n, 0);
    for (auto [symbol, length] : given)
        lengths[symbol] = length;
    return lengths;
}

} // namespace

TEST(FindFinalBlock, HoldsDynamicBlockHeadersToZlibsRules)
{
    const auto endAndOne = Lengths(286, {{256, 1}, {257, 1}});
    const auto twoDistances = Lengths(30, {{0, 1}, {1, 1}});
    const struct {
        const char* name;
        Bytes stream;
        bool valid;
    } cases[] = {
        {"286 literal/length and 30 distance codes", DynamicBlock(endAndOne, twoDistances), true},
        {"287 literal/length codes", DynamicBlock(Lengths(287, {{256, 1}, {257, 1}}), twoDistances), false},
        {"288 literal/length codes", DynamicBlock(Lengths(288, {{256, 1}, {257, 1}}), twoDistances), false},
        {"31 distance codes", DynamicBlock(endAndOne, Lengths(31, {{0, 1}, {1, 1}})), false},
        {"no distance codes at all, and none used", DynamicBlock(endAndOne, Lengths(1, {})), true},
        {"a single one-bit distance code", DynamicBlock(endAndOne, Lengths(1, {{0, 1}})), true},
        {"a single two-bit distance code", DynamicBlock(endAndOne, Lengths(2, {{0, 2}})), false},
        {"a single one-bit literal code, end-of-block", DynamicBlock(Lengths(257, {{256, 1}}), twoDistances), true},
        {"an incomplete literal code", DynamicBlock(Lengths(259, {{256, 2}, {257, 2}, {258, 2}}), twoDistances),
         false},
        {"an over-subscribed literal code", DynamicBlock(Lengths(259, {{256, 1}, {257, 1}, {258, 1}}), twoDistances),
         false},
        {"no end-of-block code", DynamicBlock(Lengths(259, {{257, 1}, {258, 1}}), twoDistances), false},
        {"lengths that open with a repeat", DynamicBlock(endAndOne, twoDistances, true), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindFinalBlock(c.stream.data(), c.stream.size()).has_value(), c.valid);
        ExpectSameAsZlib(c.stream);
    }
}

TEST(FindFinalBlock, AgreesWithZlibOnEveryEncoder)
{
    const std::vector<Bytes> contents{{}, {'x'}, Content(3000, 1), Content(200000, 2), Bytes(70000, 0)};
    for (const Bytes& content : contents) {
        std::vector<std::pair<std::string, Bytes>> streams;
        for (int level : {0, 1, 6, 9})
            for (int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED})
                streams.emplace_back("zlib " + std::to_string(level) + "/" + std::to_string(strategy),
                                     Zlib(content, level, strategy));
        streams.emplace_back("zlib, sync flushes", Zlib(content, 6, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH, 777));
        streams.emplace_back("zlib, partial flushes", Zlib(content, 6, Z_DEFAULT_STRATEGY, Z_PARTIAL_FLUSH, 777));
        for (int level : {0, 1, 6, 8, 12})
            streams.emplace_back("libdeflate " + std::to_string(level), Libdeflate(content, level));
        for (const auto& [name, stream] : streams) {
            SCOPED_TRACE(name + " of " + std::to_string(content.size()) + " bytes");
            const auto block = FindFinalBlock(stream.data(), stream.size());
            ASSERT_TRUE(block.has_value());
            EXPECT_EQ((block->end + 7) / 8, stream.size()) << "the final block ends in the last byte";
            ExpectSameAsZlib(stream);
        }
    }
}

TEST(FindFinalBlock, AgreesWithZlibOnEveryDamage)
{
    // Several blocks of each kind, small enough to damage every bit.
    const Bytes content = Content(5000, 3, 400);
    const std::vector<Bytes> streams{Zlib(content, 6, Z_DEFAULT_STRATEGY, Z_PARTIAL_FLUSH, 3000),
                                     Zlib(content, 1, Z_FIXED, Z_SYNC_FLUSH, 2000), Libdeflate(content, 8),
                                     Libdeflate(Bytes(content.begin(), content.begin() + 600), 12)};
    for (const Bytes& stream : streams) {
        SCOPED_TRACE(std::to_string(stream.size()) + "-byte stream");
        for (std::size_t size = 0; size < stream.size(); ++size) {
            SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
            ExpectSameAsZlib(Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(size)));
            EXPECT_FALSE(FindFinalBlock(stream.data(), size).has_value());
        }
        for (std::size_t bit = 0; bit < 8 * stream.size(); ++bit) {
            SCOPED_TRACE("bit " + std::to_string(bit) + " flipped");
            Bytes damaged = stream;
            damaged[bit / 8] ^= std::uint8_t(1u << (bit % 8));
            ExpectSameAsZlib(damaged);
        }
    }
    // Bytes after the end are not looked at.
    Bytes longer = streams[0];
    longer.push_back(0xff);
    EXPECT_EQ(FindFinalBlock(longer.data(), longer.size()), FindFinalBlock(streams[0].data(), streams[0].size()));
}
