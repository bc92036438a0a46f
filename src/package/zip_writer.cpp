/*
 * Writes ZIP archives from a file or a folder tree, keeping every size and offset within 32 bits,
 * and holds the interrupt flag that long copies poll. ZipWriter appends everything through put,
 * the single point that checks for a stop request, the 4 GiB limit and device errors, and keeps
 * offset_ in step. addFile writes a provisional local header, streams or compresses the data, then
 * seeks back to rewrite the header with the real CRC and sizes. close appends the central
 * directory built from the records in entries_. CompressToZip resolves the target, writes into a
 * locked temporary file beside it, walks the source in NTFS listing order, and renames the result
 * into place only when every step, the final close included, succeeded.
 */
#include "package/zip_writer.h"

#include "package/deflate_settings.h"
#include "package/little_endian.h"
#include "package/parallel_deflate.h"
#include "package/paths.h"
#include "package/private_folder.h"
#include "package/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace quorvane {
namespace {

// Size of the read buffer and of the compressor's output buffer in the serial path.
constexpr std::size_t kBufferSize = 16384;
constexpr std::size_t kMaxNameLength = 259;
// The largest offset or size the 32-bit fields can carry; put refuses to write past it.
constexpr std::uint32_t kLimit32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kDirectoryAttributes = 0x41C00010;
// CompressToZip compares reasons with these texts so that a stop is reported bare, without the
// "cannot write" prefix.
constexpr const char* kInterrupted = "interrupted";
constexpr const char* kCancelled = "cancelled";

// Names compare the way NTFS lists them: ASCII letters without case.
unsigned char FoldCase(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // Only a to z are folded, to upper case; every other byte, UTF-8 included, compares as it is.
    // '_' (0x5F) therefore sorts after every letter, since letters fold to 0x41 through 0x5A.
    return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 32) : u;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return FoldCase(x) == FoldCase(y); });
}

bool HasStoredSuffix(std::string_view name)
{
    // The suffix starts at the last dot and keeps that dot. A name without a dot is never matched,
    // so a file of that kind is compressed.
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    auto suffix = name.substr(dot);
    return std::any_of(StoredSuffixes.begin(), StoredSuffixes.end(),
                       [&](std::string_view s) { return EqualsIgnoringCase(s, suffix); });
}

// The order NTFS lists a directory in; names equal but for case keep a fixed order.
bool ListedBefore(const std::string& a, const std::string& b)
{
    auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                  [](char x, char y) { return FoldCase(x) == FoldCase(y); });
    // When one name is a case-blind prefix of the other, the shorter comes first ("ab" before
    // "ABC"). Equal lengths then mean names equal but for case, ordered bytewise, so "Font.ttf"
    // precedes "font.ttf".
    if (ia == a.end() || ib == b.end())
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    // Otherwise the first differing folded byte decides.
    return FoldCase(*ia) < FoldCase(*ib);
}

std::array<std::uint8_t, 17> LocalTimestampExtra(std::uint32_t modified, std::uint32_t accessed, std::uint32_t created)
{
    // The field is a 4-byte header, one flag byte and three 32-bit times: 4 + 1 + 12 = 17 bytes,
    // of which 13 follow the header.
    std::array<std::uint8_t, 17> extra{};
    Put16(&extra[0], 0x5455);
    Put16(&extra[2], 13);
    extra[4] = 0x07;
    Put32(&extra[5], modified);
    Put32(&extra[9], accessed);
    Put32(&extra[13], created);
    return extra;
}

std::array<std::uint8_t, 9> CentralTimestampExtra(std::uint32_t modified)
{
    // The central copy carries only the modification time: 4 + 1 + 4 = 9 bytes, 5 of them after
    // the header.
    std::array<std::uint8_t, 9> extra{};
    Put16(&extra[0], 0x5455);
    Put16(&extra[2], 5);
    extra[4] = 0x07;
    Put32(&extra[5], modified);
    return extra;
}

