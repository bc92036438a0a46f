/*
 * Checks the sfnt layer against fixtures and hand-built bytes. ReadSfntLayout must match a
 * manifest of table offsets, lengths and checksums, and must refuse every truncated prefix and a
 * set of crafted hostile directories with the right SfntProblem. WriteStandaloneFace must turn one
 * face of a file into a single sorted, padded, checksummed font, with tables replaced or added.
 * RenamedNameTable must swap only the family records. The big-endian helpers and NameTable build
 * inputs without the code under test, FreeType acts as a second reader of every written font, and
 * Written() chains layout reading and writing, returning empty bytes when the layout cannot be
 * read.
 */
#include "font/sfnt.h"

#include "font/face_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H

#include "test_support.h"

using namespace quorvane;
using testing_support::Fixture;
using testing_support::ReadAll;
using testing_support::TempDir;

namespace {

// Tags packed by SfntTag from four characters. head is the table whose checkSumAdjustment the
// writer rewrites, and name is the table the rename tests replace.
constexpr std::uint32_t kHead = SfntTag('h', 'e', 'a', 'd');
constexpr std::uint32_t kName = SfntTag('n', 'a', 'm', 'e');

// Reads a big-endian 16-bit value at `at`, so {0x01, 0x02} gives 0x0102; at() throws rather than
// reading past the end.
std::uint16_t Be16(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1));
}

// Appends big-endian, high byte first, as every sfnt field is stored.
void Append16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// High half first, so 0x00010000 becomes 00 01 00 00.
void Append32(Bytes& out, std::uint32_t value)
{
    Append16(out, static_cast<std::uint16_t>(value >> 16));
    Append16(out, static_cast<std::uint16_t>(value));
}

// The sfnt sum, written out here rather than taken from the code under test.
std::uint32_t WordSum(const Bytes& bytes, std::size_t from, std::size_t length)
{
    std::uint32_t sum = 0;
    // Byte i lands at shift 24, 16, 8 or 0 of its big-endian word, so a trailing partial word
    // counts as if zero-padded and the sum wraps at 2^32; the five bytes 1 to 5 give 0x01020304 +
    // 0x05000000.
    for (std::size_t i = 0; i < length; ++i)
        sum += std::uint32_t(bytes.at(from + i)) << (24 - 8 * (i % 4));
    return sum;
}

Bytes TableBytes(const Bytes& file, const SfntTable& table)
{
    // Copies file[offset, offset + length); tables here always come from a layout read from this
    // same file, so the range lies inside it.
    return Bytes(file.begin() + table.offset, file.begin() + table.offset + table.length);
}

