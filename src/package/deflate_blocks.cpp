#include "package/deflate_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace quorvane {
namespace {

constexpr int kMaxCodeLength = 15;
// Codes up to this long are looked up in one step; longer ones, which only
// rare symbols get, are decoded bit by bit.
constexpr int kLiteralTableBits = 11;
constexpr int kDistanceTableBits = 8;
constexpr int kCodeLengthTableBits = 7; // code length codes are at most 7 bits

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                             33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                             1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of its code length code.
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Reads the stream's bits least significant first, as DEFLATE packs them.
// Past the end it reads zeros, and says so once that has gone too far for
// any decoding to stop by itself.
class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // At least 56 bits buffered afterwards; false once far past the end.
    bool refill()
    {
        if (size_ - std::min(next_, size_) >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data_ + next_, 8);
            if constexpr (std::endian::native == std::endian::big)
                word = __builtin_bswap64(word);
            // Bits above the whole bytes taken are the next bytes' own, so
            // loading them again later changes nothing.
            buffer_ |= word << count_;
            const int bytes = (63 - count_) >> 3;
            next_ += static_cast<std::size_t>(bytes);
            count_ += 8 * bytes;
            return true;
        }
        while (count_ <= 56) {
            const std::uint64_t byte = next_ < size_ ? data_[next_] : 0;
            buffer_ |= byte << count_;
            ++next_;
            count_ += 8;
        }
        // Zeros past the end decode to something, maybe forever.
        return next_ < size_ + 16;
    }

    bool ensure(int bits) { return count_ >= bits || refill(); }
    std::uint32_t peek(int bits) const { return static_cast<std::uint32_t>(buffer_ & ((std::uint64_t{1} << bits) - 1)); }
    void drop(int bits)
    {
        buffer_ >>= bits;
        count_ -= bits;
    }
    std::uint32_t take(int bits)
    {
        const std::uint32_t value = peek(bits);
        drop(bits);
        return value;
    }

    std::uint64_t position() const { return 8 * std::uint64_t(next_) - std::uint64_t(count_); }
    bool overran() const { return position() > 8 * std::uint64_t(size_); }

    // Continues at a byte offset, dropping what is buffered.
    void seek(std::uint64_t byte)
    {
        next_ = static_cast<std::size_t>(std::min<std::uint64_t>(byte, size_ + 16));
        buffer_ = 0;
        count_ = 0;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0; // the next byte to buffer
    std::uint64_t buffer_ = 0;
    int count_ = 0;
};

enum class CodeKind { CodeLengths, Literals, Distances };

// A canonical Huffman code: a table indexed by the next tableBits bits for
// the short codes, and the counts and sorted symbols for the long ones.
template <int TableBits, int Symbols>
class HuffmanCode {
public:
    // Follows zlib: over-subscribed lengths are refused; an incomplete code
    // only as a literal or distance code with a single one-bit code, and no
    // codes at all only as a distance code (which then must never be used).
    bool build(const std::uint8_t* lengths, int n, CodeKind kind)
    {
        std::array<std::uint16_t, kMaxCodeLength + 1> offsets{};
        counts_.fill(0);
        for (int s = 0; s < n; ++s)
            ++counts_[lengths[s]];
        counts_[0] = 0;
        int longest = kMaxCodeLength;
        while (longest > 0 && counts_[longest] == 0)
            --longest;
        table_.fill(0);
        if (longest == 0)
            return kind == CodeKind::Distances;
        int left = 1;
        for (int length = 1; length <= kMaxCodeLength; ++length) {
            left = (left << 1) - counts_[length];
            if (left < 0)
                return false;
        }
        if (left > 0 && (kind == CodeKind::CodeLengths || longest != 1))
            return false;

        for (int length = 1; length < kMaxCodeLength; ++length)
            offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + counts_[length]);
        std::array<std::uint32_t, kMaxCodeLength + 1> next{};
        std::uint32_t code = 0;
        for (int length = 1; length <= kMaxCodeLength; ++length) {
            code = (code + counts_[length - 1]) << 1;
            next[length] = code;
        }
        for (int s = 0; s < n; ++s) {
            const int length = lengths[s];
            if (length == 0)
                continue;
            sorted_[offsets[length]++] = static_cast<std::uint16_t>(s);
            const std::uint32_t c = next[length]++;
            if (length > TableBits)
                continue;
            std::uint32_t reversed = 0;
            for (int i = 0; i < length; ++i)
                reversed |= ((c >> i) & 1u) << (length - 1 - i);
            const std::uint32_t entry = std::uint32_t(s) << 8 | std::uint32_t(length);
            for (std::uint32_t i = reversed; i < table_.size(); i += 1u << length)
                table_[i] = entry;
        }
        return true;
    }

    // The next symbol, or -1 when the bits are no code of this one. The
    // reader must hold at least 15 bits.
    int decode(BitReader& in) const
    {
        const std::uint32_t entry = table_[in.peek(TableBits)];
        if (entry != 0) {
            in.drop(static_cast<int>(entry & 0xff));
            return static_cast<int>(entry >> 8);
        }
        // Longer than the table: the canonical code, one bit at a time.
        int code = 0, first = 0, index = 0;
        for (int length = 1; length <= kMaxCodeLength; ++length) {
            code |= static_cast<int>(in.take(1));
            const int count = counts_[length];
            if (code - count < first)
                return sorted_[index + (code - first)];
            index += count;
            first = (first + count) << 1;
            code <<= 1;
        }
        return -1;
    }