// Birth time where the file system keeps one, else the last-write time.
std::time_t CreationTime(int fd, const struct stat& st)
{
#ifdef STATX_BTIME
    // A failed statx (an old kernel, a filter on system calls) is taken as
    // no birth time on purpose: the last-write time stands in, as it does
    // on a file system that keeps none.
    struct statx sx{};
    // AT_EMPTY_PATH with an empty path examines the descriptor itself. The mask must be checked as
    // well, since statx can succeed without filling in the birth time.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return static_cast<std::time_t>(sx.stx_btime.tv_sec);
#else
    (void)fd;
#endif
    return st.st_mtime;
}

// Holds one compressor for a single entry. deflateEnd runs only when set-up succeeded, so a failed
// start never frees a stream it did not get.
struct Deflater {
    z_stream stream{};
    bool ready = false;
    Deflater() { ready = StartRawDeflate(stream) == Z_OK; }
    ~Deflater()
    {
        if (ready)
            deflateEnd(&stream);
    }
};

} // namespace

std::uint32_t DosDateTime(std::time_t moment)
{
    std::tm tm{};
    // A failed conversion and any tm_year below 80, the first year the format counts, all become
    // its first moment.
    if (!localtime_r(&moment, &tm) || tm.tm_year < 80)
        return (1u << 5 | 1u) << 16; // 1980-01-01 00:00:00
    // Past tm_year 207, the last year seven bits can hold, everything becomes the last day that
    // can be shown, at 23:59:58.
    if (tm.tm_year > 207)
        return ((127u << 9) | (12u << 5) | 31u) << 16 | (23u << 11) | (59u << 5) | 29u;
    auto date = static_cast<std::uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Seconds are halved and odd ones are lost: 14:30:45 packs as 14<<11 | 30<<5 | 22 = 29654.
    auto time = static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return date << 16 | time;
}

std::uint32_t ExtendedTimestamp(std::time_t moment)
{
    std::tm tm{};
    if (!localtime_r(&moment, &tm))
        return 0;
    // tm_year is clamped to 70 through 137 so that the result fits in 32 bits; the time of day is
    // kept.
    if (tm.tm_year < 70) {
        tm.tm_year = 70;
        tm.tm_mon = 0;
        tm.tm_mday = 1;
    } else if (tm.tm_year >= 138) {
        tm.tm_year = 137;
        tm.tm_mon = 11;
        tm.tm_mday = 31;
    }
    // The moment is rebuilt from local fields with tm_isdst set to 0, so mktime reads them as
    // standard time.
    tm.tm_isdst = 0;
    std::time_t seconds = std::mktime(&tm);
    if (seconds < 0)
        return 0;
    // A mktime failure (-1) becomes 0, and anything past the 32-bit range is capped.
    return seconds > static_cast<std::time_t>(kLimit32) ? kLimit32 : static_cast<std::uint32_t>(seconds);
}

ZipWriter::ZipWriter(OutputDevice& device, ZipOptions options) : device_(device), options_(options)
{
    // hardware_concurrency may report 0, so at least one thread is used.
    if (options_.threads == 0)
        options_.threads = std::max(1u, std::thread::hardware_concurrency());
}

bool ZipWriter::fail(std::string why)
{
    // Only the first reason is kept, so a later failure does not hide the cause. The result is
    // always false, so callers can return it directly.
    if (!failed_) {
        failed_ = true;
        error_ = std::move(why);
    }
    return false;
}

void ZipWriter::excludeFile(dev_t device, ino_t inode)
{
    // addFile refuses a file with this device and inode; CompressToZip passes the archive being
    // written.
    excluding_ = true;
    excludedDevice_ = device;
    excludedInode_ = inode;
}

namespace {
std::atomic<bool> interrupted{false};
// Being lock-free is what lets RequestInterrupt store the flag from a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free, "set from signal handlers");
} // namespace

void RequestInterrupt()
{
    interrupted.store(true, std::memory_order_relaxed);
}

void ClearInterrupt()
{
    interrupted.store(false, std::memory_order_relaxed);
}

bool InterruptRequested()
{
    return interrupted.load(std::memory_order_relaxed);
}

const char* StopReason(const std::atomic<bool>* cancel)
{
    // An interrupt wins over a cancel, so the reason is "interrupted" when both are set.
    if (InterruptRequested())
        return kInterrupted;
    if (cancel && cancel->load(std::memory_order_relaxed))
        return kCancelled;
    return nullptr;
}

