#include "package/private_folder.h"

#include "package/output_device.h"
#include "package/paths.h"
#include "package/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvane {
namespace {

constexpr const char* kLockName = ".lock";
constexpr std::string_view kFolderPrefix = "quorvane-";
constexpr std::string_view kArchiveMark = ".quorvane-";
constexpr std::string_view kTemplateTail = "XXXXXX";
constexpr int kAttempts = 100;

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The six characters mkstemp() and mkdtemp() put in place of XXXXXX.
bool IsTemplateTail(std::string_view s)
{
    return s.size() == kTemplateTail.size() && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

bool IsPrivateFolderName(std::string_view name)
{
    return name.starts_with(kFolderPrefix) && IsTemplateTail(name.substr(kFolderPrefix.size()));
}

bool IsTemporaryArchiveName(std::string_view name)
{
    const std::size_t tail = kArchiveMark.size() + kTemplateTail.size();
    return name.size() > tail + 1 && name.front() == '.'
        && name.substr(name.size() - tail, kArchiveMark.size()) == kArchiveMark
        && IsTemplateTail(name.substr(name.size() - kTemplateTail.size()));
}

// The entries of the folder open at fd, but . and ..
std::vector<std::string> ListNames(int fd)
{
    std::vector<std::string> names;
    UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.valid())
        return names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(copy.get()), ::closedir);
    if (!dir)
        return names;
    copy.release(); // the stream closes it now
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string_view name = item->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    return names;
}

// Empties the folder open at fd but for the entry named keep, never
// following a symbolic link: a link goes, what it points to stays.
void EmptyFolder(int fd, std::string_view keep)
{
    for (const std::string& name : ListNames(fd)) {
        if (name == keep)
            continue;
        struct stat st{};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            if ((st.st_mode & S_IRWXU) != S_IRWXU)
                ::fchmodat(fd, name.c_str(), S_IRWXU, 0); // so that it opens and what is inside can go
            UniqueFd sub(::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.valid())
                EmptyFolder(sub.get(), {});
            ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, name.c_str(), 0);
        }
    }
}