// One face of a font file as FreeType opens it.
class FreeTypeFace {
public:
    // If either FreeType call fails, face_ stays null, which callers test through get(). FreeType
    // reads the memory in place, so `font` must outlive this object.
    explicit FreeTypeFace(const Bytes& font, long index = 0)
    {
        if (FT_Init_FreeType(&library_) == 0)
            FT_New_Memory_Face(library_, font.data(), static_cast<FT_Long>(font.size()), index, &face_);
    }
    // The face is released before the library that owns it.
    ~FreeTypeFace()
    {
        if (face_)
            FT_Done_Face(face_);
        if (library_)
            FT_Done_FreeType(library_);
    }
    // Not copyable: two owners would release the same handles twice.
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;
    // Gives tests direct access to FreeType's face record, such as num_faces and family_name.
    FT_Face operator->() const { return face_; }
    FT_Face get() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// One name-table entry. The defaulted <=> compares platform, encoding, language, nameId and then
// text, the order in which a name table sorts its records.
struct Record {
    std::uint16_t platform, encoding, language, nameId;
    std::string text;
    auto operator<=>(const Record&) const = default;
};

// Big-endian UTF-16 for ASCII only: each char gets a zero high byte, so "Ab" becomes 0 'A' 0 'B'.
std::string Utf16(std::string_view ascii)
{
    std::string out;
    for (char c : ascii)
        out += std::string{'\0', c};
    return out;
}

// Name records in table order, as FreeType reads them.
std::vector<Record> RecordsOf(FT_Face face)
{
    std::vector<Record> records;
    for (FT_UInt i = 0, n = FT_Get_Sfnt_Name_Count(face); i < n; ++i) {
        FT_SfntName name;
        // Records FreeType fails to fetch are skipped, so the result may hold fewer than the
        // reported count.
        if (FT_Get_Sfnt_Name(face, i, &name) == 0)
            records.push_back({name.platform_id, name.encoding_id, name.language_id, name.name_id,
                               std::string(reinterpret_cast<const char*>(name.string), name.string_len)});
    }
    return records;
}

bool IsFamilyRecord(const Record& r)
{
    // Name IDs 1, 4, 16 and 21 are the records a rename replaces; every other record is expected
    // to survive it.
    return r.nameId == 1 || r.nameId == 4 || r.nameId == 16 || r.nameId == 21;
}

// A name table of the given records; format 1 with language tags.
Bytes NameTable(const std::vector<Record>& records, const std::vector<std::string>& tags = {})
{
    Bytes out, storage;
    // Format 0 without language tags, format 1 with them.
    Append16(out, tags.empty() ? 0 : 1);
    Append16(out, static_cast<std::uint16_t>(records.size()));
    // Storage starts after the 6-byte header, 12 bytes per record and, with tags, a 2-byte count
    // plus 4 bytes per tag; two records and no tags give 6 + 24 = 30.
    Append16(out, static_cast<std::uint16_t>(6 + 12 * records.size() + (tags.empty() ? 0 : 2 + 4 * tags.size())));
    // Appends the text to the string storage and returns its offset within it, cut to 16 bits.
    auto store = [&storage](const std::string& text) {
        const auto offset = static_cast<std::uint16_t>(storage.size());
        storage.insert(storage.end(), text.begin(), text.end());
        return offset;
    };
    // Fields go out in record order, with length and offset last. A braced list is evaluated left
    // to right, so strings are stored in record order.
    for (const Record& r : records)
        for (std::uint16_t field : {r.platform, r.encoding, r.language, r.nameId,
                                    static_cast<std::uint16_t>(r.text.size()), store(r.text)})
            Append16(out, field);
    if (!tags.empty()) {
        // Tag records (length, offset) follow the name records, and their strings are stored after
        // all record strings.
        Append16(out, static_cast<std::uint16_t>(tags.size()));
        for (const std::string& tag : tags) {
            Append16(out, static_cast<std::uint16_t>(tag.size()));
            Append16(out, store(tag));
        }
    }
    out.insert(out.end(), storage.begin(), storage.end());
    return out;
}

// A failed write only records a test failure, so the caller still gets whatever reached the
// device.
Bytes Written(const Bytes& file, std::size_t face, const std::map<std::uint32_t, Bytes>& replacements = {})
{
    const MemorySource source(file);
    const std::optional<SfntLayout> layout = ReadSfntLayout(source);
    if (!layout)
        return {};
    MemoryDevice out;
    std::string why;
    EXPECT_TRUE(WriteStandaloneFace(source, *layout, face, out, replacements, &why)) << why;
    return out.bytes();
}

TEST(ReadSfntLayout, AgreesWithFontTools)
{
    // file -> face -> tag -> (offset, length, checksum)
    std::map<std::string, std::map<std::size_t, std::map<std::uint32_t, std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>>>
        expected;
    // Each manifest line is: file, face index, tag in hex, offset, length, checksum in hex.
    std::ifstream manifest(Fixture("layouts.txt"));
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream fields(line);
        std::string file, tag, checksum;
        std::size_t face;
        std::uint32_t offset, length;
        fields >> file >> face >> tag >> offset >> length >> checksum;
        // A line that does not parse into all six fields stops the test instead of adding a
        // half-filled entry.
        ASSERT_TRUE(fields) << line;
        expected[file][face][std::stoul(tag, nullptr, 16)] = {offset, length, std::stoul(checksum, nullptr, 16)};
    }
    // At least five files must be listed, so a missing or empty manifest cannot pass with nothing
    // checked.
    ASSERT_GE(expected.size(), 5u);
    for (const auto& [file, faces] : expected) {
        const Bytes bytes = ReadAll(Fixture(file));
        std::string why;
        const std::optional<SfntLayout> layout = ReadSfntLayout(MemorySource(bytes), &why);
        ASSERT_TRUE(layout) << file << ": " << why;
        // Only .ttc and .otc fixtures are expected to be read as collections.
        EXPECT_EQ(layout->collection, file.ends_with(".ttc") || file.ends_with(".otc")) << file;
        EXPECT_EQ(layout->fileSize, bytes.size());
        ASSERT_EQ(layout->faces.size(), faces.size()) << file;
        for (const auto& [face, tables] : faces) {
            std::map<std::uint32_t, std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> read;
            for (const SfntTable& t : layout->faces[face].tables)
                read[t.tag] = {t.offset, t.length, t.checksum};
            // Comparing whole maps fails on a missing or extra tag as well as on a wrong offset,
            // length or checksum.
            EXPECT_EQ(read, tables) << file << " face " << face;
        }
    }
}