const char* ZipWriter::stopReason() const
{
    return StopReason(options_.cancel);
}

bool ZipWriter::put(const void* data, std::size_t size)
{
    // Every byte of the archive passes here, so a stop request is noticed at the next write, even
    // in the middle of an entry.
    if (const char* reason = stopReason())
        return fail(reason);
    // offset_ grows only on success and so equals the bytes written. At offset 0xFFFFFF00, a
    // 0x100-byte write fails because it would end past 0xFFFFFFFF, while 0xFF bytes would still
    // fit.
    if (offset_ + size > kLimit32)
        return fail("the archive would exceed 4 GiB, which this format cannot hold");
    if (!device_.write(data, size)) {
        const std::string cause = device_.error();
        return fail(cause.empty() ? "cannot write the archive" : cause);
    }
    offset_ += size;
    return true;
}

bool ZipWriter::beginEntry(std::string_view name, bool directory, ZipEntryRecord& record, std::string& entryName)
{
    // A closed archive is given a reason, though fail keeps any earlier one. A writer that has
    // already failed refuses quietly.
    if (closed_)
        return fail("the archive is already closed");
    if (failed_)
        return false;
    if (name.empty())
        return fail("an entry needs a name");
    entryName.assign(name);
    std::replace(entryName.begin(), entryName.end(), '\\', '/');
    // A folder gets a trailing slash; the name was checked to be non-empty, so back() is valid.
    if (directory && entryName.back() != '/')
        entryName += '/';
    // The limit counts that added slash.
    if (entryName.size() > kMaxNameLength)
        return fail("entry name longer than 259 bytes: " + entryName);
    // At most 0xFFFF entries, the largest count the 16-bit fields of the end record hold.
    if (entries_.size() >= 0xFFFF)
        return fail("too many entries for one archive");
    record.name = entryName;
    // Method 0 stores and method 8 deflates; folders and names with a stored suffix are stored.
    record.method = (directory || HasStoredSuffix(entryName)) ? 0 : 8;
    // No bits are lost here, since put keeps offset_ within 32 bits.
    record.localHeaderOffset = static_cast<std::uint32_t>(offset_);
    return true;
}

bool ZipWriter::writeLocalHeader(const ZipEntryRecord& record, std::uint16_t flags,
                                 const std::array<std::uint8_t, 17>& extra)
{
    std::uint8_t header[30];
    Put32(header, 0x04034B50);
    Put16(header + 4, record.versionNeeded);
    Put16(header + 6, flags);
    Put16(header + 8, record.method);
    Put32(header + 10, record.dosDateTime);
    Put32(header + 14, record.crc32);
    Put32(header + 18, record.compressedSize);
    Put32(header + 22, record.uncompressedSize);
    Put16(header + 26, static_cast<std::uint16_t>(record.name.size()));
    Put16(header + 28, static_cast<std::uint16_t>(extra.size()));
    // 30 fixed bytes, then the name, then the extra field. The 16-bit name length is enough, as
    // names are at most 259 bytes.
    return put(header, sizeof header) && put(record.name.data(), record.name.size()) && put(extra.data(), extra.size());
}

bool ZipWriter::addDirectory(std::string_view name)
{
    ZipEntryRecord record;
    std::string entryName;
    if (!beginEntry(name, true, record, entryName))
        return false;
    // A folder has no file times here, so all three times are the moment it is added.
    std::time_t now = std::time(nullptr);
    std::uint32_t stamp = ExtendedTimestamp(now);
    record.dosDateTime = DosDateTime(now);
    record.externalAttributes = kDirectoryAttributes;
    record.centralExtra = CentralTimestampExtra(stamp);
    // A directory has no data, so its provisional header is already final
    // but for the data-descriptor flag, which must not stay.
    if (!writeLocalHeader(record, 0, LocalTimestampExtra(stamp, stamp, stamp)))
        return false;
    entries_.push_back(std::move(record));
    return true;
}

