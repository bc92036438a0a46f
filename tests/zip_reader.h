/*
 * Reads an archive back into plain structs so a test can assert on every field. ParseZip starts
 * from the end record and walks the central directory in order, and for each central header it
 * jumps to the local header that header names, reading both into one ZipEntryView. It also tracks
 * where the next local header must start, so the entries, their data and the directory must fill
 * the file with no gaps, and any mismatch throws. Get16 and Get32 do every little-endian read with
 * a bounds check, and InflateRaw turns deflated data back into content.
 */
#pragma once
// A strict reader for the archives the tests make: walks local headers,
// central directory and end record field by field, and inflates the data,
// so every test can check both what the headers say and what they hold.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <zlib.h>

namespace testing_support {

struct ZipHeaderFields {
    std::uint16_t versionNeeded, flags, method, dosTime, dosDate;
    std::uint32_t crc32, compressedSize, uncompressedSize;
    std::string name;
    std::vector<std::uint8_t> extra;
};

// One entry seen from both of its headers, so a test can compare the two copies of each field.
// data starts right after the local header. content is that data inflated for method 8, and a
// plain copy for any other method. Only the length of the entry comment is kept.
struct ZipEntryView {
    ZipHeaderFields local;
    ZipHeaderFields central;
    std::uint16_t versionMadeBy, commentLength, diskStart, internalAttributes;
    std::uint32_t externalAttributes, localOffset;
    std::vector<std::uint8_t> data; // the entry's bytes as stored
    std::vector<std::uint8_t> content; // after inflating
};

struct ZipArchiveView {
    std::vector<ZipEntryView> entries;
    std::uint32_t centralOffset, centralSize;
    std::uint16_t commentLength;
};

inline std::uint16_t Get16(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // Throwing here turns any offset or length that points outside the archive into a parse
    // failure, whichever field it came from.
    if (at + 2 > b.size())
        throw std::runtime_error("read past the end");
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

inline std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // Built from two checked 16-bit reads, so all four bytes are bounds-checked. The low half
    // comes first.
    return Get16(b, at) | static_cast<std::uint32_t>(Get16(b, at + 2)) << 16;
}

inline std::vector<std::uint8_t> InflateRaw(const std::vector<std::uint8_t>& data, std::size_t expected)
{
    // One byte more than expected. A stream that yields exactly one extra byte still ends and
    // shows up in the returned size. A stream that yields more runs out of room, never reaches
    // Z_STREAM_END, and throws.
    std::vector<std::uint8_t> out(expected + 1);
    z_stream z{};
    // Negative window bits ask zlib for raw deflate with no zlib header or trailer, as ZIP stores
    // it.
    if (inflateInit2(&z, -15) != Z_OK)
        throw std::runtime_error("inflateInit2");
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&z, Z_FINISH);
    std::size_t produced = out.size() - z.avail_out;
    // Read before inflateEnd. Bytes left after the stream's end reject the data even though
    // inflate finished.
    bool consumedAll = z.avail_in == 0;
    inflateEnd(&z);
    if (status != Z_STREAM_END || !consumedAll)
        throw std::runtime_error("not one complete raw deflate stream");
    out.resize(produced);
    return out;
}