TEST(ReadSfntLayout, EveryPrefixOfAFontIsCutShort)
{
    for (const char* name : {"names.ttf", "pair.ttc", "cff_pair.otc"}) {
        const Bytes bytes = ReadAll(Fixture(name));
        const std::optional<SfntLayout> layout = ReadSfntLayout(MemorySource(bytes));
        ASSERT_TRUE(layout) << name;
        // Only the last table's padding may go.
        std::size_t end = 0;
        // end becomes the furthest byte any table of any face reaches.
        for (const SfntFace& face : layout->faces)
            for (const SfntTable& table : face.tables)
                end = std::max<std::size_t>(end, table.offset + table.length);
        ASSERT_GT(bytes.size(), end - 4);
        // A file cut exactly at the end of the last table, dropping only its padding, still reads.
        EXPECT_TRUE(ReadSfntLayout(MemorySource(std::span(bytes).first(end)))) << name;
        // Every shorter prefix fails. Under 4 bytes there is no room for a signature, so the
        // result is NotSfnt; from 4 bytes on, the signature is there and the result is CutShort.
        for (std::size_t size = 0; size < end; ++size) {
            SfntProblem problem = SfntProblem::None;
            std::string why;
            ASSERT_FALSE(ReadSfntLayout(MemorySource(std::span(bytes).first(size)), &why, &problem))
                << name << " cut to " << size;
            ASSERT_EQ(problem, size < 4 ? SfntProblem::NotSfnt : SfntProblem::CutShort)
                << name << " cut to " << size << ": " << why;
        }
    }
}

// A single font's directory of (tag, offset, length) over a file of `size` zeros.
Bytes Directory(std::uint32_t version, std::uint16_t claimed,
                const std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>>& tables,
                std::size_t size)
{
    Bytes out;
    Append32(out, version);
    // `claimed` becomes numTables and need not match tables.size().
    Append16(out, claimed);
    // searchRange is fixed at 16, with entrySelector and rangeShift at 0, whatever the count.
    Append16(out, 16), Append16(out, 0), Append16(out, 0);
    for (const auto& [tag, offset, length] : tables) {
        Append32(out, tag);
        // Checksum 0 in every record.
        Append32(out, 0);
        Append32(out, offset);
        Append32(out, length);
    }
    // Zero-filled up to `size` but never shortened. One table gives a 12 + 16 = 28-byte directory,
    // which is why tables in these tests often sit at 28.
    out.resize(std::max(out.size(), size));
    return out;
}

// A collection header: version, face count, the offsets given, then `size` in all.
Bytes Collection(std::uint16_t major, std::uint32_t claimed, const std::vector<std::uint32_t>& offsets,
                 std::size_t size)
{
    // The header is 12 bytes plus 4 per offset, so Collection(1, 1, {16}, 16) ends exactly where a
    // face at 16 begins.
    Bytes out = {'t', 't', 'c', 'f'};
    Append16(out, major);
    Append16(out, 0);
    // `claimed` is numFonts and may exceed offsets.size().
    Append32(out, claimed);
    for (std::uint32_t offset : offsets)
        Append32(out, offset);
    out.resize(std::max(out.size(), size));
    return out;
}