bool ZipWriter::addFile(std::string_view name, const std::string& path)
{
    ZipEntryRecord record;
    std::string entryName;
    if (!beginEntry(name, false, record, entryName))
        return false;

    // O_NONBLOCK keeps a FIFO from blocking the open; the kind check below then refuses it.
    const UniqueFd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st{};
    // Reasons name the entry: the path may be an internal staging path.
    if (!source.valid())
        return fail(SystemError("cannot open " + entryName));
    if (::fstat(source.get(), &st) != 0)
        return fail(SystemError("cannot read the attributes of " + entryName));
    if (!S_ISREG(st.st_mode))
        return fail(entryName + " is " + DescribeFileKind(st.st_mode) + ", not a file");
    // The comparison is made on the opened file, so any other name or link for the archive being
    // written is caught too.
    if (excluding_ && st.st_dev == excludedDevice_ && st.st_ino == excludedInode_)
        return fail("the archive cannot hold itself: " + entryName);
    if (static_cast<std::uint64_t>(st.st_size) > kLimit32)
        return fail(entryName + " is larger than 4 GiB, which this format cannot hold");

    // The attribute word depends only on whether the owner may write; no other permission bit is
    // carried.
    const bool readOnly = (st.st_mode & S_IWUSR) == 0;
    const std::uint32_t modified = ExtendedTimestamp(st.st_mtime);
    record.dosDateTime = DosDateTime(st.st_mtime);
    record.externalAttributes = (readOnly ? 0x81000000u : 0x81800000u) | 0x20u | (readOnly ? 0x01u : 0u);
    record.centralExtra = CentralTimestampExtra(modified);
    const auto extra = LocalTimestampExtra(modified, ExtendedTimestamp(st.st_atime),
                                           ExtendedTimestamp(CreationTime(source.get(), st)));

    const auto fileSize = static_cast<std::uint32_t>(st.st_size);
    record.uncompressedSize = fileSize;
    // These sizes are provisional: stored data is as long as the file, while the deflated size is
    // unknown until it is written.
    record.compressedSize = record.method == 0 ? fileSize : 0;
    // Where the data begins: a header at offset 100 with a 15-byte name gives 100 + 30 + 15 + 17 =
    // 162.
    const std::uint64_t dataStart = offset_ + 30 + entryName.size() + extra.size();
    // Written with 0x0008 and rewritten below without it. Nothing follows the data, since the
    // rewrite carries the real CRC and sizes.
    if (!writeLocalHeader(record, 0x0008, extra))
        return false;

    std::uint32_t crc = 0;
    std::uint64_t bytesRead = 0;
    if (!writeData(source.get(), entryName, record.method, st.st_size, crc, bytesRead))
        return false;
    // The file may have grown while it was read, and its size must still fit the 32-bit fields.
    if (bytesRead > kLimit32)
        return fail(entryName + " grew past 4 GiB while it was read");

    record.crc32 = crc;
    // Sizes come from what was read, not from fstat, so a file that shrank meanwhile is described
    // as written.
    record.uncompressedSize = static_cast<std::uint32_t>(bytesRead);
    record.compressedSize = static_cast<std::uint32_t>(offset_ - dataStart);
    record.flags = record.method == 8 ? 0x0002 : 0;

    // Rewrite the local header with the final values, then return to the end.
    const std::uint64_t end = offset_;
    // offset_ follows the device during the rewrite, so put's limit check sees the true position;
    // afterwards it is set back to the end.
    offset_ = record.localHeaderOffset;
    if (!device_.seek(record.localHeaderOffset))
        return fail("cannot seek in the archive: " + device_.error());
    if (!writeLocalHeader(record, record.flags, extra))
        return false;
    if (!device_.seek(end))
        return fail("cannot seek in the archive: " + device_.error());
    offset_ = end;
    entries_.push_back(std::move(record));
    return true;
}

