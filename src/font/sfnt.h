#pragma once
// The sfnt container of TrueType and OpenType fonts and font collections:
// reading the table directories of a file we do not trust, and writing one
// face of it out as a standalone font, with some tables replaced.
//
// Fonts are read through pread, never mapped: a file cut short by another
// program while we read gives a failed read, not a crash.

#include "package/output_device.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

constexpr std::uint32_t SfntTag(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) << 24 | std::uint32_t(std::uint8_t(b)) << 16
        | std::uint32_t(std::uint8_t(c)) << 8 | std::uint32_t(std::uint8_t(d));
}

// A tag as four characters for messages, with anything unprintable as '?'.
std::string SfntTagText(std::uint32_t tag);

struct SfntTable {
    std::uint32_t tag = 0;
    std::uint32_t checksum = 0; // as the directory states it
    std::uint32_t offset = 0;   // from the start of the file
    std::uint32_t length = 0;
};

struct SfntFace {
    std::uint32_t version = 0; // 0x00010000, 'true' or 'OTTO'
    std::vector<SfntTable> tables; // in directory order
    const SfntTable* find(std::uint32_t tag) const;
};

struct SfntLayout {
    bool collection = false; // a 'ttcf' file
    std::uint64_t fileSize = 0;
    std::vector<SfntFace> faces; // one for a single font
};

// Random access to a font's bytes. read() fails (false) on any short read;
// never crashes.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    virtual bool read(std::uint64_t offset, void* into, std::size_t count) const = 0;
    // Why the last read failed, for people.
    virtual std::string readError() const { return "the data ends early"; }
};

// An open descriptor, which stays the caller's. Reads go through pread, so
// the descriptor's file position never moves, and nothing past size() is read
// even when the file has grown since.
// One reader at a time: readError() belongs to the last read.
class FileSource final : public ByteSource {
public:
    explicit FileSource(int fd); // size from fstat; 0 when that fails
    FileSource(int fd, std::uint64_t size);

    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* into, std::size_t count) const override;
    std::string readError() const override;

private:
    int fd_;
    std::uint64_t size_;
    mutable int lastError_ = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t offset, void* into, std::size_t count) const override;

private:
    std::span<const std::uint8_t> bytes_;
};

// Why a file's layout was refused.
enum class SfntProblem {
    None,
    NotSfnt,   // no sfnt or collection signature at all
    Malformed, // the signature is there, the directories make no sense
    CutShort,  // a directory or table reaches past the end of the file
    ReadError, // the source failed to give bytes it says it has
};

// Parses the offset table of a single font (0x00010000, 'true', 'OTTO') or
// the 'ttcf' header (versions 1 and 2) and every face's table directory. Fails
// unless there is at least one face, each has 1 to 4095 tables (more would
// overflow the directory's searchRange), no tag twice,
// every directory and every table lies inside the file, and no face's tables
// add up to more than the file.
std::optional<SfntLayout> ReadSfntLayout(const ByteSource& source, std::string* why = nullptr,
                                         SfntProblem* problem = nullptr);

// Why face `face` (counted from 0) of a file of faceCount faces cannot be
// had, naming the file as shownName.
std::string NoSuchFaceReason(const std::string& shownName, std::size_t face, std::size_t faceCount);

// A table's bytes, read whole: for the small tables (name, head).
std::optional<Bytes> ReadTable(const ByteSource& source, const SfntTable& table);

// The sfnt checksum: big-endian 32-bit words summed, the last one padded with zeros.
std::uint32_t SfntChecksum(std::span<const std::uint8_t> bytes);

// Writes face `face` as a standalone font to out: a fresh table directory
// sorted by tag, every table copied byte for byte and padded to 4 bytes,
// checksums and head.checkSumAdjustment recomputed. Tables in `replacements`
// are written instead of the file's (or added, when the face has no such
// table). Streams through a small buffer and seeks back on out to fill in the
// directory. A face with CFF outlines comes out as an 'OTTO' font.
bool WriteStandaloneFace(const ByteSource& source, const SfntLayout& layout, std::size_t face,
                         OutputDevice& out,
                         const std::map<std::uint32_t, Bytes>& replacements = {},
                         std::string* why = nullptr);

// A copy of a 'name' table (or of none: an empty span) in which the font's
// family is `family`: every family, typographic family, WWS family and full
// name record (IDs 1, 16, 21, 4) is dropped, and family and full name records
// reading `family` are added for Windows Unicode BMP in US English and, when
// the table had Macintosh records, Mac Roman. Other records are kept. `family`
// is printable ASCII; anything else in it becomes '_'. Of a damaged table only
// what parses is kept.
Bytes RenamedNameTable(std::span<const std::uint8_t> nameTable, std::string_view family);

} // namespace quorvane
