#include "package/staging.h"

#include "package/zip_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;
using namespace testing_support;

namespace {

FileIdentity IdentityAt(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path);
    return IdentityOf(st);
}

CopyOptions Shown(const std::string& source, const std::string& target)
{
    CopyOptions options;
    options.shownSource = source;
    options.shownTarget = target;
    return options;
}

} // namespace

TEST(CopyFileBytes, ReasonsNameWhatThePersonKnows)
{
    TempDir dir;
    WriteAll(dir.path() / "font.ttf", "glyphs");
    fs::create_directory(dir.path() / "folder.ttf");
    const std::string staging = dir / "staging-internal";
    struct Case {
        std::string source, target, reason;
    } cases[] = {
        {dir / "missing.ttf", staging, "cannot open my font: No such file or directory"},
        {dir / "folder.ttf", staging, "cannot copy my font: it is a folder, not a file"},
        {dir / "font.ttf", staging + "/no/such/Arial.ttf",
         "cannot copy my font into the temporary folder T: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::string why;
        EXPECT_FALSE(CopyFileBytes(c.source, c.target, &why, Shown("my font", "the temporary folder T")));
        EXPECT_EQ(why, c.reason);
    }
    EXPECT_FALSE(fs::exists(staging));
}

TEST(CopyFileBytes, CopiesWithProgressAndRefusesAChangedOrCancelledOrHugeFont)
{
    TempDir dir;
    const std::string font = dir / "font.ttf", copy = dir / "copy.ttf";
    WriteAll(font, std::string(200000, 'g'));
    const FileIdentity chosen = IdentityAt(font);

    std::atomic<std::uint64_t> done{0};
    CopyOptions options = Shown("font.ttf", "the temporary folder");
    options.bytesDone = &done;
    options.expected = &chosen;
    std::string why;
    ASSERT_TRUE(CopyFileBytes(font, copy, &why, options)) << why;
    EXPECT_EQ(ReadText(copy), ReadText(font));
    EXPECT_EQ(done.load(), 200000u);
    EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(font));
    fs::remove(copy);

    // Replaced by another file of the same length: only its identity tells.
    WriteAll(dir / "other.ttf", std::string(200000, 'h'));
    fs::rename(dir / "other.ttf", font);
    EXPECT_FALSE(CopyFileBytes(font, copy, &why, options));
    EXPECT_EQ(why, "cannot copy font.ttf: it changed after it was chosen; choose it again");
    EXPECT_FALSE(fs::exists(copy));

    const std::atomic<bool> cancel{true};
    CopyOptions cancelled;
    cancelled.cancel = &cancel;
    EXPECT_FALSE(CopyFileBytes(font, copy, &why, cancelled));
    EXPECT_EQ(why, "cancelled");
    EXPECT_FALSE(fs::exists(copy));

    RequestInterrupt();
    const bool copied = CopyFileBytes(font, copy, &why);
    ClearInterrupt();
    EXPECT_FALSE(copied);
    EXPECT_EQ(why, "interrupted");
    EXPECT_FALSE(fs::exists(copy));

    const std::string huge = dir / "huge.ttf";
    WriteAll(huge, "");
    if (truncate(huge.c_str(), 0x100000000LL) != 0)
        GTEST_SKIP() << "no sparse 4 GiB file here";
    EXPECT_FALSE(CopyFileBytes(huge, copy, &why, Shown("huge.ttf", "")));
    EXPECT_EQ(why, "cannot copy huge.ttf: it is larger than 4 GiB, more than a package can hold");
    EXPECT_FALSE(fs::exists(copy)) << "refused before anything was copied";
}

TEST(CopyFileBytes, AFullDiskSaysSoAndLeavesNoPartialCopy)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir dir;
    const auto disk = dir.path() / "disk";
    fs::create_directories(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk.string()};

    WriteAll(dir.path() / "font.ttf", std::string(3 << 20, 'g'));
    std::string why;
    EXPECT_FALSE(CopyFileBytes(dir / "font.ttf", (disk / "Arial.ttf").string(), &why,
                               Shown("font.ttf", "the temporary folder " + disk.string())));
    EXPECT_EQ(why, "cannot copy font.ttf into the temporary folder " + disk.string() + ": No space left on device");
    EXPECT_TRUE(fs::is_empty(disk));
}
