/*
 * Checks the archives that CompressToZip and ZipWriter produce by reading them back with ParseZip
 * and asserting on header fields. It checks DeflateInParallel and EndWithoutFinalBlock by
 * inflating the raw streams they give. A global environment sets TZ to UTC before any test, so
 * MS-DOS fields and extended times can be compared exactly. Many failure cases first put an older
 * file at the output path. They then check that it still holds "older package" and that the folder
 * holds no more entries than before, which shows no temporary file was left.
 */
#include "package/zip_writer.h"

#include "package/parallel_deflate.h"

#include "printers.h"
#include "test_support.h"
#include "zip_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <ctime>
#include <random>
#include <set>
#include <thread>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvane;
using namespace testing_support;

namespace {

// Everything in the tests runs in UTC, so times are exact.
class UtcEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // setenv alone does not make the C library reread the zone; tzset does, and it runs before
        // any test converts a time.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
// Registered during static initialization, so it runs before the first test. gtest takes ownership
// of the object.
const auto* const kUtc = ::testing::AddGlobalTestEnvironment(new UtcEnvironment);

std::string RandomBytes(std::size_t size, unsigned seed)
{
    // Seeded, so the same size and seed always give the same bytes. That lets runs on different
    // thread counts be compared.
    std::mt19937 random(seed);
    // In every 512 bytes, bytes 0 to 255 come from the generator and bytes 256 to 511 from i % 7
    // (for i = 256 that is 4, then 5, 6, 0, ...). The generator is called only for the random
    // half.
    std::string bytes(size, '\0');
    // Half random, half repetitive, so deflate has something to do.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 512 < 256 ? random() : i % 7);
    return bytes;
}

void SetTimes(const std::string& path, std::time_t modified)
{
    // Access and modification time are both set, to whole seconds.
    timespec times[2] = {{modified, 0}, {modified, 0}};
    // A failed ASSERT here ends only this helper, not the test that called it.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Looks up an entry by its central-header name and throws when there is none, which gtest reports
// as a failure of the test.
const ZipEntryView& Entry(const ZipArchiveView& view, const std::string& name)
{
    for (const auto& e : view.entries)
        if (e.central.name == name)
            return e;
    throw std::runtime_error("no entry " + name);
}

// Fails every write once `budget` bytes have gone through.
class FailingDevice final : public OutputDevice {
public:
    explicit FailingDevice(std::size_t budget) : budget_(budget) {}
    bool write(const void* data, std::size_t size) override
    {
        // Each call is all or nothing. With 10 bytes left, a 30-byte write fails and passes
        // nothing on, so the budget only drops by whole writes. seek is passed on at no cost.
        if (size > budget_)
            return false;
        budget_ -= size;
        return inner_.write(data, size);
    }
    bool seek(std::uint64_t offset) override { return inner_.seek(offset); }
    std::string error() const override { return "device full"; }

private:
    std::size_t budget_;
    MemoryDevice inner_;
};

} // namespace

TEST(CompressToZip, PackageLayoutHeaderByHeader)
{
    TempDir dir;
    const auto root = dir.path() / "stage";
    fs::create_directories(root / "fonts");
    fs::create_directories(root / "preview");
    // A std::map, so the files are written in key order. The empty file checks an entry with no
    // data.
    const std::map<std::string, std::string> files = {
        {"description.xml", "<?xml version=\"1.0\"?>\r\n<MIUI-Theme/>"},
        {"fonts/Arial.ttf", RandomBytes(100000, 1)}, // several 16 KiB buffers
        {"preview/preview_fonts_0.jpg", RandomBytes(40000, 2)},
        {"preview/preview_fonts_small_0.jpg", std::string()},
    };
    const std::time_t modified = 946782246; // 2000-01-02 03:04:06
    for (const auto& [name, bytes] : files) {
        WriteAll(root / name, bytes);
        SetTimes((root / name).string(), modified);
    }
    const auto archive = dir / "out.mtz";

    ASSERT_EQ(CompressToZip(root.string(), archive), ZipResult::Written);
    // ParseZip already throws on any layout error, so the checks below look only at field values.
    const ZipArchiveView view = ParseZip(ReadAll(archive));

    // Plain files at the root come before the folders, and each folder's entry comes right before
    // its contents.
    EXPECT_EQ(Names(view), (std::vector<std::string>{"description.xml", "fonts/", "fonts/Arial.ttf", "preview/",
                                                      "preview/preview_fonts_0.jpg",
                                                      "preview/preview_fonts_small_0.jpg"}));
    EXPECT_EQ(view.commentLength, 0);
    for (const ZipEntryView& e : view.entries) {
        SCOPED_TRACE(e.central.name);
        const bool directory = e.central.name.ends_with('/');
        const auto& l = e.local;
        const auto& c = e.central;
        // Local and central headers agree on everything they share.
        EXPECT_EQ(l.name, c.name);
        // Both headers claim version 20 as needed to extract, directories included.
        EXPECT_EQ(l.versionNeeded, 20);
        EXPECT_EQ(c.versionNeeded, 20);
        EXPECT_EQ(l.flags, c.flags);
        EXPECT_EQ(l.method, c.method);
        EXPECT_EQ(l.dosTime, c.dosTime);
        EXPECT_EQ(l.dosDate, c.dosDate);
        EXPECT_EQ(l.crc32, c.crc32);
        EXPECT_EQ(l.compressedSize, c.compressedSize);
        EXPECT_EQ(l.uncompressedSize, c.uncompressedSize);
        // Bit 3 would mean the sizes and CRC follow the data instead of sitting in the local
        // header.
        EXPECT_EQ(l.flags & 0x0008, 0) << "no data descriptors";
        EXPECT_EQ(e.versionMadeBy, 0x0B17);
        EXPECT_EQ(e.commentLength, 0);
        EXPECT_EQ(e.diskStart, 0);
        EXPECT_EQ(e.internalAttributes, 0);

        // Extended timestamps: 17 bytes locally, 9 centrally, same modification time.
        ASSERT_EQ(l.extra.size(), 17u);
        // Each field holds a tag, a 2-byte length, a flag byte, then 4-byte times. That gives 13 =
        // 1 + 3 × 4 locally and 5 = 1 + 4 centrally, although both flag bytes are 0x07. The time
        // at offset 5 is the first in both.
        ASSERT_EQ(c.extra.size(), 9u);
        EXPECT_EQ(Get16(l.extra, 0), 0x5455);
        EXPECT_EQ(Get16(l.extra, 2), 13);
        EXPECT_EQ(l.extra[4], 0x07);
        EXPECT_EQ(Get16(c.extra, 0), 0x5455);
        EXPECT_EQ(Get16(c.extra, 2), 5);
        EXPECT_EQ(c.extra[4], 0x07);
        EXPECT_EQ(Get32(l.extra, 5), Get32(c.extra, 5));

        // Directory entries carry no data: they are stored, with a zero CRC and zero sizes.
        if (directory) {
            EXPECT_EQ(c.method, 0);
            EXPECT_EQ(c.flags, 0);
            EXPECT_EQ(c.crc32, 0u);
            EXPECT_EQ(c.compressedSize, 0u);
            EXPECT_EQ(c.uncompressedSize, 0u);
            EXPECT_EQ(e.externalAttributes, 0x41C00010u);
        } else {
            const std::string& expected = files.at(c.name);
            // Every file is deflated with flag 0x0002, including the empty preview file.
            EXPECT_EQ(c.method, 8);
            EXPECT_EQ(c.flags, 0x0002);
            EXPECT_EQ(e.externalAttributes, 0x81800020u);
            // content is the inflated data, so this checks the deflate stream end to end, not just
            // its length.
            EXPECT_EQ(std::string(e.content.begin(), e.content.end()), expected);
            EXPECT_EQ(c.uncompressedSize, expected.size());
            // The CRC is recomputed with zlib from the source bytes, independently of the writer.
            EXPECT_EQ(c.crc32, crc32(0, reinterpret_cast<const Bytef*>(expected.data()), uInt(expected.size())));
            EXPECT_EQ(Get32(c.extra, 5), std::uint32_t(modified));
            // An MS-DOS date holds years since 1980 from bit 9, the month from bit 5 and the day
            // in the low bits. Here that is year 20, month 1, day 2.
            EXPECT_EQ(c.dosDate, (20 << 9) | (1 << 5) | 2);
            // An MS-DOS time keeps seconds halved. Here that is hour 3 from bit 11 and minute 4
            // from bit 5, and the 6 seconds are stored as 3.
            EXPECT_EQ(c.dosTime, (3 << 11) | (4 << 5) | 3);
        }
    }
}

TEST(CompressToZip, StoredSuffixesAndEmptySubdirectory)
{
    TempDir dir;
    const auto root = dir.path() / "src";
    fs::create_directories(root / "empty");
    fs::create_directories(root / "Sub" / "deeper");
    // Which names are stored (0) and which deflated (8). Suffix matching ignores case, as a.ZIP,
    // f.ARC, c.Z and k.z show. Only the last suffix counts, so j.zip.txt is deflated, and so is a
    // name with no suffix.
    const std::map<std::string, int> methods = {
        {"a.ZIP", 0}, {"b.gz", 0}, {"c.Z", 0}, {"d.tgz", 0}, {"e.zoo", 0}, {"f.ARC", 0}, {"g.lzh", 0},
        {"h.arj", 0}, {"i.jpg", 8}, {"j.zip.txt", 8}, {"noext", 8}, {"k.z", 0},
    };
    for (const auto& [name, method] : methods)
        WriteAll(root / name, "content of " + name);
    WriteAll(root / "Sub" / "deeper" / "x.ttf", "x");
    const auto archive = dir / "out.zip";

    ASSERT_EQ(CompressToZip(root.string(), archive), ZipResult::Written);
    const ZipArchiveView view = ParseZip(ReadAll(archive));

    for (const auto& [name, method] : methods) {
        SCOPED_TRACE(name);
        const ZipEntryView& e = Entry(view, name);
        EXPECT_EQ(e.central.method, method);
        // Flag 0x0002 goes with deflate only.
        EXPECT_EQ(e.central.flags, method == 8 ? 0x0002 : 0);
        EXPECT_EQ(std::string(e.content.begin(), e.content.end()), "content of " + name);
    }
    // Plain files first, then each subdirectory with its contents, names
    // sorted without regard to case; the empty directory has only its entry.
    std::vector<std::string> names = Names(view);
    std::vector<std::string> expectedTail = {"empty/", "Sub/", "Sub/deeper/", "Sub/deeper/x.ttf"};
    // Twelve files plus the four trailing entries.
    ASSERT_EQ(names.size(), methods.size() + expectedTail.size());
    // empty/ coming before Sub/ shows that the ordering ignores case; by byte value, 'S' sorts
    // before 'e'.
    EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()), expectedTail);
    EXPECT_EQ(names[0], "a.ZIP");
    // Sorted without regard to case, the plain files run a.ZIP, b.gz, c.Z, d.tgz, e.zoo, f.ARC, so
    // f.ARC sits at index 5.
    EXPECT_EQ(names[5], "f.ARC");
}