bool ZipWriter::writeData(int source, const std::string& name, std::uint16_t method, std::uint64_t size,
                          std::uint32_t& crc, std::uint64_t& bytesRead)
{
    // Large files are cut into chunks compressed on all cores, on one core
    // too, so that the archive's bytes do not depend on the machine; the
    // rest stream through one compressor and two 16 KiB buffers.
    if (method == 8 && size > 2 * kDeflateChunkSize) {
        // Writes go through put, so the 4 GiB limit and stop requests apply to the parallel path
        // too.
        DeflateOutcome outcome = DeflateInParallel(
            source, options_.threads, [this](const std::uint8_t* data, std::size_t n) { return put(data, n); },
            options_.bytesDone, [this] { return stopReason(); });
        if (!outcome.ok) {
            // A failure that put already recorded is kept as the reason.
            if (failed_)
                return false;
            if (const char* reason = stopReason())
                return fail(reason);
            return fail("cannot compress " + name + ": " + outcome.error);
        }
        crc = outcome.crc32;
        bytesRead = outcome.bytesRead;
        return true;
    }

    std::unique_ptr<std::uint8_t[]> input(new std::uint8_t[kBufferSize]);
    // crc32 of no data gives the starting value, which is also the CRC of an empty file.
    uLong running = crc32(0, nullptr, 0);
    // A read error fails the entry: half a font must never pass for a whole one.
    auto read = [&]() -> ssize_t {
        // A stop is checked before each read; fail records it, and -1 ends the caller's loop.
        if (const char* reason = stopReason()) {
            fail(reason);
            return -1;
        }
        ssize_t n = ReadSome(source, input.get(), kBufferSize);
        if (n > 0) {
            running = crc32(running, input.get(), static_cast<uInt>(n));
            bytesRead += static_cast<std::uint64_t>(n);
            if (options_.bytesDone)
                options_.bytesDone->fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        } else if (n < 0) {
            fail(SystemError("cannot read " + name));
        }
        return n;
    };

    if (method == 0) {
        // The loop reads until the end of the file; read or put has already recorded any failure.
        for (ssize_t n; (n = read()) != 0;) {
            if (n < 0 || !put(input.get(), static_cast<std::size_t>(n)))
                return false;
        }
    } else {
        Deflater deflater;
        if (!deflater.ready)
            return fail("cannot start the compressor");
        std::unique_ptr<std::uint8_t[]> output(new std::uint8_t[kBufferSize]);
        z_stream& z = deflater.stream;
        bool finished = false;
        while (!finished) {
            const ssize_t n = read();
            if (n < 0)
                return false;
            z.next_in = input.get();
            z.avail_in = static_cast<uInt>(n);
            // At the end of the input the flush switches to Z_FINISH, which is repeated until the
            // stream ends. An empty file goes straight to it.
            const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
            // Output is drained in 16 KiB pieces; a full buffer means deflate may still have more
            // to give for the same input.
            do {
                z.next_out = output.get();
                z.avail_out = kBufferSize;
                int status = deflate(&z, flush);
                // Only Z_STREAM_ERROR fails the entry. Any other status either ends the stream or
                // lets the loop move on to the next read.
                if (status == Z_STREAM_ERROR)
                    return fail("the compressor failed");
                if (!put(output.get(), kBufferSize - z.avail_out))
                    return false;
                finished = status == Z_STREAM_END;
            } while (z.avail_out == 0 && !finished);
        }
    }
    crc = static_cast<std::uint32_t>(running);
    return true;
}

