/*
 * Tests PrivateFolder, LockedTemporaryFile and the sweep and cleanup functions against real
 * directories. A live folder is checked for an owner-only mode, a held flock on its .lock file,
 * and removal that does not follow symlinks. A forked child killed with SIGKILL leaves a genuine
 * stale folder and archive, and the sweeps must take exactly those from among held items and
 * look-alikes. RemoveLeftoversNow is run both alone and on a thread racing folder creation and
 * destruction.
 */
#include "package/private_folder.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace quorvane;
using namespace testing_support;

namespace {

// A set of bare names, so listings compare regardless of directory order.
std::set<std::string> Listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.insert(item.path().filename().string());
    return names;
}

// A folder laid out like a private one, with a lock file nobody holds.
void MakeUnheldFolder(const fs::path& path)
{
    fs::create_directory(path);
    WriteAll(path / ".lock", "");
    WriteAll(path / "inside", "x");
}

bool LockIsHeld(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    // A fresh open gets its own open file description, so a lock held through another description,
    // even in this process, makes the non-blocking flock fail; a missing file counts as not held.
    const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (fd >= 0)
        close(fd);
    return held;
}

} // namespace

TEST(PrivateFolder, IsLockedWhileHeldAndGoesWhole)
{
    TempDir dir;
    WriteAll(dir.path() / "outside.txt", "keep me");
    std::string path;
    {
        PrivateFolder folder(dir.path().string());
        ASSERT_TRUE(folder.valid()) << folder.error();
        path = folder.path();
        const std::string name = fs::path(path).filename().string();
        // The "quorvane-" prefix is 9 characters, leaving 6 after it.
        EXPECT_EQ(name.size(), 15u);
        EXPECT_EQ(name.rfind("quorvane-", 0), 0u);
        // Only permission bits are compared: rwx for the owner and nothing else.
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_TRUE(LockIsHeld(path + "/.lock"));

        const std::string sub = folder.makeSubfolder("package");
        ASSERT_FALSE(sub.empty());
        fs::create_directories(sub + "/deep/er");
        WriteAll(sub + "/deep/er/f", "x");
        // Links inside the folder point outside it, one to a file and one back to the temporary
        // directory itself.
        fs::create_symlink(dir.path() / "outside.txt", sub + "/link");
        fs::create_directory_symlink(dir.path(), sub + "/deep/up");
        EXPECT_TRUE(folder.makeSubfolder("package").empty()) << "already there";
        EXPECT_EQ(SweepStalePrivateFolders(dir.path().string()), 0u) << "a held folder is no one's leftover";
    }
    // symlink_status makes even a dangling link at the path count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    // Had removal followed the deep/up link, outside.txt would be gone.
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"outside.txt"}) << "links were not followed";
    EXPECT_EQ(ReadText(dir.path() / "outside.txt"), "keep me");
}

