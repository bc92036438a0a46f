#pragma once
// The package container: a ZIP archive laid out the way the phone's theme
// installer reads it (fixed header values, Info-ZIP extended timestamps,
// deflate at level 8 for files, stored directories, no data descriptors).

#include "package/output_device.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quorvane {

// Names ending in one of these (compared without case) are stored, not deflated.
inline constexpr std::array<std::string_view, 8> StoredSuffixes = {
    ".Z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"};

// One central directory header, as it will be written.
struct ZipEntryRecord {
    std::uint16_t versionMadeBy = 0x0B17;
    std::uint16_t versionNeeded = 20;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t dosDateTime = 0; // date in the high half
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t diskNumber = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;
    std::string name;
    std::array<std::uint8_t, 9> centralExtra{};
};

struct ZipOptions {
    // Compressors for one large file: 0 means one per core.
    unsigned threads = 0;
    // Grows by every byte read from the sources, for a progress display.
    std::atomic<std::uint64_t>* bytesDone = nullptr;
    // When it becomes true the archive stops soon and fails with "cancelled".
    const std::atomic<bool>* cancel = nullptr;
};

// Writes one archive to a device. Entries are added one after the other;
// close() writes the central directory. After close(), or after any failure,
// every call fails and error() says what went wrong first.
class ZipWriter {
public:
    explicit ZipWriter(OutputDevice& device, ZipOptions options = {});
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds the regular file at path under the entry name.
    bool addFile(std::string_view name, const std::string& path);
    // Adds a directory entry; a trailing "/" is added when missing.
    bool addDirectory(std::string_view name);
    bool close();

    // A file with this identity is never read into the archive: it is the
    // archive itself, still being written.
    void excludeFile(dev_t device, ino_t inode);

    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    const std::vector<ZipEntryRecord>& entries() const { return entries_; }

private:
    bool fail(std::string why);
    bool beginEntry(std::string_view name, bool directory, ZipEntryRecord& record, std::string& entryName);
    bool writeLocalHeader(const ZipEntryRecord& record, std::uint16_t flags, const std::array<std::uint8_t, 17>& extra);
    bool put(const void* data, std::size_t size);
    // "interrupted" or "cancelled" when asked to stop, else null.
    const char* stopReason() const;
    bool writeData(int source, const std::string& name, std::uint16_t method, std::uint64_t size,
                   std::uint32_t& crc, std::uint64_t& bytesRead);

    OutputDevice& device_;
    ZipOptions options_;
    std::uint64_t offset_ = 0;
    bool closed_ = false;
    bool failed_ = false;
    std::string error_;
    std::vector<ZipEntryRecord> entries_;
    bool excluding_ = false;
    dev_t excludedDevice_ = 0;
    ino_t excludedInode_ = 0;
};

// Asks every archive being written to stop: it then fails like any other
// failure, so its temporary file goes and nothing of the user's changes.
// Safe to call from a signal handler.
void RequestInterrupt();
void ClearInterrupt();
bool InterruptRequested();
// Why long work should stop now: "interrupted" after RequestInterrupt(),
// "cancelled" once cancel (when given) is true; null to go on.
const char* StopReason(const std::atomic<bool>* cancel);

// What came of CompressToZip.
enum class ZipResult {
    Written,
    Failed,   // why says what went wrong; an older file at the archive's path stays as it was
    NoSource, // no source or archive path was given, or nothing is at the source
};

// The result in words, for people and test reports.
std::string_view Describe(ZipResult result);

// Archives the directory tree (or the single file) at source into a new
// archive at archivePath. The archive is written beside its final place (as
// .NAME.quorvane-XXXXXX, held locked, after sweeping such files that nobody
// holds any more) and renamed over it only when complete, so on any failure
// an existing file there is left untouched and nothing else remains. A link
// at archivePath keeps pointing where it did and its target is written; what
// is not a plain file (a device, a named pipe, a folder, or a link to one)
// is refused and left as it is, and so is someone else's link in a folder
// everyone may write to. Each folder's files come first, then its
// subfolders, each sorted by name without case; a folder that cannot be
// listed fails the archive. why, when given, gets the reason of a failure,
// which names archivePath as given, or is "interrupted" or "cancelled".
ZipResult CompressToZip(const std::string& source, const std::string& archivePath, std::string* why = nullptr,
                        const ZipOptions& options = {});

// The bytes CompressToZip will read from source: the sizes of its files. A
// measure for progress only: what cannot be listed counts as nothing here,
// and the archive then fails on it, saying why.
std::uint64_t SourceSize(const std::string& source);

// MS-DOS date (high half) and time (low half) of a moment, in local time,
// clamped to the years the format can hold.
std::uint32_t DosDateTime(std::time_t moment);
// Seconds as the extended timestamp carries them: the local calendar time
// read back as standard time, years clamped to 1970..2037.
std::uint32_t ExtendedTimestamp(std::time_t moment);

} // namespace quorvane