bool ZipWriter::close()
{
    // closed_ is set only after the end record is written. A failed close leaves failed_ set, so
    // later calls return false.
    if (closed_)
        return fail("the archive is already closed");
    if (failed_)
        return false;
    const std::uint64_t centralStart = offset_;
    // One 46-byte central header per entry, in the order the entries were added, each followed by
    // its name and the short timestamp extra.
    for (const ZipEntryRecord& r : entries_) {
        std::uint8_t header[46];
        Put32(header, 0x02014B50);
        Put16(header + 4, r.versionMadeBy);
        Put16(header + 6, r.versionNeeded);
        Put16(header + 8, r.flags);
        Put16(header + 10, r.method);
        Put32(header + 12, r.dosDateTime);
        Put32(header + 16, r.crc32);
        Put32(header + 20, r.compressedSize);
        Put32(header + 24, r.uncompressedSize);
        Put16(header + 28, static_cast<std::uint16_t>(r.name.size()));
        Put16(header + 30, static_cast<std::uint16_t>(r.centralExtra.size()));
        // No file comment.
        Put16(header + 32, 0);
        Put16(header + 34, r.diskNumber);
        Put16(header + 36, r.internalAttributes);
        Put32(header + 38, r.externalAttributes);
        Put32(header + 42, r.localHeaderOffset);
        if (!put(header, sizeof header) || !put(r.name.data(), r.name.size())
            || !put(r.centralExtra.data(), r.centralExtra.size()))
            return false;
    }
    std::uint8_t end[22];
    const auto count = static_cast<std::uint16_t>(entries_.size());
    Put32(end, 0x06054B50);
    Put16(end + 4, 0);
    Put16(end + 6, 0);
    // The entry count appears twice, for this disk and in total; beginEntry keeps it within 16
    // bits.
    Put16(end + 8, count);
    Put16(end + 10, count);
    // The size of the central directory, then its start offset; both fit in 32 bits because put
    // checked every write.
    Put32(end + 12, static_cast<std::uint32_t>(offset_ - centralStart));
    Put32(end + 16, static_cast<std::uint32_t>(centralStart));
    // No archive comment.
    Put16(end + 20, 0);
    if (!put(end, sizeof end))
        return false;
    closed_ = true;
    return true;
}

namespace {

// What a folder of the walk is called in reasons: its entry name, as the
// source may be an internal staging path.
std::string ShownFolder(const std::string& relative)
{
    // The root of the walk has no entry name of its own.
    return relative.empty() ? "the folder to archive" : relative + "/";
}

// The entry name of an item of the folder whose entry name is relative.
std::string ItemName(const std::string& relative, const std::string& name)
{
    return relative.empty() ? name : relative + "/" + name;
}

// A directory's items, each kind sorted. Symbolic links to files count as
// files; links to directories, links that lead nowhere and special files are
// left out.
struct Listing {
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

// False, with why, when the directory cannot be listed or an item in it
// cannot be looked at: an archive must not quietly leave out what it was
// asked to hold.
bool ListItems(const std::string& directory, const std::string& relative, Listing& listing, std::string& why)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
    if (!dir) {
        why = SystemError("cannot list " + ShownFolder(relative));
        return false;
    }
    for (;;) {
        // errno is cleared before each readdir, since only errno tells the end of a folder apart
        // from a failure.
        errno = 0;
        const dirent* item = ::readdir(dir.get());
        if (!item) {
            if (errno == 0)
                break;
            why = SystemError("cannot list " + ShownFolder(relative));
            return false;
        }
        std::string name = item->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = JoinPath(directory, name);
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno == ENOENT)
                continue; // gone since it was listed
            why = SystemError("cannot read the attributes of " + ItemName(relative, name));
            return false;
        }
        const bool link = S_ISLNK(st.st_mode);
        // stat follows the link, so the kind tested below is that of its target; link remembers
        // that it was one.
        if (link && ::stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
                continue; // a link that leads nowhere
            why = SystemError("cannot read the attributes of " + ItemName(relative, name));
            return false;
        }
        // A link to a folder is dropped, so the walk cannot leave the tree or loop. Sockets, FIFOs
        // and devices are dropped without a word.
        if (S_ISREG(st.st_mode))
            listing.files.push_back(std::move(name));
        else if (S_ISDIR(st.st_mode) && !link)
            listing.folders.push_back(std::move(name));
    }
    // Sorting makes the entry order independent of the order readdir returns.
    std::sort(listing.files.begin(), listing.files.end(), ListedBefore);
    std::sort(listing.folders.begin(), listing.folders.end(), ListedBefore);
    return true;
}

// Adds the files of the directory whose entry name is relative (empty for
// the root), then each subdirectory's entry and tree, in listing order. why
// gets the reason of a walk that fails on its own; a failure of the writer
// is in the writer.
bool AddDirectoryTree(const std::string& directory, const std::string& relative, ZipWriter& writer,
                      std::string& why)
{
    Listing listing;
    if (!ListItems(directory, relative, listing, why))
        return false;
    // All files of a folder come before any of its subfolders.
    for (const std::string& name : listing.files) {
        const std::string path = JoinPath(directory, name);
        // A file removed since the listing is skipped rather than failing the archive.
        if (::access(path.c_str(), F_OK) != 0)
            continue; // gone since it was listed
        if (!writer.addFile(ItemName(relative, name), path))
            return false;
    }
    for (const std::string& name : listing.folders) {
        const std::string path = JoinPath(directory, name);
        const std::string entryName = ItemName(relative, name);
        // Each folder's own entry precedes its contents, and the recursion goes as deep as the
        // folders do.
        if (!writer.addDirectory(entryName) || !AddDirectoryTree(path, entryName, writer, why))
            return false;
    }
    return true;
}

