/*
 * Tests CheckFontFile, which sorts a path or an open descriptor into verdicts before a font is
 * used. A file can be a TrueType or OpenType font or collection, a known font kind the phone does
 * not read, or a cut-short, empty or oversized file. It can also be something other than a regular
 * file, or a path that cannot be looked up or read. For anything but a font, the reason starts
 * with the path as given and then states the cause; a font comes with its parsed sfnt layout and
 * file identity.
 */
#include "font/font_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "test_support.h"

using namespace quorvane;
using testing_support::Fixture;
using testing_support::ReadAll;
using testing_support::TempDir;
using testing_support::WriteAll;

namespace fs = std::filesystem;

namespace {

// ftruncate extends the new file to the size without writing data, so on file systems with sparse
// files the multi-gigabyte cases cost no disk space.
void MakeSparse(const std::string& path, std::uint64_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// Binding a Unix socket to the path leaves a socket node there after the descriptor is closed. The
// address is zeroed first, and the length check leaves room for the terminating NUL, since copy
// writes none.
void MakeSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

struct Case {
    std::string path;
    FontVerdict verdict;
    std::string says; // found in the reason; empty for a font
};

// A font must have an empty reason and at least one face. Any other verdict must have a reason
// that begins with the path, which rfind at position 0 tests, and contains the expected text.
void ExpectVerdict(const Case& c)
{
    const FontCheck check = CheckFontFile(c.path);
    EXPECT_EQ(check.verdict, c.verdict) << c.path << ": " << check.reason;
    EXPECT_EQ(check.ok(), c.verdict == FontVerdict::Font) << c.path;
    if (c.verdict == FontVerdict::Font) {
        EXPECT_EQ(check.reason, "") << c.path;
        EXPECT_FALSE(check.layout.faces.empty()) << c.path;
        return;
    }
    // The reason names the file as it was given, then the cause.
    EXPECT_EQ(check.reason.rfind(c.path, 0), 0u) << check.reason;
    EXPECT_NE(check.reason.find(c.says), std::string::npos) << check.reason;
}

TEST(CheckFontFile, VerdictsOfFilesNamedLikeFonts)
{
    const TempDir dir;
    fs::create_directory(dir / "folder.ttf");
    ASSERT_EQ(::mkfifo((dir / "pipe.ttf").c_str(), 0644), 0);
    MakeSocket(dir / "socket.ttf");
    // 5ull << 30 is 5 GiB. just_fits is 0xFFFFFFFF bytes, the largest size 32 bits can hold, and
    // one_past is one byte more, so the 4 GiB limit is tested on both sides of its edge.
    MakeSparse(dir / "five_gib.ttf", 5ull << 30);
    MakeSparse(dir / "just_fits.ttf", 0xFFFFFFFFull);
    MakeSparse(dir / "one_past.ttf", 0x100000000ull);
    WriteAll(dir / "fonttype1.pfa", "%!FontType1-1.0: Quorvane\n");
    // A file name that is not valid UTF-8 must not stop a real font from being recognised.
    fs::copy_file(Fixture("names.ttf"), dir / "\xff\xfe not UTF-8.ttf");

    const std::string notPhone = "; the phone reads TrueType and OpenType fonts";
    // just_fits passes the size limit and is then judged on its content, the zeros of a sparse
    // file, so it is no font. The folder gets its own wording, while a FIFO, a socket and
    // /dev/null share "not a regular file". A path through a regular file as if it were a folder,
    // and an empty path, both count as missing.
    const std::vector<Case> cases = {
        {Fixture("names.ttf"), FontVerdict::Font, ""},
        {Fixture("pair.ttc"), FontVerdict::Font, ""},
        {Fixture("many.ttc"), FontVerdict::Font, ""},
        {Fixture("cff.otf"), FontVerdict::Font, ""},
        {Fixture("cff_pair.otc"), FontVerdict::Font, ""},
        {Fixture("no_family.ttf"), FontVerdict::Font, ""},
        {Fixture("dejavu_twin.ttf"), FontVerdict::Font, ""},
        {dir / "\xff\xfe not UTF-8.ttf", FontVerdict::Font, ""},
        {Fixture("names.woff"), FontVerdict::Woff, " is a WOFF (web) font" + notPhone},
        {Fixture("names.woff2"), FontVerdict::Woff2, " is a WOFF2 (web) font" + notPhone},
        {Fixture("latin1.bdf"), FontVerdict::Bdf, " is a BDF bitmap font" + notPhone},
        {Fixture("bitmap.pcf"), FontVerdict::Pcf, " is a PCF bitmap font" + notPhone},
        {Fixture("type1.pfb"), FontVerdict::Type1, " is a PostScript Type 1 font" + notPhone},
        {Fixture("type1.pfa"), FontVerdict::Type1, " is a PostScript Type 1 font" + notPhone},
        {dir / "fonttype1.pfa", FontVerdict::Type1, " is a PostScript Type 1 font" + notPhone},
        {Fixture("cut_short.ttf"), FontVerdict::Truncated, " is cut short: its '"},
        {Fixture("truncated.ttf"), FontVerdict::Truncated, "(an unfinished download?)"},
        {Fixture("empty.ttf"), FontVerdict::Empty, " is empty"},
        {Fixture("not_a_font.ttf"), FontVerdict::NotAFont, " is not a TrueType or OpenType font"},
        {Fixture("random.ttf"), FontVerdict::NotAFont, " is not a TrueType or OpenType font"},
        {dir / "just_fits.ttf", FontVerdict::NotAFont, " is not a TrueType or OpenType font"},
        {dir / "one_past.ttf", FontVerdict::TooLarge, " is larger than 4 GiB, which a package cannot hold"},
        {dir / "five_gib.ttf", FontVerdict::TooLarge, " is larger than 4 GiB"},
        {dir / "folder.ttf", FontVerdict::NotRegularFile, " is a folder, not a font file"},
        {dir / "pipe.ttf", FontVerdict::NotRegularFile, " is not a regular file"},
        {dir / "socket.ttf", FontVerdict::NotRegularFile, " is not a regular file"},
        {"/dev/null", FontVerdict::NotRegularFile, " is not a regular file"},
        {dir / "missing.ttf", FontVerdict::Missing, ": no such file"},
        {Fixture("names.ttf") + "/inside.ttf", FontVerdict::Missing, ": no such file"},
        {"", FontVerdict::Missing, ": no such file"},
        {"/proc/self/mem", FontVerdict::Unreadable, std::strerror(EIO)},
    };
    for (const Case& c : cases)
        ExpectVerdict(c);
}

TEST(CheckFontFile, PathStartingWithColonIsAnOrdinaryFile)
{
    const TempDir dir;
    fs::copy_file(Fixture("pair.ttc"), dir / ":pair.ttc");
    const fs::path before = fs::current_path();
    // The working directory is switched so the colon path is relative, and is put back before the
    // expectations so later tests run from the usual place. Two faces show that the file was read
    // as the collection.
    fs::current_path(dir.path());
    const FontCheck check = CheckFontFile(":pair.ttc");
    const FontCheck missing = CheckFontFile(":names.ttf");
    fs::current_path(before);
    EXPECT_TRUE(check.ok()) << check.reason;
    EXPECT_EQ(check.layout.faces.size(), 2u);
    EXPECT_EQ(missing.verdict, FontVerdict::Missing);
}

TEST(CheckFontFile, PermissionProblemsSaySo)
{
    // A root process is not held back by mode bits, so the refusal cannot be provoked.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const TempDir dir;
    fs::copy_file(Fixture("names.ttf"), dir / "locked.ttf");
    fs::permissions(dir / "locked.ttf", fs::perms::none);
    fs::create_directory(dir / "closed");
    fs::copy_file(Fixture("names.ttf"), dir / "closed/inside.ttf");
    // With no permissions on the folder, the file inside cannot be reached even though its own
    // mode allows reading; this too must be reported as a permission problem.
    fs::permissions(dir / "closed", fs::perms::none);
    ExpectVerdict({dir / "locked.ttf", FontVerdict::NoPermission, ": Permission denied"});
    ExpectVerdict({dir / "closed/inside.ttf", FontVerdict::NoPermission, ": Permission denied"});
    // Giving the folder its permissions back lets the temporary folder's cleanup remove it.
    fs::permissions(dir / "closed", fs::perms::owner_all);
}

TEST(CheckFontFile, FontComesWithItsLayoutAndIdentity)
{
    for (const char* name : {"names.ttf", "cff_pair.otc"}) {
        const std::string path = Fixture(name);
        const FontCheck check = CheckFontFile(path);
        ASSERT_TRUE(check.ok()) << check.reason;
        const std::vector<std::uint8_t> bytes = ReadAll(path);
        // An independent read of the same bytes is the reference. The check must report the same
        // collection flag, face count and table counts, the full file size, and the identity that
        // stat gives for the path.
        const std::optional<SfntLayout> layout = ReadSfntLayout(MemorySource(bytes));
        ASSERT_TRUE(layout);
        EXPECT_EQ(check.layout.collection, layout->collection);
        EXPECT_EQ(check.layout.fileSize, bytes.size());
        ASSERT_EQ(check.layout.faces.size(), layout->faces.size());
        for (std::size_t i = 0; i < layout->faces.size(); ++i)
            EXPECT_EQ(check.layout.faces[i].tables.size(), layout->faces[i].tables.size());
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(check.identity, IdentityOf(st));
    }
}

TEST(CheckFontFile, OpenDescriptorKeepsItsPosition)
{
    const std::vector<std::uint8_t> bytes = ReadAll(Fixture("names.ttf"));
    const int fd = ::open(Fixture("names.ttf").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::uint8_t first[3];
    // Three bytes are consumed first, so the offset is not at the start; the next read must
    // continue at byte 3, which shows the check leaves the offset where it found it.
    ASSERT_EQ(::read(fd, first, sizeof first), 3);
    EXPECT_TRUE(CheckFontFile(fd, "shown.ttf").ok());
    std::uint8_t next[5];
    ASSERT_EQ(::read(fd, next, sizeof next), 5);
    EXPECT_TRUE(std::equal(next, next + 5, bytes.begin() + 3));
    ::close(fd);

    const int text = ::open(Fixture("not_a_font.ttf").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(text, 0);
    // The reason uses the display name passed with the descriptor, not the real path.
    EXPECT_EQ(CheckFontFile(text, "shown.ttf").reason, "shown.ttf is not a TrueType or OpenType font");
    ::close(text);
}

} // namespace
