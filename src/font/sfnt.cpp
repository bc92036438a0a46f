/*
 * Reads the table directories of an sfnt font or 'ttcf' collection from a ByteSource, writes one
 * face back out as a standalone font, and rebuilds a name table under a new family. LayoutReader
 * pulls headers through fetch(), which turns any failed read into a ReadError, and keeps the
 * reason a file is refused in failure_ for ReadSfntLayout to hand on. WriteStandaloneFace takes a
 * parsed layout, lays out a tag-sorted directory, streams each table through one buffer into a
 * ChecksumAccumulator and the output, then seeks back to write the directory and head's
 * checkSumAdjustment. RenamedNameTable parses with ParseNames, drops the family records, and
 * places every string in a deduplicated storage area whose offsets must fit 16 bits.
 */
#include "font/sfnt.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {
namespace {

// The signatures a file may open with: three single-font versions and the collection header. Any
// other first four bytes make the file NotSfnt.
constexpr std::uint32_t kTrueType = 0x00010000;
constexpr std::uint32_t kAppleTrueType = SfntTag('t', 'r', 'u', 'e');
constexpr std::uint32_t kOpenTypeCff = SfntTag('O', 'T', 'T', 'O');
constexpr std::uint32_t kCollection = SfntTag('t', 't', 'c', 'f');
constexpr std::uint32_t kHead = SfntTag('h', 'e', 'a', 'd');
// checkSumAdjustment is set to this constant minus the sum of the font written with the field
// zero, so the finished file sums to this constant.
constexpr std::uint32_t kChecksumMagic = 0xB1B0AFBA;
// Where head keeps checkSumAdjustment.
constexpr std::uint32_t kAdjustmentOffset = 8;
// FreeType addresses a face of a collection with 16 bits.
constexpr std::uint32_t kMaxFaces = 0xFFFF;
// searchRange, 16 times the largest power of two up to the table count, must
// fit in 16 bits.
constexpr std::size_t kMaxTables = 4095;
// Size of the one buffer WriteStandaloneFace copies tables through, so memory does not grow with
// table length. It is larger than head's first 12 bytes, so checkSumAdjustment always falls in the
// first chunk.
constexpr std::size_t kCopyChunk = 64 * 1024;

// sfnt stores integers most significant byte first, so the bytes 0x01 0x02 read as 0x0102.
std::uint16_t Get16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

std::uint32_t Get32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void Put16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void Put32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void Set32(std::uint8_t* p, std::uint32_t value)
{
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

// 'true' and 'OTTO' are accepted next to 0x00010000, both at the file start and in each face of a
// collection.
bool IsSingleFontVersion(std::uint32_t version)
{
    return version == kTrueType || version == kAppleTrueType || version == kOpenTypeCff;
}

// Sums big-endian words over bytes that arrive in pieces of any size.
class ChecksumAccumulator {
public:
    // Three stages: bytes first complete a word left pending by an earlier call, then whole words
    // are summed straight from p, then up to three leftover bytes wait in word_. Pieces of 6 and 2
    // bytes thus sum the same two words as one 8-byte piece.
    void add(const std::uint8_t* p, std::size_t n)
    {
        for (; n > 0 && pending_ > 0; --n)
            push(*p++);
        for (; n >= 4; n -= 4, p += 4)
            sum_ += Get32(p);
        for (; n > 0; --n)
            push(*p++);
    }
    // Pads a pending partial word with zeros without changing state, so pending bytes 0xAB 0xCD
    // count as 0xABCD0000 and adding may continue afterwards. The sum wraps modulo 2^32.
    std::uint32_t finish() const
    {
        std::uint8_t last[4] = {};
        std::memcpy(last, word_, pending_);
        return sum_ + (pending_ ? Get32(last) : 0);
    }

private:
    void push(std::uint8_t byte)
    {
        word_[pending_++] = byte;
        if (pending_ == 4) {
            sum_ += Get32(word_);
            pending_ = 0;
        }
    }
    std::uint32_t sum_ = 0;
    std::uint8_t word_[4] = {};
    std::size_t pending_ = 0;
};

struct Failure {
    SfntProblem problem;
    std::string why;
};

class LayoutReader {
public:
    explicit LayoutReader(const ByteSource& source) : source_(source), size_(source.size()) {}

    // A single font has its directory at offset 0; a collection lists one 32-bit face offset per
    // face after its 12-byte header, and version 2 adds 12 bytes of signature tag, length and
    // offset after those.
    std::optional<SfntLayout> read()
    {
        SfntLayout layout;
        layout.fileSize = size_;
        std::uint8_t header[12];
        if (size_ < 4)
            return fail(SfntProblem::NotSfnt, "it is too short to be a font");
        if (!fetch(0, header, 4))
            return std::nullopt;
        const std::uint32_t magic = Get32(header);
        if (IsSingleFontVersion(magic)) {
            if (!readFace(0, layout))
                return std::nullopt;
            return layout;
        }
        if (magic != kCollection)
            return fail(SfntProblem::NotSfnt, "it has no font signature");

        layout.collection = true;
        if (size_ < 12)
            return fail(SfntProblem::CutShort, "the collection header ends past the end of the file");
        if (!fetch(0, header, 12))
            return std::nullopt;
        const std::uint16_t major = Get16(header + 4);
        if (major != 1 && major != 2)
            return fail(SfntProblem::Malformed, "unknown collection version " + std::to_string(major));
        const std::uint32_t count = Get32(header + 8);
        if (count == 0)
            return fail(SfntProblem::Malformed, "the collection holds no faces");
        if (count > kMaxFaces)
            return fail(SfntProblem::Malformed,
                        "the collection claims " + std::to_string(count) + " faces");
        // Example: 3 faces in a version 2 header end at 12 + 3*4 + 12 = 36 bytes, all checked
        // against the file size before they are read.
        const std::uint64_t offsetsEnd = 12 + std::uint64_t(count) * 4;
        const std::uint64_t headerEnd = offsetsEnd + (major == 2 ? 12 : 0);
        if (headerEnd > size_)
            return fail(SfntProblem::CutShort, "the collection header ends past the end of the file");
        // Holds the face offsets and, for version 2, the signature fields after them, read in one
        // fetch.
        std::vector<std::uint8_t> offsets(static_cast<std::size_t>(headerEnd - 12));
        if (!fetch(12, offsets.data(), offsets.size()))
            return std::nullopt;
        if (major == 2) {
            const std::uint8_t* dsig = offsets.data() + count * 4;
            const std::uint32_t length = Get32(dsig + 4);
            // The signature is only checked when its tag names DSIG and its length is non-zero;
            // the sum is taken in 64 bits so offset plus length cannot wrap.
            if (Get32(dsig) == SfntTag('D', 'S', 'I', 'G') && length > 0
                && std::uint64_t(Get32(dsig + 8)) + length > size_)
                return fail(SfntProblem::CutShort,
                            "the collection's signature ends past the end of the file");
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            // fail() puts this prefix in front of every message about this face, such as "face 2
            // of 3: ".
            facePrefix_ = "face " + std::to_string(i + 1) + " of " + std::to_string(count) + ": ";
            if (!readFace(Get32(offsets.data() + i * 4), layout))
                return std::nullopt;
        }
        return layout;
    }

    const Failure& failure() const { return failure_; }

private:
    std::nullopt_t fail(SfntProblem problem, std::string why)
    {
        failure_ = {problem, facePrefix_ + std::move(why)};
        return std::nullopt;
    }

    // A failed read becomes a ReadError, which ReadSfntLayout then extends with the source's own
    // readError().
    bool fetch(std::uint64_t offset, void* into, std::size_t count)
    {
        if (source_.read(offset, into, count))
            return true;
        fail(SfntProblem::ReadError, "reading failed");
        return false;
    }

    // Reads one 12-byte offset table and its 16-byte entries, and appends the face to layout only
    // once every check passes, so a refused face leaves no partial entry.
    bool readFace(std::uint64_t offset, SfntLayout& layout)
    {
        std::uint8_t header[12];
        if (offset + 12 > size_) {
            fail(SfntProblem::CutShort, "the table directory ends past the end of the file");
            return false;
        }
        if (!fetch(offset, header, sizeof header))
            return false;
        SfntFace face;
        face.version = Get32(header);
        if (!IsSingleFontVersion(face.version)) {
            fail(SfntProblem::Malformed, "unknown font version " + SfntTagText(face.version));
            return false;
        }
        const std::uint16_t count = Get16(header + 4);
        if (count == 0 || count > kMaxTables) {
            fail(SfntProblem::Malformed, "the font claims " + std::to_string(count) + " tables");
            return false;
        }
        // Example: a face at offset 0 with 10 tables has its directory end at 12 + 10*16 = 172.
        const std::uint64_t directoryEnd = offset + 12 + std::uint64_t(count) * 16;
        if (directoryEnd > size_) {
            fail(SfntProblem::CutShort, "the table directory ends past the end of the file");
            return false;
        }
        // Faces of a collection may point at one directory: without a bound
        // their entries could outnumber the file's bytes many times over.
        entries_ += count;
        // entries_ counts across all faces, so a 1000-byte file accepts at most 62 entries in
        // total (62*16 = 992).
        if (entries_ * 16 > size_) {
            fail(SfntProblem::Malformed, "more table entries than the file can hold");
            return false;
        }
        std::vector<std::uint8_t> directory(std::size_t(count) * 16);
        if (!fetch(offset + 12, directory.data(), directory.size()))
            return false;
        face.tables.reserve(count);
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = directory.data() + i * 16;
            // Entry fields in directory order: tag, checksum, offset, length.
            const SfntTable table{Get32(entry), Get32(entry + 4), Get32(entry + 8), Get32(entry + 12)};
            // 64-bit sums keep offset plus length from wrapping past 32 bits.
            if (std::uint64_t(table.offset) + table.length > size_) {
                fail(SfntProblem::CutShort,
                     "its '" + SfntTagText(table.tag) + "' table ends past the end of the file");
                return false;
            }
            // total cannot overflow: at most 4095 lengths of under 2^32 each.
            total += table.length;
            face.tables.push_back(table);
        }
        // Tables of one face do not share bytes, so this also bounds what
        // writing the face out can produce.
        if (total > size_) {
            fail(SfntProblem::Malformed, "its tables overlap");
            return false;
        }
        std::vector<std::uint32_t> tags;
        tags.reserve(count);
        for (const SfntTable& table : face.tables)
            tags.push_back(table.tag);
        // Sorting a copy leaves the face's tables in directory order while duplicate tags become
        // neighbours for adjacent_find.
        std::sort(tags.begin(), tags.end());
        if (const auto twice = std::adjacent_find(tags.begin(), tags.end()); twice != tags.end()) {
            fail(SfntProblem::Malformed, "its '" + SfntTagText(*twice) + "' table is listed twice");
            return false;
        }
        layout.faces.push_back(std::move(face));
        return true;
    }

    const ByteSource& source_;
    const std::uint64_t size_;
    std::uint64_t entries_ = 0;
    std::string facePrefix_;
    Failure failure_{SfntProblem::None, {}};
};

// --- name table ----------------------------------------------------------

struct NameRecord {
    std::uint16_t platform = 0;
    std::uint16_t encoding = 0;
    std::uint16_t language = 0;
    std::uint16_t nameId = 0;
    std::span<const std::uint8_t> text;
};

// languageTags are in index order: language ID 0x8000 names the first tag, 0x8001 the second.
struct ParsedNames {
    std::vector<NameRecord> records;
    std::vector<std::span<const std::uint8_t>> languageTags;
};

// What parses of a name table: records whose strings lie inside it, and the
// language tags up to the first that does not.
ParsedNames ParseNames(std::span<const std::uint8_t> table)
{
    ParsedNames names;
    const std::size_t size = table.size();
    if (size < 6)
        return names;
    const std::uint8_t* p = table.data();
    const std::uint16_t format = Get16(p);
    const std::size_t count = Get16(p + 2);
    const std::size_t storage = Get16(p + 4);
    if (format > 1)
        return names;
    // String offsets count from the storage area, not the table start; a string reaching past the
    // table's end is refused.
    auto string = [&](std::size_t length, std::size_t offset) -> std::optional<std::span<const std::uint8_t>> {
        if (storage + offset + length > size)
            return std::nullopt;
        return table.subspan(storage + offset, length);
    };
    // Format 1 puts its language-tag count right after the 12-byte records: with 3 records, at 6 +
    // 36 = 42.
    const std::size_t recordsEnd = 6 + 12 * count;
    if (format == 1 && recordsEnd + 2 <= size) {
        const std::size_t tags = Get16(p + recordsEnd);
        // Stops at the first tag that does not fit, since a tag's index is its language ID minus
        // 0x8000; skipping one would shift every later tag onto the wrong ID.
        for (std::size_t i = 0; i < tags && recordsEnd + 2 + 4 * (i + 1) <= size; ++i) {
            const std::uint8_t* tag = p + recordsEnd + 2 + 4 * i;
            const auto text = string(Get16(tag), Get16(tag + 2));
            if (!text)
                break;
            names.languageTags.push_back(*text);
        }
    }
    // Records are read only up to the table's end whatever count claims; a record with an
    // out-of-range string is skipped alone, as no other record depends on it.
    for (std::size_t i = 0; i < count && 6 + 12 * (i + 1) <= size; ++i) {
        const std::uint8_t* r = p + 6 + 12 * i;
        NameRecord record{Get16(r), Get16(r + 2), Get16(r + 4), Get16(r + 6), {}};
        const auto text = string(Get16(r + 8), Get16(r + 10));
        if (!text)
            continue;
        // In format 1 a record whose language ID points past the parsed tags is dropped; format 0
        // keeps such IDs as they are.
        if (format == 1 && record.language >= 0x8000
            && record.language - 0x8000u >= names.languageTags.size())
            continue;
        record.text = *text;
        names.records.push_back(record);
    }
    return names;
}

} // namespace