// The umask the program started with. /proc tells it without changing it;
// the only other way, setting it and setting it back, is safe only while the
// process has one thread, so it is read once, before main starts any.
mode_t ReadUmask()
{
    // The "e" in the mode asks for close-on-exec.
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        long mask = -1;
        while (mask < 0 && std::fgets(line, sizeof line, status)) {
            char* end = nullptr;
            // strtol skips the whitespace after the label and reads octal; a line without digits
            // leaves mask unset.
            if (std::strncmp(line, "Umask:", 6) == 0)
                if (const long value = std::strtol(line + 6, &end, 8); end != line + 6 && value >= 0)
                    mask = value;
        }
        std::fclose(status);
        // Only the permission bits are kept.
        if (mask >= 0)
            return static_cast<mode_t>(mask & 0777);
    }
    // Fallback when /proc cannot be read: set the umask and restore it.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

mode_t StartingUmask()
{
    // Read once, on first use; later calls return that value even if the umask has changed since.
    static const mode_t mask = ReadUmask();
    return mask;
}

// Forces the first read during static initialisation, before main can start threads.
[[maybe_unused]] const mode_t kUmaskReadAtStart = StartingUmask();

// Permissions for a new archive: those of the file it replaces, else what a
// newly created file would get under the process's umask.
mode_t ArchiveMode(const std::string& target)
{
    struct stat st{};
    // An existing regular file keeps its whole mode, special bits included. With no file and a
    // umask of 022, the archive gets 0644.
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return st.st_mode & 07777;
    return 0666 & ~StartingUmask();
}

ZipResult Failed(std::string* why, const std::string& reason)
{
    if (why)
        *why = reason;
    return ZipResult::Failed;
}

bool ReadLink(const std::string& path, std::string& target)
{
    std::string buffer(256, '\0');
    for (;;) {
        // readlink writes no terminator. A result that fills the buffer may be cut short, so the
        // buffer doubles (256, 512, and so on) and the read is repeated.
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The file an archive at `given` is to replace or create: links are followed
// here, by us, hop by hop, so each can be checked the way the kernel's
// protected_symlinks rule would. Empty, with the reason, when refused.
std::string ArchiveTarget(const std::string& given, std::string& refusal)
{
    auto refuse = [&](const std::string& what) {
        refusal = "cannot write " + given + ": " + what;
        return std::string();
    };
    std::string path = given;
    for (int hops = 0;; ++hops) {
        struct stat st{};
        // A missing path ends the walk, and the file is then created there.
        if (::lstat(path.c_str(), &st) != 0)
            break; // nothing there: it is created, or creating it says why not
        if (!S_ISLNK(st.st_mode)) {
            if (!S_ISREG(st.st_mode))
                return refuse((hops == 0 ? "it is " : "it is a link to ") + DescribeFileKind(st.st_mode)
                              + ", not a file");
            break;
        }
        // At most 40 links are followed before giving up with ELOOP.
        if (hops == 40) {
            errno = ELOOP;
            return refuse(std::strerror(errno));
        }
        const auto [folder, name] = SplitPath(path);
        struct stat shared{};
        // A link in a sticky folder that everyone may write to is followed only when it belongs to
        // the effective user or to the folder's owner.
        if (::stat(folder.c_str(), &shared) == 0 && (shared.st_mode & S_ISVTX) && (shared.st_mode & S_IWOTH)
            && st.st_uid != ::geteuid() && st.st_uid != shared.st_uid)
            return refuse("it is someone else's link in a folder everyone may write to, which is not followed");
        std::string next;
        if (!ReadLink(path, next))
            return refuse(std::strerror(errno));
        // A relative link target is resolved from the link's own folder.
        path = next.starts_with('/') ? next : folder + "/" + next;
    }
    const std::string name = SplitPath(path).second;
    // The last part must be a file name.
    if (name.empty() || name == "." || name == "..")
        return refuse("it names a folder, not a file");
    return path;
}

} // namespace

std::string_view Describe(ZipResult result)
{
    switch (result) {
    case ZipResult::Written:
        return "the archive was written";
    case ZipResult::Failed:
        return "the archive could not be written";
    case ZipResult::NoSource:
        return "there was nothing to archive";
    }
    // Reached only for a value outside the enumeration.
    return "an unknown archive result";
}

std::uint64_t SourceSize(const std::string& source)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // A file gives its own size, and a folder the sum of the regular files under it. Any error
    // ends the walk and keeps what was counted so far.
    if (fs::is_regular_file(source, ec))
        return fs::file_size(source, ec);
    std::uint64_t total = 0;
    for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec))
            total += it->file_size(ec);
    }
    return total;
}

