/*
 * Exercises CopyFileBytes, which copies a whole file, and CopyFontFace, which writes one face of a
 * font. Both are steered by CopyOptions: shown names that replace real paths in reasons, a
 * progress counter, the identity the file had when chosen, and a cancel flag. The process-wide
 * interrupt set by RequestInterrupt is another way to stop either. Every failure checks the exact
 * reason text and that no target file is left behind.
 */
#include "package/staging.h"

#include "package/output_device.h"
#include "package/zip_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorvane;
using namespace testing_support;

namespace {

// Stats the path and converts the result with IdentityOf; a failed stat throws, so the test stops
// instead of comparing an unset identity.
FileIdentity IdentityAt(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + path);
    return IdentityOf(st);
}

// Options whose shown names stand in for the paths in every reason.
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
    // A missing source fails at open with the system's text, and a folder is refused by kind. A
    // target inside a folder that does not exist fails on the write side, naming the shown target.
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
    // None of the failures creates the staging path.
    EXPECT_FALSE(fs::exists(staging));
}

TEST(CopyFileBytes, CopiesWithProgressAndRefusesAChangedOrCancelledOrHugeFont)
{
    TempDir dir;
    const std::string font = dir / "font.ttf", copy = dir / "copy.ttf";
    WriteAll(font, std::string(200000, 'g'));
    // The identity is taken when the font is chosen, before any copy.
    const FileIdentity chosen = IdentityAt(font);

    std::atomic<std::uint64_t> done{0};
    CopyOptions options = Shown("font.ttf", "the temporary folder");
    options.bytesDone = &done;
    options.expected = &chosen;
    std::string why;
    ASSERT_TRUE(CopyFileBytes(font, copy, &why, options)) << why;
    EXPECT_EQ(ReadText(copy), ReadText(font));
    // The progress counter ends at the full 200000 bytes.
    EXPECT_EQ(done.load(), 200000u);
    // The copy keeps the source's modification time.
    EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(font));
    fs::remove(copy);

    // Replaced by another file of the same length: only its identity tells.
    WriteAll(dir / "other.ttf", std::string(200000, 'h'));
    fs::rename(dir / "other.ttf", font);
    // The changed file is refused, and no partial copy remains.
    EXPECT_FALSE(CopyFileBytes(font, copy, &why, options));
    EXPECT_EQ(why, "cannot copy font.ttf: it changed after it was chosen; choose it again");
    EXPECT_FALSE(fs::exists(copy));

    const std::atomic<bool> cancel{true};
    CopyOptions cancelled;
    cancelled.cancel = &cancel;
    // The flag is already set, so the copy stops before leaving a file.
    EXPECT_FALSE(CopyFileBytes(font, copy, &why, cancelled));
    EXPECT_EQ(why, "cancelled");
    EXPECT_FALSE(fs::exists(copy));

    RequestInterrupt();
    const bool copied = CopyFileBytes(font, copy, &why);
    // Cleared before checking, so a failed expectation cannot leave the process-wide flag set for
    // later tests.
    ClearInterrupt();
    EXPECT_FALSE(copied);
    EXPECT_EQ(why, "interrupted");
    EXPECT_FALSE(fs::exists(copy));

    const std::string huge = dir / "huge.ttf";
    WriteAll(huge, "");
    // Truncating an empty file to 0x100000000 bytes makes a sparse file of exactly 4 GiB;
    // filesystems that cannot do this skip the rest.
    if (truncate(huge.c_str(), 0x100000000LL) != 0)
        GTEST_SKIP() << "no sparse 4 GiB file here";
    EXPECT_FALSE(CopyFileBytes(huge, copy, &why, Shown("huge.ttf", "")));
    EXPECT_EQ(why, "cannot copy huge.ttf: it is larger than 4 GiB, more than a package can hold");
    EXPECT_FALSE(fs::exists(copy)) << "refused before anything was copied";
}