std::string SfntTagText(std::uint32_t tag)
{
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((tag >> shift) & 0xFF);
        text.push_back(c >= 0x20 && c <= 0x7E ? c : '?');
    }
    return text;
}

// Returns the first match; ReadSfntLayout refuses duplicate tags, so a parsed face has at most
// one.
const SfntTable* SfntFace::find(std::uint32_t tag) const
{
    for (const SfntTable& table : tables)
        if (table.tag == tag)
            return &table;
    return nullptr;
}

// A failed fstat or a size of zero or less leaves size_ at 0, so every read of one byte or more
// fails.
FileSource::FileSource(int fd) : fd_(fd), size_(0)
{
    struct stat st;
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        size_ = std::uint64_t(st.st_size);
}

FileSource::FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

// The bound is written as count > size_ - offset so offset + count cannot wrap. pread may return
// fewer bytes than asked, so the loop continues from where it stopped, retrying on EINTR.
bool FileSource::read(std::uint64_t offset, void* into, std::size_t count) const
{
    lastError_ = 0;
    if (offset > size_ || count > size_ - offset)
        return false;
    auto* p = static_cast<std::uint8_t*>(into);
    while (count > 0) {
        const ssize_t n = ::pread(fd_, p, count, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            lastError_ = errno;
            return false;
        }
        // End of file before size_ means the file shrank; lastError_ stays 0, which readError()
        // reports as a shorter file.
        if (n == 0)
            return false;
        p += n;
        offset += std::uint64_t(n);
        count -= std::size_t(n);
    }
    return true;
}