TEST(ReadSfntLayout, RefusesHostileDirectories)
{
    const std::uint32_t tt = 0x00010000;
    const std::uint32_t a = SfntTag('a', 'a', 'a', 'a'), b = SfntTag('b', 'b', 'b', 'b');
    const std::uint32_t t3 = SfntTag('c', 'c', 'c', 'c');
    // One sane font to point collections at: a single 4-byte table at 28.
    const Bytes one = Directory(tt, 1, {{a, 28, 4}}, 32);
    // Places `one` at offset `at` and patches the low byte of its table record's offset field
    // (12-byte header, then tag and checksum, then byte 3 of the offset). Only that byte changes,
    // so at + 28 must stay below 256, as with 16 giving 44 and 28 giving 56.
    auto withFontAt = [&one](Bytes header, std::size_t at) {
        header.resize(at);
        header.insert(header.end(), one.begin(), one.end());
        // The table offset is from the start of the file.
        header[at + 12 + 8 + 3] = static_cast<std::uint8_t>(at + 28);
        return header;
    };
    // 300 faces all pointing at one directory of 10 tables.
    std::vector<std::uint32_t> shared(300, 1212);
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> ten;
    for (std::uint32_t i = 0; i < 10; ++i)
        ten.emplace_back(SfntTag('t', 'a', 'b', char('0' + i)), 0, 0);
    // 300 offsets make a 12 + 1200 = 1212-byte header, so the shared directory of ten empty tables
    // at offset 0 starts right after it.
    Bytes sharing = Collection(1, 300, shared, 1212);
    const Bytes tenTables = Directory(tt, 10, ten, 0);
    sharing.insert(sharing.end(), tenTables.begin(), tenTables.end());

    // A version 2 collection whose signature block reaches past the end.
    Bytes signedPastEnd = Collection(2, 1, {28}, 16);
    Append32(signedPastEnd, SfntTag('D', 'S', 'I', 'G'));
    Append32(signedPastEnd, 100);
    Append32(signedPastEnd, 0);

    struct Case {
        const char* label;
        Bytes bytes;
        SfntProblem problem;
    };
    // Worked sizes: 28 + 37 = 65 overruns a 64-byte file by one byte. 0xFFFFFFF0 + 0x20 wraps to
    // 0x10 in 32 bits yet still counts as past the end. 4096 records fit in the file (4096 * 16 +
    // 12), so that refusal is Malformed rather than CutShort. 1000 faces need 12 + 4000 bytes of
    // offsets, more than 64. A face offset of 0 points back at the ttcf header itself.
    const std::vector<Case> cases = {
        {"empty", {}, SfntProblem::NotSfnt},
        {"three bytes", {0, 1, 0}, SfntProblem::NotSfnt},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}, SfntProblem::NotSfnt},
        {"header only", Directory(tt, 1, {}, 12), SfntProblem::CutShort},
        {"no tables", Directory(tt, 0, {}, 64), SfntProblem::Malformed},
        {"huge table count", Directory(tt, 0xFFFF, {}, 64), SfntProblem::Malformed},
        {"table count past searchRange", Directory(tt, 4096, {}, 4096 * 16 + 12), SfntProblem::Malformed},
        {"table past the end", Directory(tt, 1, {{a, 28, 100}}, 64), SfntProblem::CutShort},
        {"table offset wraps at 32 bits", Directory(tt, 1, {{a, 0xFFFFFFF0, 0x20}}, 64), SfntProblem::CutShort},
        {"table one byte too long", Directory(tt, 1, {{a, 28, 37}}, 64), SfntProblem::CutShort},
        {"tag twice", Directory(tt, 2, {{a, 44, 4}, {a, 48, 4}}, 64), SfntProblem::Malformed},
        {"tables overlap", Directory(tt, 3, {{a, 0, 64}, {b, 0, 64}, {t3, 0, 64}}, 64), SfntProblem::Malformed},
        {"collection header cut", [] { Bytes t = Collection(1, 1, {}, 0); t.resize(10); return t; }(),
         SfntProblem::CutShort},
        {"collection version 3", withFontAt(Collection(3, 1, {16}, 16), 16), SfntProblem::Malformed},
        {"collection of none", Collection(1, 0, {}, 64), SfntProblem::Malformed},
        {"collection of 2^32-1", Collection(1, 0xFFFFFFFF, {}, 64), SfntProblem::Malformed},
        {"collection of 65536", Collection(1, 0x10000, {}, 64), SfntProblem::Malformed},
        {"collection offsets past the end", Collection(1, 1000, {}, 64), SfntProblem::CutShort},
        {"face past the end", Collection(1, 1, {0xFFFFFFFF}, 64), SfntProblem::CutShort},
        {"face is a collection", Collection(1, 1, {0}, 64), SfntProblem::Malformed},
        {"signature past the end", withFontAt(signedPastEnd, 28), SfntProblem::CutShort},
        {"faces share one directory", sharing, SfntProblem::Malformed},
    };
    // Each case must fail with its own problem kind and a non-empty reason.
    for (const Case& c : cases) {
        SfntProblem problem = SfntProblem::None;
        std::string why;
        EXPECT_FALSE(ReadSfntLayout(MemorySource(c.bytes), &why, &problem)) << c.label;
        EXPECT_EQ(problem, c.problem) << c.label << ": " << why;
        EXPECT_FALSE(why.empty()) << c.label;
    }

    // The same shapes, made sound, are read: so each refusal above is for its one fault.
    EXPECT_TRUE(ReadSfntLayout(MemorySource(one)));
    // 28 + 36 = 64 ends exactly at the end of the file, one byte less than the refused case.
    EXPECT_TRUE(ReadSfntLayout(MemorySource(Directory(tt, 1, {{a, 28, 36}}, 64))));
    EXPECT_TRUE(ReadSfntLayout(MemorySource(withFontAt(Collection(1, 1, {16}, 16), 16))));
    // A version-2 header with zeroed signature fields is 28 bytes (12, one offset, three fields),
    // so the face sits at 28 and withFontAt moves its table to 56.
    const auto v2 = ReadSfntLayout(MemorySource(withFontAt(Collection(2, 1, {28}, 28), 28)));
    ASSERT_TRUE(v2);
    EXPECT_TRUE(v2->collection);
    // Table offsets stay absolute within the file, not relative to the face.
    EXPECT_EQ(v2->faces.at(0).tables.at(0).offset, 28u + 28u);
}