TEST(CopyFileBytes, AFullDiskSaysSoAndLeavesNoPartialCopy)
{
    TempDir dir;
    // A 1 MiB tmpfs; the 3 MiB font below (3 << 20) cannot fit.
    const SmallDisk small(dir.path() / "disk", "1m");
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (it needs root)";
    const auto& disk = small.path();

    WriteAll(dir.path() / "font.ttf", std::string(3 << 20, 'g'));
    std::string why;
    EXPECT_FALSE(CopyFileBytes(dir / "font.ttf", (disk / "Arial.ttf").string(), &why,
                               Shown("font.ttf", "the temporary folder " + disk.string())));
    EXPECT_EQ(why, "cannot copy font.ttf into the temporary folder " + disk.string() + ": No space left on device");
    // The partial copy is removed once the disk fills.
    EXPECT_TRUE(fs::is_empty(disk));
    // The same for one face of a collection, written out through the sfnt writer.
    EXPECT_FALSE(CopyFontFace(WQY_MICROHEI, 0, (disk / "Roboto-Regular.ttf").string(), &why,
                              Shown("wqy.ttc", "the temporary folder " + disk.string())));
    EXPECT_EQ(why, "cannot copy wqy.ttc into the temporary folder " + disk.string() + ": No space left on device");
    EXPECT_TRUE(fs::is_empty(disk));
}

TEST(CopyFontFace, WritesOneFaceWatchedLikeACopy)
{
    TempDir dir;
    const std::string font = dir / "pair.ttc", single = dir / "names.ttf", copy = dir / "copy.ttf";
    fs::copy_file(Fixture("pair.ttc"), font);
    fs::copy_file(Fixture("names.ttf"), single);
    const FileIdentity chosen = IdentityAt(font);

    std::atomic<std::uint64_t> done{0};
    CopyOptions options = Shown("pair.ttc", "the temporary folder");
    options.bytesDone = &done;
    options.expected = &chosen;
    std::string why;
    ASSERT_TRUE(CopyFontFace(font, 1, copy, &why, options)) << why;
    const Bytes face = ReadAll(copy);
    // The output begins with version 00 01 00 00: one font, not a ttcf collection.
    EXPECT_EQ(Bytes(face.begin(), face.begin() + 4), (Bytes{0, 1, 0, 0})) << "a single font, not a collection";
    EXPECT_LT(face.size(), fs::file_size(font));
    // done counts every byte written, so it is at least the output size.
    EXPECT_GE(done.load(), face.size()) << "progress counts what was written";
    EXPECT_EQ(fs::last_write_time(copy), fs::last_write_time(font));
    // A single font asked for face 0 is copied unchanged.
    ASSERT_TRUE(CopyFontFace(single, 0, copy, &why, Shown("names.ttf", ""))) << why;
    EXPECT_EQ(ReadAll(copy), ReadAll(single)) << "a single font is copied as it is";
    fs::remove(copy);

    const FileIdentity other = IdentityAt(single);
    const std::atomic<bool> cancel{true};
    // In the face cases the reason counts faces: two faces are numbered 0 to 1, one face just 0.
    struct Case {
        const char* label;
        std::string source;
        std::size_t face;
        const FileIdentity* expected;
        const std::atomic<bool>* cancel;
        bool interrupt;
        std::string reason;
    } cases[] = {
        {"a face it lacks", font, 2, nullptr, nullptr, false, "my font has no face 2; it has 2 faces, numbered 0 to 1"},
        {"a single font has one", single, 1, nullptr, nullptr, false, "my font has no face 1; it has 1 face, numbered 0"},
        {"no font", Fixture("not_a_font.ttf"), 0, nullptr, nullptr, false,
         "cannot copy my font: it is no font: it has no font signature"},
        {"changed since chosen", font, 1, &other, nullptr, false,
         "cannot copy my font: it changed after it was chosen; choose it again"},
        {"cancelled", font, 1, nullptr, &cancel, false, "cancelled"},
        {"interrupted", font, 1, nullptr, nullptr, true, "interrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CopyOptions watched = Shown("my font", "the temporary folder T");
        watched.expected = c.expected;
        watched.cancel = c.cancel;
        if (c.interrupt)
            RequestInterrupt();
        const bool copied = CopyFontFace(c.source, c.face, copy, &why, watched);
        // Cleared after every call, whether or not the case set it, so it never leaks into the
        // next case.
        ClearInterrupt();
        EXPECT_FALSE(copied);
        EXPECT_EQ(why, c.reason);
        EXPECT_FALSE(fs::exists(copy));
    }
}