std::string FileSource::readError() const
{
    return lastError_ ? std::strerror(lastError_) : "the file is shorter than it was";
}

bool MemorySource::read(std::uint64_t offset, void* into, std::size_t count) const
{
    // memcpy is skipped for zero bytes, where an empty span's data may be null.
    if (offset > bytes_.size() || count > bytes_.size() - offset)
        return false;
    if (count > 0)
        std::memcpy(into, bytes_.data() + offset, count);
    return true;
}

// why and problem are optional; on success both are reset, so a caller reusing them never sees a
// stale reason.
std::optional<SfntLayout> ReadSfntLayout(const ByteSource& source, std::string* why,
                                         SfntProblem* problem)
{
    LayoutReader reader(source);
    std::optional<SfntLayout> layout = reader.read();
    Failure failure = reader.failure();
    if (failure.problem == SfntProblem::ReadError)
        failure.why += ": " + source.readError();
    if (why)
        *why = layout ? std::string() : failure.why;
    if (problem)
        *problem = layout ? SfntProblem::None : failure.problem;
    return layout;
}

// Example: face 5 of a 3-face file gives "X has no face 5; it has 3 faces, numbered 0 to 2".
std::string NoSuchFaceReason(const std::string& shownName, std::size_t face, std::size_t faceCount)
{
    std::string has = "it has no faces";
    if (faceCount == 1)
        has = "it has 1 face, numbered 0";
    else if (faceCount > 1)
        has = "it has " + std::to_string(faceCount) + " faces, numbered 0 to " + std::to_string(faceCount - 1);
    return shownName + " has no face " + std::to_string(face) + "; " + has;
}