// A run killed outright leaves its folder and its temporary archive; the
// sweeps take exactly those, and nothing that is held, someone else's, or
// merely named alike.
TEST(Sweep, RemovesWhatAKilledRunLeftAndNothingElse)
{
    TempDir dir;
    const fs::path tmp = dir.path() / "tmp", out = dir.path() / "out";
    fs::create_directories(tmp);
    fs::create_directories(out);
    WriteAll(out / "pkg.mtz", "the user's");

    PrivateFolder held(tmp.string());
    LockedTemporaryFile heldArchive((out / ".held.mtz.quorvane-XXXXXX").string());
    ASSERT_TRUE(held.valid() && heldArchive.valid());

    // The pipe makes the parent wait until the child has created its folder, archive and subfolder
    // and reported the outcome.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PrivateFolder folder(tmp.string());
        LockedTemporaryFile archive((out / ".pkg.mtz.quorvane-XXXXXX").string());
        const bool made = folder.valid() && archive.valid() && !folder.makeSubfolder("package").empty();
        const char answer = made ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1)
            _exit(1);
        // The child waits here until SIGKILL, so no destructor runs and its folder and archive
        // stay behind; _exit is only reached if pause returns.
        pause();
        _exit(0);
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    // The child is killed and reaped before its answer is checked, so a failed assertion cannot
    // leave it running.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(answer, 'y');

    const auto foldersBefore = Listing(tmp);
    const auto archivesBefore = Listing(out);
    // The held and killed folders, then the user's pkg.mtz and both archives.
    ASSERT_EQ(foldersBefore.size(), 2u);
    ASSERT_EQ(archivesBefore.size(), 3u);

    // Alike, but not ours to take.
    fs::create_directory(tmp / "quorvane-nolck1");
    MakeUnheldFolder(tmp / "quorvane-test-abc123");
    MakeUnheldFolder(tmp / "quorvane-abc12");
    MakeUnheldFolder(dir.path() / "elsewhere");
    fs::create_directory_symlink(dir.path() / "elsewhere", tmp / "quorvane-link01");
    WriteAll(out / ".pkg.mtz.quorvane-abcde", "");
    WriteAll(out / "pkg.mtz.quorvane-abcdef", "");
    WriteAll(out / ".pkg.mtz.quorvane-abcdef.bak", "");
    fs::create_directory(out / ".dir.quorvane-abcdef");
    fs::create_symlink(out / "pkg.mtz", out / ".link.quorvane-abcdef");
    // Only root can give items to uid and gid 65534, making them someone else's; lchown changes
    // the entries themselves, not link targets.
    if (geteuid() == 0) {
        MakeUnheldFolder(tmp / "quorvane-other1");
        for (const char* path : {"quorvane-other1", "quorvane-other1/.lock", "quorvane-other1/inside"})
            ASSERT_EQ(lchown((tmp / path).c_str(), 65534, 65534), 0);
        WriteAll(out / ".other.quorvane-abcdef", "");
        ASSERT_EQ(lchown((out / ".other.quorvane-abcdef").c_str(), 65534, 65534), 0);
    }
    const auto folders = Listing(tmp);
    const auto archives = Listing(out);

    EXPECT_EQ(SweepStalePrivateFolders(tmp.string()), 1u);
    EXPECT_EQ(SweepStaleTemporaryArchives(out.string()), 1u);

    auto without = [](std::set<std::string> names, const std::string& gone) {
        EXPECT_EQ(names.erase(gone), 1u) << gone;
        return names;
    };
    // Of the two original folders, the stale one is whichever is not held.
    const std::string staleFolder = *std::find_if(foldersBefore.begin(), foldersBefore.end(), [&](const auto& n) {
        return tmp / n != held.path();
    });
    const std::string staleArchive = *std::find_if(archivesBefore.begin(), archivesBefore.end(), [](const auto& n) {
        return n.starts_with(".pkg.mtz.");
    });
    // Each listing must equal the snapshot minus only the stale item, so every look-alike
    // survives.
    EXPECT_EQ(Listing(tmp), without(folders, staleFolder));
    EXPECT_EQ(Listing(out), without(archives, staleArchive));
    // The linked folder's contents remain, so the sweep did not follow the link.
    EXPECT_TRUE(fs::exists(dir.path() / "elsewhere" / ".lock"));
    EXPECT_EQ(ReadText(out / "pkg.mtz"), "the user's");
}

TEST(RemoveLeftoversNow, TakesAwayWhatThisProcessHolds)
{
    TempDir dir;
    WriteAll(dir.path() / "unrelated", "stays");
    PrivateFolder folder(dir.path().string());
    const std::string sub = folder.makeSubfolder("runtime");
    ASSERT_FALSE(sub.empty());
    WriteAll(sub + "/file", "x");
    LockedTemporaryFile archive(dir / ".pkg.mtz.quorvane-XXXXXX");
    ASSERT_TRUE(archive.valid());

    // Removes this process's live folder and archive while their objects still exist.
    RemoveLeftoversNow();
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"unrelated"});
}

TEST(RemoveLeftoversNow, IsSafeWhileFoldersComeAndGoOnAnotherThread)
{
    TempDir dir;
    std::atomic<bool> stop{false};
    // Calls RemoveLeftoversNow in a loop while the main thread creates and destroys folders,
    // subfolders and archives 100 times.
    std::thread watchdog([&] {
        while (!stop.load())
            RemoveLeftoversNow();
    });
    for (int i = 0; i < 100; ++i) {
        PrivateFolder folder(dir.path().string());
        folder.makeSubfolder("package");
        LockedTemporaryFile archive(dir / ".a.quorvane-XXXXXX");
    }
    stop = true;
    watchdog.join();
    // Whichever side removed each item, nothing may remain once both threads are done.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}