// One face to extract, the sfnt version its output must carry, and the family name read back from
// it.
struct WrittenCase {
    const char* file;
    std::size_t face;
    std::uint32_t version;
    const char* name;
};

TEST(WriteStandaloneFace, CopiesEveryTableIntoAValidFont)
{
    // otto is the version tag of the CFF flavour, tt that of the TrueType one.
    const std::uint32_t tt = 0x00010000, otto = SfntTag('O', 'T', 'T', 'O');
    const WrittenCase cases[] = {
        {"names.ttf", 0, tt, "Quorvane Sample"}, {"pair.ttc", 0, tt, "First Face"},
        {"pair.ttc", 1, tt, "Second Face"},      {"many.ttc", 22, tt, "Face 23"},
        {"cff.otf", 0, otto, "Quorvane CFF"},    {"cff_pair.otc", 1, otto, "Second CFF"},
    };
    for (const WrittenCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " face " + std::to_string(c.face));
        const Bytes file = ReadAll(Fixture(c.file));
        const std::optional<SfntLayout> source = ReadSfntLayout(MemorySource(file));
        ASSERT_TRUE(source);
        const SfntFace& from = source->faces.at(c.face);
        const Bytes font = Written(file, c.face);

        std::string why;
        const std::optional<SfntLayout> layout = ReadSfntLayout(MemorySource(font), &why);
        ASSERT_TRUE(layout) << why;
        EXPECT_FALSE(layout->collection);
        ASSERT_EQ(layout->faces.size(), 1u);
        const SfntFace& face = layout->faces[0];
        EXPECT_EQ(face.version, c.version);

        // Binary-search header of the directory.
        const std::uint16_t n = Be16(font, 4);
        ASSERT_EQ(n, from.tables.size());
        // power becomes the largest power of two not above n, and log its exponent. For n = 13
        // that is 8 and 3, so searchRange 128, entrySelector 3 and rangeShift 208 - 128 = 80.
        std::uint16_t power = 1, log = 0;
        while (power * 2 <= n)
            power *= 2, ++log;
        EXPECT_EQ(Be16(font, 6), power * 16);
        EXPECT_EQ(Be16(font, 8), log);
        EXPECT_EQ(Be16(font, 10), n * 16 - power * 16);

        // adjacent_find with >= finds any pair that is not strictly rising, so tables must be
        // sorted by tag with no repeats.
        EXPECT_EQ(std::adjacent_find(face.tables.begin(), face.tables.end(),
                                     [](const SfntTable& x, const SfntTable& y) { return x.tag >= y.tag; }),
                  face.tables.end());
        for (const SfntTable& table : face.tables) {
            const std::string tag = SfntTagText(table.tag);
            // With the counts equal, every written tag being found in the source face means no
            // table is dropped or invented.
            const SfntTable* original = from.find(table.tag);
            ASSERT_TRUE(original) << tag;
            Bytes expected = TableBytes(file, *original);
            Bytes got = TableBytes(font, table);
            // head's checkSumAdjustment is the one field written anew.
            if (table.tag == kHead) {
                // Bytes 8 to 11 of head are blanked on both sides before comparing.
                std::fill_n(expected.begin() + 8, 4, 0);
                std::fill_n(got.begin() + 8, 4, 0);
            }
            EXPECT_EQ(got, expected) << tag;
            // Every table starts on a 4-byte boundary, and its padding up to the next boundary is
            // zeros.
            EXPECT_EQ(table.offset % 4, 0u) << tag;
            for (std::size_t i = table.offset + table.length; i % 4; ++i)
                EXPECT_EQ(font.at(i), 0) << tag << " padding";
            // The directory checksum is the word sum of the table with checkSumAdjustment zeroed,
            // as `got` now is for head.
            EXPECT_EQ(table.checksum, WordSum(got, 0, got.size())) << tag;
        }
        ASSERT_EQ(font.size() % 4, 0u);
        // With checkSumAdjustment set, the sum over the whole file equals the constant the sfnt
        // format fixes.
        EXPECT_EQ(WordSum(font, 0, font.size()), 0xB1B0AFBAu);

        // FreeType, as a separate reader, must open the output as one face.
        const FreeTypeFace opened(font);
        ASSERT_TRUE(opened.get());
        EXPECT_EQ(opened->num_faces, 1);
        EXPECT_EQ(ReadFontFaceName(font, 0x0409), c.name);
    }
}