TEST(CompressToZip, AttributesAndClampedTimes)
{
    TempDir dir;
    const auto root = dir.path() / "src";
    fs::create_directories(root);
    WriteAll(root / "old.txt", "old");
    WriteAll(root / "readonly.txt", "ro");
    // 1969 has 365 days, so this is the first second of that year plus 3723 s, which is 01:02:03.
    SetTimes((root / "old.txt").string(), -86400 * 365 + 3723); // 1969-01-01 01:02:03
    chmod((root / "readonly.txt").c_str(), 0444);

    ASSERT_EQ(CompressToZip(root.string(), dir / "out.zip"), ZipResult::Written);
    const ZipArchiveView view = ParseZip(ReadAll(dir / "out.zip"));

    const ZipEntryView& old = Entry(view, "old.txt");
    // 3723 = 1 × 3600 + 2 × 60 + 3, the source's time of day, now on day 0 of the epoch.
    EXPECT_EQ(Get32(old.central.extra, 5), 3723u) << "1 January 1970 at the same time of day";
    // The year, month and day fields are 0, 1 and 1. Year 0 means 1980, so this is the lowest date
    // the format holds.
    EXPECT_EQ(old.central.dosDate, (0 << 9) | (1 << 5) | 1) << "the earliest MS-DOS date";
    // Only the 0444 mode tells this file apart from the writable files, which get 0x81800020 in
    // the first test.
    EXPECT_EQ(Entry(view, "readonly.txt").externalAttributes, 0x81000021u);
    // The first input is past 2^31 − 1 and the second just below it. Both must give the same
    // stamp.
    EXPECT_EQ(ExtendedTimestamp(2240611200), ExtendedTimestamp(2145916800 + 0)) << "2041 becomes 2037-12-31";
}