private:
    std::array<std::uint32_t, std::size_t{1} << TableBits> table_{};
    std::array<std::uint16_t, kMaxCodeLength + 1> counts_{};
    std::array<std::uint16_t, Symbols> sorted_{};
};

using LiteralCode = HuffmanCode<kLiteralTableBits, 288>;
using DistanceCode = HuffmanCode<kDistanceTableBits, 32>;

// The fixed codes, with the two literal/length and two distance symbols
// that are never valid, as zlib builds them.
struct FixedCodes {
    LiteralCode literals;
    DistanceCode distances;
    FixedCodes()
    {
        std::uint8_t lengths[288];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        literals.build(lengths, 288, CodeKind::Literals);
        std::fill(lengths, lengths + 32, 5);
        distances.build(lengths, 32, CodeKind::Distances);
    }
};

// Reads a dynamic block's header into its two codes.
bool ReadDynamicCodes(BitReader& in, LiteralCode& literals, DistanceCode& distances)
{
    if (!in.ensure(14))
        return false;
    const int literalCount = static_cast<int>(in.take(5)) + 257;
    const int distanceCount = static_cast<int>(in.take(5)) + 1;
    const int codeLengthCount = static_cast<int>(in.take(4)) + 4;
    if (literalCount > 286 || distanceCount > 30)
        return false;
    std::uint8_t codeLengthLengths[19] = {};
    for (int i = 0; i < codeLengthCount; ++i) {
        if (!in.ensure(3))
            return false;
        codeLengthLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(in.take(3));
    }
    HuffmanCode<kCodeLengthTableBits, 19> codeLengths;
    if (!codeLengths.build(codeLengthLengths, 19, CodeKind::CodeLengths))
        return false;

    // The two codes' lengths run on as one sequence; a repeat may cross.
    std::uint8_t lengths[286 + 30];
    const int total = literalCount + distanceCount;
    for (int have = 0; have < total;) {
        if (!in.ensure(kMaxCodeLength + 7))
            return false;
        const int symbol = codeLengths.decode(in);
        if (symbol < 0)
            return false;
        if (symbol < 16) {
            lengths[have++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        int repeat;
        if (symbol == 16) {
            if (have == 0)
                return false;
            value = lengths[have - 1];
            repeat = 3 + static_cast<int>(in.take(2));
        } else if (symbol == 17) {
            repeat = 3 + static_cast<int>(in.take(3));
        } else {
            repeat = 11 + static_cast<int>(in.take(7));
        }
        if (have + repeat > total)
            return false;
        std::fill(lengths + have, lengths + have + repeat, value);
        have += repeat;
    }
    if (lengths[256] == 0)
        return false; // no end-of-block code
    return literals.build(lengths, literalCount, CodeKind::Literals)
        && distances.build(lengths + literalCount, distanceCount, CodeKind::Distances);
}

// Decodes one block's symbols up to its end-of-block code, counting the
// bytes they stand for in produced.
bool SkipCodes(BitReader& reader, const LiteralCode& literals, const DistanceCode& distances,
               std::uint64_t& producedSoFar)
{
    // Local copies stay in registers; the caller's could alias each other.
    BitReader in = reader;
    std::uint64_t produced = producedSoFar;
    bool ended = false;
    for (;;) {
        // The most one symbol takes: 15 + 5 bits of length, 15 + 13 of distance.
        if (!in.ensure(48))
            break;
        int symbol = literals.decode(in);
        if (symbol < 256) {
            if (symbol < 0)
                break;
            ++produced;
            continue;
        }
        if (symbol == 256) {
            ended = true;
            break;
        }
        symbol -= 257;
        if (symbol >= 29)
            break;
        const std::uint32_t length = kLengthBase[symbol] + in.take(kLengthExtra[symbol]);
        const int code = distances.decode(in);
        if (code < 0 || code >= 30)
            break;
        const std::uint32_t distance = kDistanceBase[code] + in.take(kDistanceExtra[code]);
        if (distance > produced)
            break; // reaches back before the stream's start
        produced += length;
    }
    reader = in;
    producedSoFar = produced;
    return ended;
}

} // namespace

std::optional<FinalBlock> FindFinalBlock(const std::uint8_t* data, std::size_t size)
{
    static const FixedCodes fixed;
    BitReader in(data, size);
    LiteralCode literals;
    DistanceCode distances;
    std::uint64_t produced = 0;
    for (;;) {
        const std::uint64_t start = in.position();
        if (!in.ensure(3))
            return std::nullopt;
        const bool final = in.take(1) != 0;
        switch (in.take(2)) {
        case 0: { // stored: from the next byte boundary, LEN, its complement, the bytes
            const std::uint64_t at = (in.position() + 7) / 8;
            if (at + 4 > size)
                return std::nullopt;
            const unsigned length = data[at] | unsigned(data[at + 1]) << 8;
            const unsigned complement = data[at + 2] | unsigned(data[at + 3]) << 8;
            if (length != (~complement & 0xffff) || at + 4 + length > size)
                return std::nullopt;
            in.seek(at + 4 + length);
            produced += length;
            break;
        }
        case 1:
            if (!SkipCodes(in, fixed.literals, fixed.distances, produced))
                return std::nullopt;
            break;
        case 2:
            if (!ReadDynamicCodes(in, literals, distances) || !SkipCodes(in, literals, distances, produced))
                return std::nullopt;
            break;
        default:
            return std::nullopt;
        }
        if (in.overran())
            return std::nullopt;
        if (final)
            return FinalBlock{start, in.position()};
    }
}

} // namespace quorvane