TEST(WriteStandaloneFace, ReplacesAndAddsTables)
{
    const Bytes file = ReadAll(Fixture("pair.ttc"));
    // A name table built from no source table, holding only the new family.
    const Bytes name = RenamedNameTable({}, "Replaced");
    const std::uint32_t extra = SfntTag('z', 'z', 'z', 'z');
    const Bytes extraBytes = {1, 2, 3, 4, 5};
    // Face 1 of the pair, with name replaced and an unknown zzzz table added.
    const Bytes font = Written(file, 1, {{kName, name}, {extra, extraBytes}});

    const std::optional<SfntLayout> layout = ReadSfntLayout(MemorySource(font));
    ASSERT_TRUE(layout);
    const SfntFace& face = layout->faces.at(0);
    ASSERT_TRUE(face.find(kName) && face.find(extra));
    // zzzz sorts after every other tag, so the added table takes its sorted place at the end.
    EXPECT_EQ(face.tables.back().tag, extra);
    EXPECT_EQ(TableBytes(font, *face.find(kName)), name);
    EXPECT_EQ(TableBytes(font, *face.find(extra)), extraBytes);
    // Five bytes sum as 0x01020304 plus the last byte as the high byte of a zero-padded word.
    EXPECT_EQ(face.find(extra)->checksum, 0x01020304u + 0x05000000u);
    EXPECT_EQ(WordSum(font, 0, font.size()), 0xB1B0AFBAu);
    EXPECT_EQ(ReadFontFaceName(font, 0x0409), "Replaced");
}

// Fails the write after `budget` bytes, or every seek.
class FailingDevice final : public OutputDevice {
public:
    FailingDevice(std::size_t budget, bool seeks) : budget_(budget), seeks_(seeks) {}
    bool write(const void* data, std::size_t size) override
    {
        // A write larger than the remaining budget fails whole, passing nothing on.
        if (size > budget_)
            return false;
        budget_ -= size;
        return inner_.write(data, size);
    }
    // With seeks_ false, every seek fails, whatever the offset.
    bool seek(std::uint64_t offset) override { return seeks_ && inner_.seek(offset); }
    // A fixed reason the test looks for inside the writer's message.
    std::string error() const override { return "disk full"; }

private:
    MemoryDevice inner_;
    std::size_t budget_;
    bool seeks_;
};

TEST(WriteStandaloneFace, ReportsWhatFailed)
{
    const Bytes file = ReadAll(Fixture("pair.ttc"));
    const MemorySource source(file);
    const std::optional<SfntLayout> layout = ReadSfntLayout(source);
    ASSERT_TRUE(layout);
    const std::size_t size = Written(file, 1).size();
    // Budgets run from nothing to one byte short of the full font; each must fail and pass the
    // device's error on.
    for (std::size_t budget : {std::size_t(0), std::size_t(12), std::size_t(200), size - 1}) {
        FailingDevice out(budget, true);
        std::string why;
        EXPECT_FALSE(WriteStandaloneFace(source, *layout, 1, out, {}, &why)) << budget;
        EXPECT_NE(why.find("disk full"), std::string::npos) << why;
    }
    // Twice the needed bytes, so only seeking fails; the write failing shows the writer seeks at
    // least once.
    FailingDevice noSeek(size * 2, false);
    std::string why;
    EXPECT_FALSE(WriteStandaloneFace(source, *layout, 1, noSeek, {}, &why));
    EXPECT_FALSE(why.empty());
    MemoryDevice out;
    // pair.ttc has two faces, so index 2 is out of range; the message counts faces from one,
    // giving "no face 3".
    EXPECT_FALSE(WriteStandaloneFace(source, *layout, 2, out, {}, &why));
    EXPECT_NE(why.find("no face 3"), std::string::npos) << why;
}