TEST(CompressToZip, ResultCodes)
{
    TempDir dir;
    fs::create_directories(dir.path() / "src");
    WriteAll(dir.path() / "src" / "a.txt", "a");
    // Each case gives a source, an archive path and the expected result. x.zip is reused, and the
    // only case that writes it comes last.
    struct Case {
        std::string source, archive;
        ZipResult expected;
    } cases[] = {
        {"", dir / "x.zip", ZipResult::NoSource},
        {dir / "src", "", ZipResult::NoSource},
        {dir / "missing", dir / "x.zip", ZipResult::NoSource},
        {dir / "src", dir / "no-such-dir/x.zip", ZipResult::Failed},
        {dir / "src", dir / "src", ZipResult::Failed}, // a directory stands there
        {dir / "src", dir / "x.zip", ZipResult::Written},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.archive);
        std::string why;
        // why gets a reason on every failure and stays empty on success.
        EXPECT_EQ(CompressToZip(c.source, c.archive, &why), c.expected);
        EXPECT_EQ(why.empty(), c.expected == ZipResult::Written);
    }
    // A missing parent folder makes the call fail rather than being created.
    EXPECT_FALSE(fs::exists(dir / "no-such-dir"));
    // Only the source and the one written archive: no temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(CompressToZip, ReplacesAnExistingArchiveCompletely)
{
    TempDir dir;
    fs::create_directories(dir.path() / "src");
    WriteAll(dir.path() / "src" / "a.txt", "a");
    // The old file is far longer than the new archive. ParseZip needs the first entry at byte 0
    // and the end record at the very end, so any leftover old bytes would make it throw.
    WriteAll(dir.path() / "out.mtz", RandomBytes(200000, 3));
    chmod((dir / "out.mtz").c_str(), 0640);

    ASSERT_EQ(CompressToZip(dir / "src", dir / "out.mtz"), ZipResult::Written);
    EXPECT_EQ(Names(ParseZip(ReadAll(dir / "out.mtz"))), std::vector<std::string>{"a.txt"});
    struct stat st{};
    ASSERT_EQ(stat((dir / "out.mtz").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the replaced file's permissions are kept";

    // The umask can only be read by setting it, so the old value is put straight back.
    const mode_t mask = umask(022);
    umask(mask);
    ASSERT_EQ(CompressToZip(dir / "src", dir / "new.mtz"), ZipResult::Written);
    ASSERT_EQ(stat((dir / "new.mtz").c_str(), &st), 0);
    // Under the common mask 022 this is 0644.
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask) << "a new file gets what the umask leaves";
}

TEST(CompressToZip, ArchiveInsideTheSourceFailsAndLeavesTheOldFile)
{
    TempDir dir;
    fs::create_directories(dir.path() / "src");
    WriteAll(dir.path() / "src" / "a.txt", "a");
    WriteAll(dir.path() / "src" / "pkg.mtz", "older package");

    std::string why;
    // The archive would be written into the very folder being archived.
    EXPECT_EQ(CompressToZip(dir / "src", dir / "src/pkg.mtz", &why), ZipResult::Failed);
    EXPECT_NE(why.find("itself"), std::string::npos) << why;
    EXPECT_EQ(ReadText(dir.path() / "src" / "pkg.mtz"), "older package");
    // src still holds only a.txt and pkg.mtz.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "src"), fs::directory_iterator()), 2);
}

TEST(CompressToZip, FullDiskLeavesTheOldFileAndNoTemporary)
{
    TempDir dir;
    const SmallDisk small(dir.path() / "disk", "256k");
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (it needs root)";
    const auto& disk = small.path();

    fs::create_directories(dir.path() / "src");
    // Half of these 600000 bytes are random, about 300000 that deflate cannot shrink. That is more
    // than the 256k disk holds.
    WriteAll(dir.path() / "src" / "big.bin", RandomBytes(600000, 4));
    WriteAll(disk / "pkg.mtz", "older package");

    std::string why;
    EXPECT_EQ(CompressToZip(dir / "src", (disk / "pkg.mtz").string(), &why), ZipResult::Failed);
    EXPECT_NE(why.find("space"), std::string::npos) << why;
    EXPECT_EQ(ReadText(disk / "pkg.mtz"), "older package");
    // Only the old pkg.mtz remains on the small disk.
    EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 1);
}