// Throws on anything malformed: wrong signatures, sizes that disagree with
// the layout, a central directory that does not end where the end record says.
inline ZipArchiveView ParseZip(const std::vector<std::uint8_t>& b)
{
    if (b.size() < 22)
        throw std::runtime_error("too short");
    // The record is taken from exactly the last 22 bytes, so nothing may follow it.
    const std::size_t endAt = b.size() - 22;
    if (Get32(b, endAt) != 0x06054B50)
        throw std::runtime_error("no end record at the very end");
    ZipArchiveView view{};
    const std::uint16_t count = Get16(b, endAt + 10);
    if (Get16(b, endAt + 4) != 0 || Get16(b, endAt + 6) != 0 || Get16(b, endAt + 8) != count)
        throw std::runtime_error("multi-disk fields");
    view.centralSize = Get32(b, endAt + 12);
    view.centralOffset = Get32(b, endAt + 16);
    view.commentLength = Get16(b, endAt + 20);
    // The directory must sit directly before the end record: an offset of 100 with a size of 50
    // needs the record at byte 150.
    if (std::size_t(view.centralOffset) + view.centralSize != endAt)
        throw std::runtime_error("central directory does not end at the end record");

    std::size_t at = view.centralOffset;
    // The first local header must start at byte 0. After each entry this moves to the byte just
    // after that entry's data.
    std::size_t nextLocal = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (Get32(b, at) != 0x02014B50)
            throw std::runtime_error("bad central signature");
        ZipEntryView e{};
        auto& c = e.central;
        e.versionMadeBy = Get16(b, at + 4);
        c.versionNeeded = Get16(b, at + 6);
        c.flags = Get16(b, at + 8);
        c.method = Get16(b, at + 10);
        c.dosTime = Get16(b, at + 12);
        c.dosDate = Get16(b, at + 14);
        c.crc32 = Get32(b, at + 16);
        c.compressedSize = Get32(b, at + 20);
        c.uncompressedSize = Get32(b, at + 24);
        const std::uint16_t nameLength = Get16(b, at + 28), extraLength = Get16(b, at + 30);
        e.commentLength = Get16(b, at + 32);
        e.diskStart = Get16(b, at + 34);
        e.internalAttributes = Get16(b, at + 36);
        e.externalAttributes = Get32(b, at + 38);
        e.localOffset = Get32(b, at + 42);
        if (at + 46 + nameLength + extraLength + e.commentLength > endAt)
            throw std::runtime_error("central header runs past the directory");
        c.name.assign(b.begin() + long(at + 46), b.begin() + long(at + 46 + nameLength));
        c.extra.assign(b.begin() + long(at + 46 + nameLength), b.begin() + long(at + 46 + nameLength + extraLength));
        at += 46 + nameLength + extraLength + e.commentLength;

        // Entries must follow one another with nothing in between.
        std::size_t l = e.localOffset;
        // File order must match central order, because each local header has to start where the
        // previous entry's data ended. Get32 throws first if the offset lies outside the file.
        if (l != nextLocal || Get32(b, l) != 0x04034B50)
            throw std::runtime_error("local header not where expected");
        auto& h = e.local;
        h.versionNeeded = Get16(b, l + 4);
        h.flags = Get16(b, l + 6);
        h.method = Get16(b, l + 8);
        h.dosTime = Get16(b, l + 10);
        h.dosDate = Get16(b, l + 12);
        h.crc32 = Get32(b, l + 14);
        h.compressedSize = Get32(b, l + 18);
        h.uncompressedSize = Get32(b, l + 22);
        const std::uint16_t ln = Get16(b, l + 26), lx = Get16(b, l + 28);
        std::size_t dataAt = l + 30 + ln + lx;
        // Uses the local compressed size. This check also keeps every slice below inside the part
        // of the file before the directory.
        if (dataAt + h.compressedSize > view.centralOffset)
            throw std::runtime_error("entry data runs into the central directory");
        h.name.assign(b.begin() + long(l + 30), b.begin() + long(l + 30 + ln));
        h.extra.assign(b.begin() + long(l + 30 + ln), b.begin() + long(dataAt));
        e.data.assign(b.begin() + long(dataAt), b.begin() + long(dataAt + h.compressedSize));
        nextLocal = dataAt + h.compressedSize;
        if (h.method == 8)
            e.content = InflateRaw(e.data, h.uncompressedSize);
        else
            e.content = e.data;
        view.entries.push_back(std::move(e));
    }
    // The loop only checks each header's own bounds. This catches a directory longer than the
    // headers it holds, and space between the last entry's data and the directory.
    if (at != endAt || nextLocal != view.centralOffset)
        throw std::runtime_error("gaps in the archive");
    return view;
}

inline std::vector<std::string> Names(const ZipArchiveView& view)
{
    std::vector<std::string> names;
    for (const auto& e : view.entries)
        names.push_back(e.central.name);
    return names;
}

} // namespace testing_support