ZipResult CompressToZip(const std::string& source, const std::string& archivePath, std::string* why,
                        const ZipOptions& options)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // A missing source or an empty path gives NoSource, not Failed.
    if (source.empty() || archivePath.empty() || !fs::exists(source, ec)) {
        if (why)
            *why = source.empty() || archivePath.empty() ? "no source or archive path given" : "nothing exists at " + source;
        return ZipResult::NoSource;
    }

    std::string refusal;
    const std::string target = ArchiveTarget(archivePath, refusal);
    if (target.empty())
        return Failed(why, refusal);
    const std::string cannot = "cannot write " + archivePath;
    const auto [folder, name] = SplitPath(target);
    // Leftovers of killed runs in the target folder go first. The new temporary file is then made
    // beside the target, so the final rename stays within one folder.
    SweepStaleTemporaryArchives(folder);

    LockedTemporaryFile temporary(TemporaryArchivePattern(folder, name));
    if (!temporary.valid()) {
        // errno is set so that SystemError reports the creation's own error.
        errno = temporary.error();
        return Failed(why, SystemError(cannot));
    }
    // The device writes through its own descriptor, so that closing it to
    // learn of late write errors keeps the lock until the rename.
    const int fd = ::fcntl(temporary.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return Failed(why, SystemError(cannot));
    FileDevice device(fd, true);
    ZipWriter writer(device, options);
    struct stat self{};
    bool ok = ::fstat(fd, &self) == 0;
    std::string reason = ok ? std::string() : SystemError(cannot);
    if (ok) {
        // Keeps the walk from packing the half-written archive when it lies inside the source
        // folder.
        writer.excludeFile(self.st_dev, self.st_ino);
        std::string root = source;
        // Trailing slashes are trimmed, but / stays /.
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        std::string walkError;
        if (fs::is_directory(root, ec))
            ok = AddDirectoryTree(root, {}, writer, walkError);
        else
            ok = writer.addFile(fs::path(root).filename().string(), root);
        ok = ok && writer.close();
        if (!ok) {
            // The writer's reason wins; walkError is used only when the walk failed and the writer
            // did not.
            const std::string& error = writer.failed() ? writer.error() : walkError;
            // A stop is reported bare, and any other error with the archive's path.
            reason = error == kInterrupted || error == kCancelled ? error : cannot + ": " + error;
        }
    }
    // Permissions are set on the temporary file before the rename, so the archive never appears
    // with the temporary file's mode.
    if (ok && ::fchmod(fd, ArchiveMode(target)) != 0) {
        ok = false;
        reason = SystemError(cannot);
    }
    // Close always runs, since it can reveal late write errors; its failure counts only when every
    // step before it succeeded.
    if (!device.close() && ok) {
        ok = false;
        reason = cannot + ": " + device.error();
    }
    // The rename comes last, so the target is only ever replaced by a complete archive.
    if (ok && !temporary.renameTo(target)) {
        ok = false;
        reason = SystemError(cannot);
    }
    return ok ? ZipResult::Written : Failed(why, reason); // a failure's temporary file goes with `temporary`
}

} // namespace quorvane