TEST(ZipWriter, FailureIsStickyWhereverItHappens)
{
    TempDir dir;
    WriteAll(dir.path() / "data.bin", RandomBytes(50000, 5));
    // && stops at the first call that fails, so a failed addFile skips the other two calls.
    auto write = [&](ZipWriter& writer) {
        return writer.addFile("data.bin", dir / "data.bin") && writer.addDirectory("d") && writer.close();
    };
    MemoryDevice whole;
    ZipWriter complete(whole);
    ASSERT_TRUE(write(complete));
    // The size of the complete archive, used to place budgets inside its last bytes.
    const std::size_t total = whole.bytes().size();
    // Budgets that end inside the local header, the data, and the end record.
    for (std::size_t budget : {std::size_t(10), std::size_t(60), total / 2, total - 10}) {
        SCOPED_TRACE(budget);
        // A fresh device and writer for each budget, so each run fails at a different point.
        FailingDevice device(budget);
        ZipWriter writer(device);
        EXPECT_FALSE(write(writer));
        EXPECT_TRUE(writer.failed());
        EXPECT_FALSE(writer.error().empty());
        // Once failed, everything fails the same way.
        const std::string first = writer.error();
        // After a failure, later calls return false and leave the first reason as it was.
        EXPECT_FALSE(writer.addDirectory("later"));
        EXPECT_FALSE(writer.close());
        EXPECT_EQ(writer.error(), first);
    }
}

TEST(ZipWriter, NamesAndClosing)
{
    MemoryDevice device;
    ZipWriter writer(device);
    // Backslashes become slashes, and a directory name gains a trailing slash.
    EXPECT_TRUE(writer.addDirectory("a\\b"));
    EXPECT_EQ(writer.entries().back().name, "a/b/");
    // An empty name and a 300-byte name are refused. These writers share the same device.
    EXPECT_FALSE(ZipWriter(device).addDirectory(""));
    EXPECT_FALSE(ZipWriter(device).addDirectory(std::string(300, 'n')));
    ASSERT_TRUE(writer.close());
    EXPECT_FALSE(writer.addDirectory("late")) << "adding after close fails";
    // ParseZip needs the first entry at byte 0 and the end record last. Finding one entry shows
    // that the refused writers put no bytes on the device and that close wrote a complete archive.
    EXPECT_EQ(ParseZip(device.bytes()).entries.size(), 1u);
}

TEST(ParallelDeflate, BigFilesMakeOneStandardStreamOnEveryCore)
{
    TempDir dir;
    // Sizes around the chunk boundaries: a whole number of chunks (the
    // stream then ends with an empty final chunk), one byte over, and ragged.
    const std::size_t block = kDeflateChunkSize;
    // Exactly three chunks, one byte over three chunks, and seven chunks less 7 bytes.
    for (std::size_t size : {3 * block, 3 * block + 1, 7 * block - 7}) {
        for (unsigned threads : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::to_string(size) + " bytes on " + std::to_string(threads) + " threads");
            const std::string content = RandomBytes(size, unsigned(size));
            WriteAll(dir.path() / "big.ttf", content);
            std::atomic<std::uint64_t> done{0};
            MemoryDevice device;
            // The braces fill ZipOptions with the thread count and a counter of bytes done.
            ZipWriter writer(device, {threads, &done});
            ASSERT_TRUE(writer.addFile("big.ttf", dir / "big.ttf"));
            ASSERT_TRUE(writer.close());
            // The counter ends at the input size, so it counts uncompressed bytes read.
            EXPECT_EQ(done.load(), size);

            const ZipArchiveView view = ParseZip(device.bytes()); // inflates and checks the layout
            const ZipEntryView& e = view.entries.at(0);
            EXPECT_EQ(std::string(e.content.begin(), e.content.end()), content);
            EXPECT_EQ(e.central.crc32, crc32(0, reinterpret_cast<const Bytef*>(content.data()), uInt(size)));
            EXPECT_EQ(e.central.flags, 0x0002);
            // Half of every 512 bytes is a short repeating pattern, so a working deflate ends well
            // under three quarters of the size.
            EXPECT_LT(e.central.compressedSize, size * 3 / 4);
        }
    }
}

