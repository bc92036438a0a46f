#pragma once
// Temporary things of ours that a killed run cannot leave behind for long.
// Each holds an exclusive flock() for as long as this process has it, so a
// later run can tell a live one from one whose owner is gone and sweep the
// latter. What this process holds is also listed, so that a watchdog can
// remove it all right before the process ends itself.

#include "package/unique_fd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// Where temporary files go: $TMPDIR when it names a folder, else /tmp. The
// bytes of $TMPDIR are kept as they are.
std::string TemporaryFolder();

// A fresh folder quorvane-XXXXXX (mode 0700) in a parent folder, with a lock
// file .lock in it that is held for the object's lifetime. The owner keeps
// its files in subfolders; the destructor removes everything without
// following symbolic links out of the folder.
class PrivateFolder {
public:
    // In TemporaryFolder(); sweeps the stale folders there first.
    PrivateFolder();
    explicit PrivateFolder(const std::string& parent);
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool valid() const { return lock_.valid(); }
    // Why the folder could not be made, naming the parent folder.
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    const std::string& parent() const { return parent_; }

    // Creates path()/name (mode 0700); its path, or empty with why.
    std::string makeSubfolder(std::string_view name, std::string* why = nullptr) const;

private:
    std::string parent_;
    std::string path_;
    std::string error_;
    UniqueFd lock_;
    std::uint64_t listed_ = 0;
};

// A new file beside others, named by pattern (ending in XXXXXX, which is
// replaced), created with mode 0600 and held locked until the object goes.
// Unless it was renamed away, the file goes with the object.
class LockedTemporaryFile {
public:
    explicit LockedTemporaryFile(std::string pattern);
    ~LockedTemporaryFile();
    LockedTemporaryFile(const LockedTemporaryFile&) = delete;
    LockedTemporaryFile& operator=(const LockedTemporaryFile&) = delete;

    bool valid() const { return fd_.valid(); }
    // The errno of a failed creation.
    int error() const { return error_; }
    const std::string& path() const { return path_; }
    // Open for reading and writing; closing it is the object's job.
    int descriptor() const { return fd_.get(); }
    // Puts the file at target; false with errno set when that fails.
    bool renameTo(const std::string& target);

private:
    std::string path_;
    UniqueFd fd_;
    int error_ = 0;
    bool renamed_ = false;
    std::uint64_t listed_ = 0;
};

// Removes, in folder, each quorvane-XXXXXX folder of the effective user
// whose lock file is not held by anyone, while holding that lock. Anything
// else is left alone. Returns how many went.
std::size_t SweepStalePrivateFolders(const std::string& folder);
std::size_t SweepStalePrivateFolders(); // in TemporaryFolder()

// The pattern for LockedTemporaryFile of an archive that is to become
// folder/name: folder/.NAME.quorvane-XXXXXX, with NAME cut short where the
// whole would be too long a name for the folder.
std::string TemporaryArchivePattern(const std::string& folder, const std::string& name);

// Removes, in folder, each regular file .NAME.quorvane-XXXXXX of the
// effective user whose lock is not held by anyone. Returns how many went.
std::size_t SweepStaleTemporaryArchives(const std::string& folder);

// Removes at once every private folder and temporary file this process
// holds, for a watchdog thread to call right before _exit(), whatever the
// other threads are doing. The list is locked only around a push, an erase
// or a copy, never across file system work, so the call waits a moment at
// most; should the lock stay taken for a second (a thread stopped inside a
// push), it gives up and leaves the rest to the next run's sweep rather than
// hang the exit.
void RemoveLeftoversNow();

} // namespace quorvane