TEST(WriteStandaloneFace, FileCutShortWhileReadingIsAnError)
{
    const TempDir dir;
    const std::string path = dir / "font.ttc";
    std::filesystem::copy_file(Fixture("pair.ttc"), path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const FileSource whole(fd);
    const std::optional<SfntLayout> layout = ReadSfntLayout(whole);
    ASSERT_TRUE(layout);
    // Halves the file after its layout was read from the whole.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(whole.size() / 2)), 0);

    // The source still believes the old size, as it would mid-read.
    MemoryDevice out;
    std::string why;
    EXPECT_FALSE(WriteStandaloneFace(whole, *layout, 1, out, {}, &why));
    EXPECT_NE(why.find("shorter"), std::string::npos) << why;
    // The name lookup through the stale source gives an empty string rather than a name.
    EXPECT_EQ(ReadFontFaceName(whole, 0x0409, 1), "");
    // What is left is read as it now is.
    const FileSource now(fd);
    SfntProblem problem = SfntProblem::None;
    EXPECT_FALSE(ReadSfntLayout(now, &why, &problem));
    EXPECT_EQ(problem, SfntProblem::CutShort) << why;
    ::close(fd);
}

// The records of a renamed name table as FreeType reads them from a font
// that carries it.
std::vector<Record> RenamedRecords(const Bytes& table, const std::string& family, Bytes* fontOut = nullptr)
{
    // Writes names.ttf face 0 with its name table replaced by the renamed one; `table` may be
    // empty or malformed.
    const Bytes font = Written(ReadAll(Fixture("names.ttf")), 0, {{kName, RenamedNameTable(table, family)}});
    if (fontOut)
        *fontOut = font;
    const FreeTypeFace face(font);
    EXPECT_TRUE(face.get());
    // Empty when FreeType cannot open the result; the EXPECT above has then already failed.
    return face.get() ? RecordsOf(face.get()) : std::vector<Record>();
}

std::vector<Record> OurRecords(const std::string& family, bool mac)
{
    // What a rename adds: family and full name (IDs 1 and 4) for platform 3, encoding 1, language
    // 0x0409 in UTF-16. When the source had Mac records, it also adds platform 1 ones in single
    // bytes.
    std::vector<Record> ours = {{3, 1, 0x0409, 1, Utf16(family)}, {3, 1, 0x0409, 4, Utf16(family)}};
    if (mac) {
        ours.push_back({1, 0, 0, 1, family});
        ours.push_back({1, 0, 0, 4, family});
    }
    return ours;
}

void ExpectRenamed(const std::vector<Record>& records, const std::vector<Record>& kept,
                   const std::string& family, bool mac)
{
    // The expected table is every kept record plus the added ones, compared in Record order.
    std::vector<Record> expected = kept;
    for (const Record& r : OurRecords(family, mac))
        expected.push_back(r);
    std::sort(expected.begin(), expected.end());
    // Table order is already sorted, as the format requires.
    EXPECT_EQ(records, expected);
}

TEST(RenamedNameTable, FontsOfAFixtureTakeTheNewFamily)
{
    const std::string family = "Quorvane Preview 7";
    for (const char* file : {"names.ttf", "dejavu_twin.ttf", "mac_only.ttf", "no_family.ttf", "cff.otf",
                             "encodings.ttf"}) {
        SCOPED_TRACE(file);
        const Bytes source = ReadAll(Fixture(file));
        const FreeTypeFace original(source);
        ASSERT_TRUE(original.get());
        std::vector<Record> kept;
        // A source with any platform 1 record expects Mac records of the new family too.
        bool mac = false;
        for (const Record& r : RecordsOf(original.get())) {
            mac = mac || r.platform == 1;
            // Every record outside the family IDs must come through unchanged.
            if (!IsFamilyRecord(r))
                kept.push_back(r);
        }
        const std::optional<SfntLayout> layout = ReadSfntLayout(MemorySource(source));
        ASSERT_TRUE(layout && layout->faces[0].find(kName));
        // The raw name-table bytes that RenamedNameTable rewrites.
        const Bytes table = *ReadTable(MemorySource(source), *layout->faces[0].find(kName));

        Bytes font;
        ExpectRenamed(RenamedRecords(table, family, &font), kept, family, mac);
        const FreeTypeFace renamed(font);
        ASSERT_TRUE(renamed.get());
        // FreeType's own family name must already be the new one.
        EXPECT_STREQ(renamed->family_name, family.c_str());
        // Whatever language the user reads, the old family is gone.
        for (std::uint16_t language : {0x0409, 0x0804, 0x0411, 0x0415})
            EXPECT_EQ(ReadFontFaceName(font, language), family) << std::hex << language;
    }
}

TEST(RenamedNameTable, KeepsWhatParsesOfBuiltTables)
{
    const std::string family = "New";
    // Non-family records from several platforms and name IDs; each must survive the rename.
    const Record subfamily{3, 1, 0x0409, 2, Utf16("Regular")};
    const Record typoSub{3, 1, 0x0409, 17, Utf16("Italic")};
    const Record wwsSub{3, 1, 0x0409, 22, Utf16("Italic")};
    const Record unicode{0, 3, 0, 6, Utf16("PostScript")};
    const Record macStyle{1, 0, 0, 2, "Regular"};
    // FreeType cannot look up the tag of 0x8000 itself, so the second tag is the one checked.
    const Record tagged{3, 1, 0x8001, 2, Utf16("Regular")};
    // Family records across the Windows, Unicode and Mac platforms and two languages; every one
    // must be dropped.
    const std::vector<Record> families = {
        {3, 1, 0x0409, 1, Utf16("Old")},        {3, 1, 0x0804, 1, Utf16("Old CN")},
        {3, 1, 0x0409, 4, Utf16("Old Italic")}, {3, 1, 0x0409, 16, Utf16("Old Typo")},
        {3, 1, 0x0409, 21, Utf16("Old WWS")},   {0, 3, 0, 16, Utf16("Old Typo")},
        {1, 0, 0, 1, "Old Mac"},
    };
    std::vector<Record> all = families;
    for (const Record& r : {subfamily, typoSub, wwsSub, unicode, macStyle})
        all.push_back(r);

    // A bad string offset drops only the record it belongs to: subfamily and unicode are kept.
    Bytes badOffset = NameTable({subfamily, typoSub, unicode});
    badOffset[6 + 12 + 10] = 0xFF; // typoSub's string now starts far past the end
    Bytes cut = NameTable({subfamily, typoSub});
    cut.resize(6 + 12 + 6); // the count says two records; half of the second is there

    struct Case {
        const char* label;
        Bytes table;
        std::vector<Record> kept;
        bool mac;
    };
    // No table, a bare header (format 0, count 0, storage at 6) and an unknown format 2 keep
    // nothing. A cut record array drops every record, not only the broken one. With two tags,
    // 0x8000 and 0x8001, the 0x8002 record points at no tag and is dropped, while the 0x8001 one
    // is kept.
    const std::vector<Case> cases = {
        {"families of every kind", NameTable(all), {subfamily, typoSub, wwsSub, unicode, macStyle}, true},
        {"no table", {}, {}, false},
        {"a header alone", {0, 0, 0, 0, 0, 6}, {}, false},
        {"unknown format", [&] { Bytes t = NameTable({subfamily}); t[1] = 2; return t; }(), {}, false},
        {"a string past the end", badOffset, {subfamily, unicode}, false},
        {"records cut off", cut, {}, false},
        {"language tags",
         NameTable({subfamily, tagged, {3, 1, 0x8002, 2, Utf16("No tag")}}, {Utf16("en"), Utf16("zh-Hans")}),
         {subfamily, tagged}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes font;
        ExpectRenamed(RenamedRecords(c.table, family, &font), c.kept, family, c.mac);
        const FreeTypeFace face(font);
        ASSERT_TRUE(face.get());
        FT_SfntLangTag tag;
        // Only the language-tags case should still carry tag 0x8001 after the rename, with its
        // original text.
        const bool hasTag = FT_Get_Sfnt_LangTag(face.get(), 0x8001, &tag) == 0;
        EXPECT_EQ(hasTag, c.label == std::string("language tags"));
        if (hasTag) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(tag.string), tag.string_len), Utf16("zh-Hans"));
        }
    }
}

TEST(RenamedNameTable, FamilyIsPrintableAscii)
{
    // Each byte outside printable ASCII becomes '_': \x01 gives one, and the two bytes of \xC3\xA9
    // give two, so A\x01Z\xC3\xA9 turns into A_Z__.
    EXPECT_EQ(RenamedRecords({}, "A\x01Z\xC3\xA9"), OurRecords("A_Z__", false));
}

} // namespace