std::optional<Bytes> ReadTable(const ByteSource& source, const SfntTable& table)
{
    // Checked before the buffer is sized, so a length reaching past the source allocates nothing.
    if (std::uint64_t(table.offset) + table.length > source.size())
        return std::nullopt;
    Bytes bytes(table.length);
    if (!source.read(table.offset, bytes.data(), bytes.size()))
        return std::nullopt;
    return bytes;
}

std::uint32_t SfntChecksum(std::span<const std::uint8_t> bytes)
{
    ChecksumAccumulator sum;
    sum.add(bytes.data(), bytes.size());
    return sum.finish();
}

bool WriteStandaloneFace(const ByteSource& source, const SfntLayout& layout, std::size_t face,
                         OutputDevice& out, const std::map<std::uint32_t, Bytes>& replacements,
                         std::string* why)
{
    auto fail = [why](std::string text) {
        if (why)
            *why = std::move(text);
        return false;
    };
    if (face >= layout.faces.size())
        return fail("the file has no face " + std::to_string(face + 1));
    const SfntFace& from = layout.faces[face];

    // Each Entry is either a table copied from source or a replacement held in memory; offset and
    // checksum are filled in as layout and copying proceed.
    struct Entry {
        std::uint32_t tag;
        const SfntTable* table; // null for a replacement
        const Bytes* bytes;     // the replacement's
        std::uint64_t length;
        std::uint32_t offset = 0;
        std::uint32_t checksum = 0;
    };
    std::vector<Entry> entries;
    // A face table whose tag is replaced is left out and every replacement added, so a replacement
    // for a tag the face lacks adds a table.
    for (const SfntTable& table : from.tables)
        if (!replacements.count(table.tag))
            entries.push_back({table.tag, &table, nullptr, table.length});
    for (const auto& [tag, bytes] : replacements)
        entries.push_back({tag, nullptr, &bytes, bytes.size()});
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    if (entries.empty() || entries.size() > kMaxTables)
        return fail("a font holds 1 to " + std::to_string(kMaxTables) + " tables, not "
                    + std::to_string(entries.size()));

    const auto count = static_cast<std::uint16_t>(entries.size());
    std::uint64_t end = 12 + std::uint64_t(count) * 16;
    bool cff = false;
    // Offsets follow the directory, each table padded to a multiple of four: tables of 5 and 8
    // bytes after a 44-byte directory start at 44 and 52, and end reaches 60.
    for (Entry& entry : entries) {
        // Both checks come before the cast, so no offset or length written to the 32-bit fields is
        // truncated.
        if (entry.length > std::numeric_limits<std::uint32_t>::max()
            || end > std::numeric_limits<std::uint32_t>::max())
            return fail("the font would be larger than 4 GiB");
        entry.offset = static_cast<std::uint32_t>(end);
        end += (entry.length + 3) & ~std::uint64_t(3);
        // Any CFF or CFF2 table makes the version 'OTTO', whatever version the source face had.
        cff = cff || entry.tag == SfntTag('C', 'F', 'F', ' ') || entry.tag == SfntTag('C', 'F', 'F', '2');
    }

    // The directory is written twice: now to hold its place, and at the end
    // with the checksums.
    auto directory = [&] {
        Bytes bytes;
        bytes.reserve(12 + std::size_t(count) * 16);
        Put32(bytes, cff ? kOpenTypeCff : from.version);
        Put16(bytes, count);
        // From the largest power of two not above count: for 13 tables power is 8 and log 3,
        // giving searchRange 128, entrySelector 3 and rangeShift 208 - 128 = 80.
        std::uint16_t power = 1, log = 0;
        while (power * 2u <= count)
            power = static_cast<std::uint16_t>(power * 2), ++log;
        Put16(bytes, static_cast<std::uint16_t>(power * 16));
        Put16(bytes, log);
        Put16(bytes, static_cast<std::uint16_t>(count * 16 - power * 16));
        for (const Entry& entry : entries) {
            Put32(bytes, entry.tag);
            Put32(bytes, entry.checksum);
            Put32(bytes, entry.offset);
            Put32(bytes, static_cast<std::uint32_t>(entry.length));
        }
        return bytes;
    };
    auto written = [&](const void* data, std::size_t size) {
        if (out.write(data, size))
            return true;
        const std::string error = out.error();
        return fail("writing the font failed" + (error.empty() ? std::string() : ": " + error));
    };

    // This first directory carries zero checksums; only its length matters until the copy is done.
    if (!written(directory().data(), 12 + std::size_t(count) * 16))
        return false;
    std::vector<std::uint8_t> buffer(kCopyChunk);
    const Entry* head = nullptr;
    for (Entry& entry : entries) {
        ChecksumAccumulator sum;
        // head's checksum is taken with checkSumAdjustment zero; the field is
        // filled in last.
        const bool isHead = entry.tag == kHead && entry.length >= kAdjustmentOffset + 4;
        if (isHead)
            head = &entry;
        // Replacements are copied from memory, the rest read from source at their original
        // offsets.
        for (std::uint64_t done = 0; done < entry.length;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, entry.length - done));
            if (entry.bytes) {
                std::memcpy(buffer.data(), entry.bytes->data() + done, n);
            } else if (!source.read(std::uint64_t(entry.table->offset) + done, buffer.data(), n)) {
                return fail("reading the '" + SfntTagText(entry.tag) + "' table failed: " + source.readError());
            }
            // Zeroing bytes 8 to 11 in the buffer makes both the written bytes and the checksum
            // carry zero there until the field is patched.
            if (isHead && done == 0)
                std::memset(buffer.data() + kAdjustmentOffset, 0, 4);
            sum.add(buffer.data(), n);
            if (!written(buffer.data(), n))
                return false;
            done += n;
        }
        const std::uint8_t zeros[3] = {};
        // Pads with 0 to 3 zero bytes: a 5-byte table gets 3, an 8-byte one none. Zeros add
        // nothing to a checksum, so entry.checksum covers the padded table too.
        if (!written(zeros, static_cast<std::size_t>((4 - entry.length % 4) % 4)))
            return false;
        entry.checksum = sum.finish();
    }

    const Bytes finalDirectory = directory();
    // As every table starts on a 4-byte boundary and is zero-padded, the file's sum is the
    // directory's plus each table's, with no rereading of the output.
    std::uint32_t fileSum = SfntChecksum(finalDirectory);
    for (const Entry& entry : entries)
        fileSum += entry.checksum;
    if (!out.seek(0) || !written(finalDirectory.data(), finalDirectory.size()))
        return fail("writing the font's table directory failed: " + out.error());
    if (head) {
        std::uint8_t adjustment[4];
        // The subtraction wraps modulo 2^32.
        Set32(adjustment, kChecksumMagic - fileSum);
        if (!out.seek(head->offset + kAdjustmentOffset) || !written(adjustment, sizeof adjustment))
            return fail("writing the font's checksum failed: " + out.error());
    }
    // After the seeks back, out is left at the end of the font.
    if (!out.seek(end))
        return fail("writing the font failed: " + out.error());
    return true;
}