// Deflates content through a file in chunks of chunkSize.
std::vector<std::uint8_t> DeflateInChunks(TempDir& dir, const std::string& content, std::size_t chunkSize,
                                          unsigned threads, DeflateOutcome& outcome)
{
    // Writes content to a file, runs DeflateInParallel on its descriptor with the given chunk
    // size, and gathers what the sink receives in order. The sink always returns true, and the
    // outcome comes back through the reference.
    WriteAll(dir.path() / "input", content);
    const int fd = open((dir / "input").c_str(), O_RDONLY);
    // EXPECT rather than ASSERT, so a failed open is reported and the call below still runs.
    EXPECT_GE(fd, 0);
    std::vector<std::uint8_t> out;
    outcome = DeflateInParallel(
        fd, threads,
        [&](const std::uint8_t* data, std::size_t n) {
            out.insert(out.end(), data, data + n);
            return true;
        },
        nullptr, {}, chunkSize);
    close(fd);
    return out;
}

TEST(ParallelDeflate, JoinedChunksInflateToTheInput)
{
    // Generator bytes throughout, unlike RandomBytes' half pattern, so deflate cannot shrink them.
    std::string incompressible(300000, '\0');
    std::mt19937 random(3);
    for (char& c : incompressible)
        c = static_cast<char>(random());
    const struct {
        const char* name;
        std::string content;
        std::size_t chunkSize;
    } cases[] = {
        {"nothing at all", "", 4096},
        {"a single chunk", RandomBytes(3000, 1), 4096},
        {"an empty last chunk", RandomBytes(4 * 4096, 2), 4096},
        {"many ragged chunks", RandomBytes(100000, 3), 4096},
        {"one-byte chunks", "abcabcabcxyz", 1},
        {"incompressible chunks, which libdeflate stores", incompressible, 65536},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> first;
        for (unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(std::string(c.name) + " on " + std::to_string(threads) + " threads");
            TempDir dir;
            DeflateOutcome outcome;
            const std::vector<std::uint8_t> stream = DeflateInChunks(dir, c.content, c.chunkSize, threads, outcome);
            ASSERT_TRUE(outcome.ok) << outcome.error;
            EXPECT_EQ(outcome.bytesRead, c.content.size());
            EXPECT_EQ(outcome.crc32,
                      crc32(0, reinterpret_cast<const Bytef*>(c.content.data()), uInt(c.content.size())));
            // InflateRaw demands one stream that ends exactly at the last byte, so the joined
            // chunks must form a single valid raw deflate stream.
            const std::vector<std::uint8_t> back = InflateRaw(stream, c.content.size());
            EXPECT_EQ(std::string(back.begin(), back.end()), c.content);
            // The stream from the first thread count is the reference, and later ones must match
            // it byte for byte.
            if (first.empty())
                first = stream;
            else
                EXPECT_TRUE(stream == first) << "the stream depends on the number of threads";
        }
    }
}

TEST(ParallelDeflate, AStreamEndsWithoutFinalBlockWhereverItsLastBitFalls)
{
    std::string incompressible(5000, '\0');
    std::mt19937 random(4);
    for (char& c : incompressible)
        c = static_cast<char>(random());
    // How many bits of the last byte are unused decides whether the empty
    // stored block's header fits there or needs a byte of its own; the
    // inputs between them cover every kind.
    std::vector<std::string> contents{incompressible, "", RandomBytes(20000, 9)};
    // Repetitive patterns of these lengths end their final block at different bit positions.
    for (std::size_t size : {50, 100, 200, 300, 1000, 2000}) {
        std::string pattern;
        for (std::size_t i = 0; i < size; ++i)
            pattern += static_cast<char>('a' + i * i % 7);
        contents.push_back(pattern);
    }
    std::set<int> seen;
    for (const std::string& content : contents) {
        SCOPED_TRACE(std::to_string(content.size()) + " bytes");
        TempDir dir;
        DeflateOutcome outcome;
        // One chunk is one complete stream.
        std::vector<std::uint8_t> stream = DeflateInChunks(dir, content, content.size() + 1, 1, outcome);
        ASSERT_TRUE(outcome.ok);
        // Returns the unused bits of the last byte, 0 to 7, or -1. stream is changed in place: the
        // inflate below passes only if the first stream no longer stops at its own end.
        const int unused = EndWithoutFinalBlock(stream);
        ASSERT_GE(unused, 0);
        EXPECT_LT(unused, 8);
        // The buckets are: 0 for byte-aligned; 1 or 2 for too few bits left for a 3-bit block
        // header; 3 to 7 for room left.
        seen.insert(unused == 0 ? 0 : unused < 3 ? 1 : 2);
        // Another complete stream may follow it.
        std::vector<std::uint8_t> next = DeflateInChunks(dir, "the end", 100, 1, outcome);
        stream.insert(stream.end(), next.begin(), next.end());
        // "the end" adds seven bytes to what is expected.
        const std::vector<std::uint8_t> back = InflateRaw(stream, content.size() + 7);
        EXPECT_EQ(std::string(back.begin(), back.end()), content + "the end");
    }
    EXPECT_EQ(seen.size(), 3u) << "byte-aligned, a new byte for the header, and room for it in the last one";

    // Not a complete stream: garbage, cut short, bytes after the end.
    TempDir dir;
    DeflateOutcome outcome;
    const std::vector<std::uint8_t> whole = DeflateInChunks(dir, RandomBytes(5000, 5), 10000, 1, outcome);
    std::vector<std::uint8_t> garbage{0xff, 0xff, 0xff}, shortened(whole.begin(), whole.end() - 1), longer = whole;
    longer.push_back(0);
    // Each of the three must be rejected with -1.
    for (std::vector<std::uint8_t>* bad : {&garbage, &shortened, &longer})
        EXPECT_EQ(EndWithoutFinalBlock(*bad), -1);
}