// Removes the private folder `name` in the folder open at parentFd, which is
// open at folderFd; the lock file goes last, so a removal cut short leaves a
// folder the next sweep still recognises.
bool RemovePrivateFolderAt(int parentFd, const std::string& name, int folderFd)
{
    struct stat self{};
    if (::fstat(folderFd, &self) != 0)
        return false;
    // Whatever appears while it is being emptied is taken in another round.
    for (int round = 0; round < 3; ++round) {
        EmptyFolder(folderFd, kLockName);
        ::unlinkat(folderFd, kLockName, 0);
        struct stat there{};
        if (::fstatat(parentFd, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        if (!SameFile(self, there))
            return false; // the name stands for something else now
        if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0)
            return true;
        if (errno != ENOTEMPTY && errno != EEXIST)
            return false;
    }
    return false;
}

// Opens the regular file `name` of the effective user in the folder open at
// folderFd without following a link or blocking on anything, to lock it.
UniqueFd OpenOwnRegularFile(int folderFd, const std::string& name)
{
    struct stat before{};
    if (::fstatat(folderFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode)
        || before.st_uid != ::geteuid())
        return {};
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    UniqueFd fd(::openat(folderFd, name.c_str(), O_RDONLY | flags));
    if (!fd.valid() && errno == EACCES)
        fd.reset(::openat(folderFd, name.c_str(), O_WRONLY | flags));
    struct stat after{};
    if (fd.valid() && (::fstat(fd.get(), &after) != 0 || !SameFile(before, after)))
        return {};
    return fd;
}

// Takes the lock of a file nobody holds: true only when it was free and the
// file is still linked (a sweeper that got it first has unlinked it).
bool TakeAbandonedLock(int fd)
{
    struct stat st{};
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// Waits for the lock of a file this process has just created; false when a
// sweeper took the file away before that.
bool LockNewFile(int fd)
{
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    struct stat st{};
    return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// What this process holds, for RemoveLeftoversNow().
struct HeldItem {
    std::uint64_t id;
    bool folder;
    std::string path;
    dev_t device;
    ino_t inode;
};

struct HeldList {
    std::mutex mutex;
    std::vector<HeldItem> items;
    std::uint64_t next = 1;
};

HeldList& Held()
{
    static HeldList* list = new HeldList; // never destroyed: a watchdog may read it during exit
    return *list;
}

std::uint64_t Hold(bool folder, const std::string& path, const struct stat& st)
{
    HeldList& held = Held();
    std::lock_guard lock(held.mutex);
    const std::uint64_t id = held.next++;
    held.items.push_back({id, folder, path, st.st_dev, st.st_ino});
    return id;
}

void Release(std::uint64_t id)
{
    if (id == 0)
        return;
    HeldList& held = Held();
    std::lock_guard lock(held.mutex);
    std::erase_if(held.items, [id](const HeldItem& item) { return item.id == id; });
}

void RemoveHeld(const HeldItem& item)
{
    const auto [folder, name] = SplitPath(item.path);
    UniqueFd parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st{};
    if (!parent.valid() || ::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || st.st_dev != item.device || st.st_ino != item.inode)
        return;
    if (!item.folder) {
        ::unlinkat(parent.get(), name.c_str(), 0);
        return;
    }
    UniqueFd self(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (self.valid())
        RemovePrivateFolderAt(parent.get(), name, self.get());
}

} // namespace

std::string TemporaryFolder()
{
    const char* variable = std::getenv("TMPDIR");
    struct stat st{};
    if (!variable || !*variable || ::stat(variable, &st) != 0 || !S_ISDIR(st.st_mode))
        return "/tmp";
    std::string folder = variable;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

PrivateFolder::PrivateFolder() : PrivateFolder(TemporaryFolder()) {}

PrivateFolder::PrivateFolder(const std::string& parent) : parent_(parent)
{
    SweepStalePrivateFolders(parent_);
    const std::string where = "cannot create a folder in the temporary folder " + parent_;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string pattern = JoinPath(parent_, std::string(kFolderPrefix) + std::string(kTemplateTail));
        if (!::mkdtemp(pattern.data())) {
            error_ = SystemError(where);
            return;
        }
        UniqueFd folder(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st{};
        if (!folder.valid() || ::fstat(folder.get(), &st) != 0) {
            error_ = SystemError(where);
            ::rmdir(pattern.c_str());
            return;
        }
        listed_ = Hold(true, pattern, st);
        // Until the lock file exists a sweeper leaves the folder alone; from
        // then on it may take the lock before we do, and then it removes the
        // folder, which shows as an unlinked lock file once we have the lock.
        UniqueFd lock(::openat(folder.get(), kLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!lock.valid()) {
            error_ = SystemError(where);
            const auto [base, name] = SplitPath(pattern);
            UniqueFd parentFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (parentFd.valid())
                RemovePrivateFolderAt(parentFd.get(), name, folder.get());
            Release(listed_);
            listed_ = 0;
            return;
        }
        if (LockNewFile(lock.get())) {
            lock_ = std::move(lock);
            path_ = std::move(pattern);
            return;
        }
        Release(listed_);
        listed_ = 0;
    }
    errno = EAGAIN;
    error_ = SystemError(where);
}

PrivateFolder::~PrivateFolder()
{
    if (!valid())
        return;
    const auto [base, name] = SplitPath(path_);
    UniqueFd parent(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueFd self(!parent.valid() ? -1
                                  : ::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (self.valid())
        RemovePrivateFolderAt(parent.get(), name, self.get());
    Release(listed_);
    // The lock goes last, with the object.
}

std::string PrivateFolder::makeSubfolder(std::string_view name, std::string* why) const
{
    if (!valid() || name.empty() || name.find('/') != std::string_view::npos) {
        if (why)
            *why = "cannot create a folder in the temporary folder " + parent_;
        return {};
    }
    std::string path = JoinPath(path_, name);
    if (::mkdir(path.c_str(), 0700) != 0) {
        if (why)
            *why = SystemError("cannot create a folder in the temporary folder " + parent_);
        return {};
    }
    return path;
}

LockedTemporaryFile::LockedTemporaryFile(std::string pattern)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        path_ = pattern;
        UniqueFd fd(::mkostemp(path_.data(), O_CLOEXEC));
        struct stat st{};
        if (!fd.valid() || ::fstat(fd.get(), &st) != 0) {
            error_ = errno;
            if (fd.valid())
                ::unlink(path_.c_str());
            return;
        }
        listed_ = Hold(false, path_, st);
        if (LockNewFile(fd.get())) {
            fd_ = std::move(fd);
            return;
        }
        Release(listed_);
        listed_ = 0;
    }
    error_ = EAGAIN;
}

LockedTemporaryFile::~LockedTemporaryFile()
{
    if (!valid())
        return;
    struct stat mine{}, there{};
    if (!renamed_ && ::fstat(fd_.get(), &mine) == 0 && ::lstat(path_.c_str(), &there) == 0 && SameFile(mine, there))
        ::unlink(path_.c_str());
    Release(listed_);
    // The lock goes last, with the object.
}

bool LockedTemporaryFile::renameTo(const std::string& target)
{
    if (!valid() || renamed_) {
        errno = EBADF;
        return false;
    }
    if (::rename(path_.c_str(), target.c_str()) != 0)
        return false;
    renamed_ = true;
    Release(listed_);
    listed_ = 0;
    return true;
}

std::string TemporaryArchivePattern(const std::string& folder, const std::string& name)
{
    const std::size_t added = 1 + kArchiveMark.size() + kTemplateTail.size();
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t nameMax = limit > 0 ? static_cast<std::size_t>(limit) : 255;
    std::size_t keep = name.size();
    if (keep + added > nameMax) {
        // Cut before a UTF-8 sequence rather than in it.
        keep = nameMax > added + 1 ? nameMax - added : 1;
        for (int back = 0; back < 3 && keep > 1 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80; ++back)
            --keep;
    }
    return JoinPath(folder, "." + name.substr(0, keep) + std::string(kArchiveMark) + std::string(kTemplateTail));
}

std::size_t SweepStalePrivateFolders(const std::string& folder)
{
    UniqueFd parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid())
        return 0;
    std::size_t removed = 0;
    for (const std::string& name : ListNames(parent.get())) {
        if (!IsPrivateFolderName(name))
            continue;
        struct stat before{}, after{};
        if (::fstatat(parent.get(), name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(before.st_mode)
            || before.st_uid != ::geteuid())
            continue;
        UniqueFd self(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!self.valid() || ::fstat(self.get(), &after) != 0 || !SameFile(before, after))
            continue;
        const UniqueFd lock = OpenOwnRegularFile(self.get(), kLockName);
        if (lock.valid() && TakeAbandonedLock(lock.get()) && RemovePrivateFolderAt(parent.get(), name, self.get()))
            ++removed;
    }
    return removed;
}

std::size_t SweepStalePrivateFolders()
{
    return SweepStalePrivateFolders(TemporaryFolder());
}

std::size_t SweepStaleTemporaryArchives(const std::string& folder)
{
    UniqueFd parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.valid())
        return 0;
    std::size_t removed = 0;
    for (const std::string& name : ListNames(parent.get())) {
        if (!IsTemporaryArchiveName(name))
            continue;
        const UniqueFd file = OpenOwnRegularFile(parent.get(), name);
        struct stat mine{}, there{};
        if (file.valid() && TakeAbandonedLock(file.get()) && ::fstat(file.get(), &mine) == 0
            && ::fstatat(parent.get(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(mine, there)
            && ::unlinkat(parent.get(), name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}

void RemoveLeftoversNow()
{
    HeldList& held = Held();
    std::vector<HeldItem> items;
    {
        // Polled rather than a timed lock: that one waits in
        // pthread_mutex_clocklock, which ThreadSanitizer does not follow.
        std::unique_lock lock(held.mutex, std::try_to_lock);
        for (int wait = 0; !lock.owns_lock() && wait < 1000; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            lock.try_lock();
        }
        if (!lock.owns_lock())
            return;
        items = held.items;
    }
    for (const HeldItem& item : items)
        RemoveHeld(item);
}

} // namespace quorvane