Bytes RenamedNameTable(std::span<const std::uint8_t> nameTable, std::string_view family)
{
    constexpr std::size_t kMaxFamily = 0x7FFF; // its UTF-16 still fits a 16-bit length
    // Cut to 0x7FFF characters, then every non-printable byte, including each byte of a multi-byte
    // UTF-8 character, becomes '_'.
    std::string ascii(family.substr(0, kMaxFamily));
    for (char& c : ascii)
        if (c < 0x20 || c > 0x7E)
            c = '_';
    // UTF-16BE of printable ASCII is a zero byte before each character: "Ab" becomes 00 41 00 62.
    Bytes utf16;
    for (char c : ascii) {
        utf16.push_back(0);
        utf16.push_back(static_cast<std::uint8_t>(c));
    }
    // Printable ASCII reads the same in Mac Roman, so the Mac records use the ASCII bytes
    // directly.
    const std::span<const std::uint8_t> roman(reinterpret_cast<const std::uint8_t*>(ascii.data()), ascii.size());

    ParsedNames names = ParseNames(nameTable);
    // Checked before the family records are erased, so a table whose only Mac records were family
    // names still gets Mac ones back.
    const bool hadMac = std::any_of(names.records.begin(), names.records.end(),
                                    [](const NameRecord& r) { return r.platform == 1; });
    std::erase_if(names.records, [](const NameRecord& r) {
        return r.nameId == 1 || r.nameId == 4 || r.nameId == 16 || r.nameId == 21;
    });
    // Sorted before their strings are placed, so renaming a renamed table
    // gives the same bytes.
    const auto key = [](const NameRecord& r) { return std::array{r.platform, r.encoding, r.language, r.nameId}; };
    std::stable_sort(names.records.begin(), names.records.end(),
                     [&key](const NameRecord& a, const NameRecord& b) { return key(a) < key(b); });
    // Platform 3, encoding 1, language 0x0409 is Windows Unicode BMP in US English; 1, 0, 0 is
    // Macintosh Roman in English.
    std::vector<NameRecord> ours = {{3, 1, 0x0409, 1, utf16}, {3, 1, 0x0409, 4, utf16}};
    if (hadMac) {
        ours.push_back({1, 0, 0, 1, roman});
        ours.push_back({1, 0, 0, 4, roman});
    }

    // Record and language-tag offsets into the storage are 16 bits: our own
    // strings go first, and whatever would start past that reach is dropped.
    Bytes storage;
    std::map<Bytes, std::uint16_t> placed;
    // Identical strings share one copy: the family and full name records, both reading family, get
    // the same offset. A string is refused only once storage has grown past 0xFFFF, so each start
    // offset fits 16 bits.
    auto place = [&](std::span<const std::uint8_t> text) -> std::optional<std::uint16_t> {
        Bytes bytes(text.begin(), text.end());
        if (const auto found = placed.find(bytes); found != placed.end())
            return found->second;
        if (storage.size() > 0xFFFF)
            return std::nullopt;
        const auto offset = static_cast<std::uint16_t>(storage.size());
        storage.insert(storage.end(), text.begin(), text.end());
        placed.emplace(std::move(bytes), offset);
        return offset;
    };
    struct Placed {
        NameRecord record;
        std::uint16_t offset;
    };
    std::vector<Placed> records;
    // ours goes first into an empty storage: the UTF-16 family is at most 0xFFFE bytes, so the Mac
    // string still starts within reach and the dereference always has a value.
    for (const NameRecord& record : ours)
        records.push_back({record, *place(record.text)});
    std::vector<std::uint16_t> tagOffsets;
    // Tags stop at the first that cannot be placed, for the same index reason as in ParseNames;
    // records using a dropped tag are skipped below.
    for (const auto& tag : names.languageTags) {
        const auto offset = place(tag);
        if (!offset)
            break;
        tagOffsets.push_back(*offset);
    }
    const bool format1 = !tagOffsets.empty();
    const std::size_t tagBytes = format1 ? 2 + 4 * tagOffsets.size() : 0;
    // The storage offset is 16 bits too, which caps how many records fit.
    const std::size_t maxRecords = (0xFFFF - 6 - tagBytes) / 12;
    for (const NameRecord& record : names.records) {
        if (records.size() >= maxRecords)
            break;
        if (format1 && record.language >= 0x8000 && record.language - 0x8000u >= tagOffsets.size())
            continue;
        if (const auto offset = place(record.text))
            records.push_back({record, *offset});
    }
    // Sorted again because ours went in first; the stable sort keeps records with equal keys in
    // their earlier order.
    std::stable_sort(records.begin(), records.end(),
                     [&key](const Placed& a, const Placed& b) { return key(a.record) < key(b.record); });

    Bytes table;
    Put16(table, format1 ? 1 : 0);
    Put16(table, static_cast<std::uint16_t>(records.size()));
    // Storage starts after the header, the records and the tag section.
    Put16(table, static_cast<std::uint16_t>(6 + 12 * records.size() + tagBytes));
    for (const Placed& placedRecord : records) {
        const NameRecord& r = placedRecord.record;
        for (std::uint16_t field : {r.platform, r.encoding, r.language, r.nameId,
                                    static_cast<std::uint16_t>(r.text.size()), placedRecord.offset})
            Put16(table, field);
    }
    if (format1) {
        Put16(table, static_cast<std::uint16_t>(tagOffsets.size()));
        for (std::size_t i = 0; i < tagOffsets.size(); ++i) {
            // tagOffsets is a prefix of languageTags, so index i names the same tag in both.
            Put16(table, static_cast<std::uint16_t>(names.languageTags[i].size()));
            Put16(table, tagOffsets[i]);
        }
    }
    table.insert(table.end(), storage.begin(), storage.end());
    return table;
}

} // namespace quorvane