TEST(CompressToZip, AReadErrorFailsInsteadOfShorteningTheEntry)
{
    // /proc/self/mem is a regular file whose every read fails.
    std::error_code ec;
    if (!fs::is_regular_file("/proc/self/mem", ec))
        GTEST_SKIP() << "needs Linux's /proc";
    TempDir dir;
    fs::create_directories(dir.path() / "src");
    WriteAll(dir.path() / "src" / "a.txt", "a");
    // The symlink puts the unreadable file into the source under an ordinary font name.
    fs::create_symlink("/proc/self/mem", dir.path() / "src" / "unreadable.ttf");
    WriteAll(dir.path() / "out.mtz", "older package");

    std::string why;
    EXPECT_EQ(CompressToZip(dir / "src", dir / "out.mtz", &why), ZipResult::Failed);
    EXPECT_NE(why.find("read"), std::string::npos) << why;
    EXPECT_EQ(ReadText(dir.path() / "out.mtz"), "older package");

    // The same on the path that compresses on all cores.
    const int fd = open("/proc/self/mem", O_RDONLY);
    ASSERT_GE(fd, 0);
    bool wrote = false;
    // The sink sets wrote and returns true. wrote staying false shows that nothing was passed on
    // before the read failed.
    const DeflateOutcome outcome = DeflateInParallel(fd, 2, [&](const std::uint8_t*, std::size_t) { return wrote = true; });
    close(fd);
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(wrote);
}

TEST(CompressToZip, AnInterruptStopsItAndLeavesNothing)
{
    TempDir dir;
    fs::create_directories(dir.path() / "src");
    WriteAll(dir.path() / "src" / "a.bin", RandomBytes(600000, 6));
    WriteAll(dir.path() / "out.mtz", "older package");
    // The interrupt is requested before the call, so the call sees it from the start.
    RequestInterrupt();
    std::string why;
    const ZipResult result = CompressToZip(dir / "src", dir / "out.mtz", &why);
    // Cleared at once, so later calls and tests are not stopped.
    ClearInterrupt();
    EXPECT_EQ(result, ZipResult::Failed);
    EXPECT_EQ(why, "interrupted");
    EXPECT_EQ(ReadText(dir.path() / "out.mtz"), "older package");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    EXPECT_EQ(CompressToZip(dir / "src", dir / "out.mtz"), ZipResult::Written) << "cleared, archives are written again";
}

namespace {

// What a folder holds, entry by entry: kind, link text, and content.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    // Keyed by file name. The value is the file type and inode from lstat, which does not follow
    // links, plus the link text or the file's content.
    std::map<std::string, std::string> items;
    for (const auto& item : fs::directory_iterator(folder)) {
        struct stat st{};
        lstat(item.path().c_str(), &st);
        // The inode makes a file that was replaced by a new one with the same content count as
        // changed.
        std::string what = std::to_string(st.st_mode & S_IFMT) + ":" + std::to_string(st.st_ino);
        if (S_ISLNK(st.st_mode))
            what += " -> " + fs::read_symlink(item.path()).string();
        else if (S_ISREG(st.st_mode))
            what += " " + ReadText(item.path());
        items[item.path().filename().string()] = what;
    }
    return items;
}

// As long as a name may be: 80 + 57 * 3 + 4 bytes, ending in a 3-byte character before the suffix.
std::string LongName()
{
    // 80 + 171 + 4 = 255 bytes, the Linux limit for a single name.
    std::string name(80, 'a');
    for (int i = 0; i < 57; ++i)
        name += "\xE5\xAD\x97";
    return name + ".mtz";
}

bool NoTemporaryArchive(const fs::path& folder)
{
    // True when no name in the folder contains the marker this check looks for in temporary
    // archive names.
    for (const auto& item : fs::directory_iterator(folder))
        if (item.path().filename().string().find(".quorvane-") != std::string::npos)
            return false;
    return true;
}

} // namespace

TEST(CompressToZip, OutputsThatAreNotPlainFilesAreRefusedAndLeftAsTheyWere)
{
    TempDir dir;
    fs::create_directories(dir.path() / "src");
    WriteAll(dir.path() / "src" / "a.txt", "a");
    // The device-node and third-party-link cases need root. Without it, their make returns an
    // empty path.
    const bool root = geteuid() == 0;
    // Each case makes its output in a folder of its own and returns the path
    // given; an empty path skips the case.
    struct Case {
        const char* label;
        std::function<std::string(const fs::path&)> make;
        const char* refusal; // what the reason says, or null when written
    } cases[] = {
        {"named pipe", [](const fs::path& f) { mkfifo((f / "out.mtz").c_str(), 0600); return (f / "out.mtz").string(); },
         "it is a named pipe, not a file"},
        {"folder", [](const fs::path& f) { fs::create_directory(f / "out.mtz"); return (f / "out.mtz").string(); },
         "it is a folder, not a file"},
        {"socket",
         [](const fs::path& f) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = (f / "out.mtz").string();
             // A path that does not fit in sun_path skips the case.
             if (path.size() >= sizeof address.sun_path)
                 return std::string();
             // address was zeroed, so the copied path stays NUL-terminated.
             path.copy(address.sun_path, path.size());
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             // bind leaves a socket file at the path, and closing the descriptor does not remove
             // it.
             bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
             close(fd);
             return path;
         },
         "it is a socket, not a file"},
        {"device like /dev/null",
         [root](const fs::path& f) {
             // The node can only be made as root; otherwise the case is skipped.
             const bool made = root && mknod((f / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
             return made ? (f / "null").string() : std::string();
         },
         "it is a device, not a file"},
        {"link to a folder",
         [](const fs::path& f) {
             fs::create_directory(f / "d");
             fs::create_directory_symlink("d", f / "out.mtz");
             return (f / "out.mtz").string();
         },
         "it is a link to a folder, not a file"},
        {"someone else's link in a shared folder",
         [root](const fs::path& f) {
             // Sticky, and writable by everyone.
             chmod(f.c_str(), 01777);
             WriteAll(f / "victim", "keep");
             fs::create_symlink("victim", f / "out.mtz");
             // The folder is the effective user's: the link must belong to a third.
             return root && lchown((f / "out.mtz").c_str(), 65534, 65534) == 0 ? (f / "out.mtz").string() : std::string();
         },
         "it is someone else's link in a folder everyone may write to, which is not followed"},
        {"link to a file",
         [](const fs::path& f) {
             WriteAll(f / "real.mtz", "old");
             // The archive goes through the link into real.mtz, while the link itself must stay as
             // it was.
             fs::create_symlink("real.mtz", f / "out.mtz");
             return (f / "out.mtz").string();
         },
         nullptr},
        {"dangling link", [](const fs::path& f) { fs::create_symlink("made.mtz", f / "out.mtz"); return (f / "out.mtz").string(); },
         nullptr},
        {"255-byte name", [](const fs::path& f) { return (f / LongName()).string(); }, nullptr},
        {"name that is not UTF-8", [](const fs::path& f) { return (f / "\xFF\xFE-paquet.mtz").string(); }, nullptr},
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A folder per case, so nothing one case leaves behind can change another.
        const fs::path where = dir.path() / std::to_string(folder++);
        fs::create_directory(where);
        const std::string output = c.make(where);
        if (output.empty())
            continue; // needs root, or a shorter path
        const auto before = Snapshot(where);
        std::string why;
        const ZipResult result = CompressToZip(dir / "src", output, &why);
        if (c.refusal) {
            EXPECT_EQ(result, ZipResult::Failed);
            EXPECT_EQ(why, "cannot write " + output + ": " + c.refusal);
            // Same names, types, inodes, link text and contents as before the call.
            EXPECT_EQ(Snapshot(where), before);
        } else {
            ASSERT_EQ(result, ZipResult::Written) << why;
            EXPECT_EQ(Names(ParseZip(ReadAll(output))), std::vector<std::string>{"a.txt"});
            // Only the two link cases had an out.mtz before the call.
            if (before.count("out.mtz")) {
                EXPECT_EQ(Snapshot(where).at("out.mtz"), before.at("out.mtz")) << "the link stays as it was";
            }
        }
        EXPECT_TRUE(NoTemporaryArchive(where));
    }
}

TEST(CompressToZip, CancellingStopsABigArchiveSoonAndLeavesNothing)
{
    TempDir dir;
    fs::create_directories(dir.path() / "src");
    // 16 MiB, far more than is read before the cancel takes effect.
    const std::size_t size = 16 << 20;
    WriteAll(dir.path() / "src" / "big.bin", RandomBytes(size, 7));
    WriteAll(dir.path() / "out.mtz", "older package");
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        std::atomic<std::uint64_t> done{0};
        std::atomic<bool> cancel{false};
        ZipOptions options;
        options.threads = threads;
        options.bytesDone = &done;
        options.cancel = &cancel;
        std::string why;
        ZipResult result = ZipResult::Written;
        // result and why are written by the thread and read only after join.
        std::thread archiving([&] { result = CompressToZip(dir / "src", dir / "out.mtz", &why, options); });
        // Waits until progress shows that work has begun, so the cancel lands in the middle of the
        // run.
        while (done.load() == 0)
            std::this_thread::yield();
        cancel = true;
        archiving.join();
        EXPECT_EQ(result, ZipResult::Failed);
        EXPECT_EQ(why, "cancelled");
        EXPECT_LT(done.load(), size) << "it stopped before reading everything";
        EXPECT_EQ(ReadText(dir.path() / "out.mtz"), "older package");
        // Only src and the old out.mtz remain.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
    }
}

namespace {

// Sets TZ for as long as it lives, then puts back what was there.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        // The string getenv returns may change with a later setenv, so the old value is copied.
        if (const char* old = getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone()
    {
        // A TZ that was unset is restored as unset, not as an empty value.
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Copying is deleted, so the zone is restored exactly once.
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

} // namespace

TEST(CompressToZip, TimesInAZoneWithDaylightSaving)
{
    if (!fs::exists("/usr/share/zoneinfo/Europe/Berlin"))
        GTEST_SKIP() << "no time zone data (Debian's tzdata)";
    TempDir dir;
    fs::create_directories(dir.path() / "src");
    // 12:00:00 UTC on 1 July 2021 (14:00 summer time in Berlin) and on 15
    // January 2021 (13:00 standard time).
    const std::time_t summer = 1625140800, winter = 1610712000;
    WriteAll(dir.path() / "src" / "summer.txt", "s");
    WriteAll(dir.path() / "src" / "winter.txt", "w");
    SetTimes(dir / "src/summer.txt", summer);
    SetTimes(dir / "src/winter.txt", winter);
    {
        TimeZone berlin("Europe/Berlin");
        ASSERT_EQ(CompressToZip(dir / "src", dir / "out.zip"), ZipResult::Written);
    }
    const ZipArchiveView view = ParseZip(ReadAll(dir / "out.zip"));
    const struct {
        const char* name;
        int day, month, hour;
        std::uint32_t stamp; // the local wall time read back as standard time
    } cases[] = {
        {"summer.txt", 1, 7, 14, std::uint32_t(summer + 3600)},
        {"winter.txt", 15, 1, 13, std::uint32_t(winter)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ZipEntryView& e = Entry(view, c.name);
        // The MS-DOS fields hold Berlin wall time, with year field 41 = 2021 − 1980.
        EXPECT_EQ(e.central.dosDate, (41 << 9) | (c.month << 5) | c.day);
        // Wall time falls on the hour, so minute and second fields are 0.
        EXPECT_EQ(e.central.dosTime, c.hour << 11);
        EXPECT_EQ(e.local.dosDate, e.central.dosDate);
        EXPECT_EQ(e.local.dosTime, e.central.dosTime);
        // Summer 14:00 read as standard time (UTC+1) is 13:00 UTC, one hour after summer. Winter
        // wall time is already standard time, so it needs no shift.
        EXPECT_EQ(Get32(e.central.extra, 5), c.stamp);
        EXPECT_EQ(Get32(e.local.extra, 5), c.stamp);
    }
    EXPECT_STREQ(getenv("TZ"), "UTC") << "the zone is put back";
}

TEST(CompressToZip, TheSameBytesOnAnyNumberOfThreads)
{
    TempDir dir;
    fs::create_directories(dir.path() / "src");
    // Large enough to be cut into blocks, with a ragged last one; plus a small file.
    WriteAll(dir.path() / "src" / "big.ttf", RandomBytes(5 * kDeflateChunkSize + 12345, 8));
    WriteAll(dir.path() / "src" / "small.xml", "<small/>");
    std::vector<std::uint8_t> first;
    for (unsigned threads : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        // Reading may touch the access time, which the archive records too.
        SetTimes(dir / "src/big.ttf", 1600000000);
        SetTimes(dir / "src/small.xml", 1600000000);
        ZipOptions options;
        options.threads = threads;
        const std::string archive = dir / ("out" + std::to_string(threads) + ".zip");
        std::string why;
        // Only the thread count differs between runs.
        ASSERT_EQ(CompressToZip(dir / "src", archive, &why, options), ZipResult::Written) << why;
        const std::vector<std::uint8_t> bytes = ReadAll(archive);
        if (first.empty())
            first = bytes;
        else
            EXPECT_TRUE(bytes == first) << "the archive differs from the one written on 1 thread";
    }
    // The shared bytes must also parse; ParseZip throws otherwise, and that fails the test.
    ParseZip(first);
}

TEST(CompressToZip, AFolderThatCannotBeListedFailsTheArchiveNamingIt)
{
    // Root reads any folder: the archive is made in a child that drops to
    // nobody, so that the case runs as root too.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    // The child runs the archive and reports over the pipe, while the parent does the checking.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe[0]);
        // report leaves with _exit, which skips atexit handlers and stdio flushing in the child,
        // so only the parent's gtest reports.
        auto report = [&](const std::string& text) {
            [[maybe_unused]] const ssize_t n = ::write(pipe[1], text.data(), text.size());
            _exit(0);
        };
        // Groups first, then the group ID, then the user ID last: once the user is nobody, the
        // other two can no longer be changed.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0
                               || setresuid(65534, 65534, 65534) != 0))
            report("cannot drop to nobody");
        char folder[] = "/tmp/quorvane-test-XXXXXX";
        if (!mkdtemp(folder))
            report("cannot make a folder in /tmp");
        const std::string base = folder;
        std::string why = "-";
        ZipResult result = ZipResult::Written;
        try {
            fs::create_directories(base + "/src/fonts");
            fs::create_directories(base + "/src/preview");
            WriteAll(base + "/src/description.xml", "d");
            WriteAll(base + "/src/preview/a.jpg", "a");
            WriteAll(base + "/out.mtz", "older package");
            // preview can no longer be listed, while fonts stays readable.
            chmod((base + "/src/preview").c_str(), 0);
            ZipOptions options;
            options.threads = 1;
            result = CompressToZip(base + "/src", base + "/out.mtz", &why, options);
            // The old file's content is appended to the reason, for the parent to check that it is
            // untouched.
            why += "|" + ReadText(base + "/out.mtz");
            // Access is restored so that remove_all can delete the folder.
            chmod((base + "/src/preview").c_str(), 0700);
        } catch (const std::exception& e) {
            // An exception during setup becomes the report, which then fails the parent's
            // comparison.
            why = e.what();
        }
        std::error_code ec;
        fs::remove_all(base, ec);
        // The folder's name is random: the report calls it BASE.
        for (std::size_t at; (at = why.find(base)) != std::string::npos;)
            why.replace(at, base.size(), "BASE");
        // The report is the result's description and the reason, joined by |.
        report(std::string(Describe(result)) + "|" + why);
    }
    ::close(pipe[1]);
    // The parent has closed its write end, so the read loop ends once the child exits.
    std::string got;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        got.append(buffer, std::size_t(n));
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The failed result, the reason naming the unlistable folder, and the untouched old content.
    EXPECT_EQ(got, std::string(Describe(ZipResult::Failed))
                       + "|cannot write BASE/out.mtz: cannot list preview/: Permission denied|older package");
    // Every path in the child ends in report, which exits with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
