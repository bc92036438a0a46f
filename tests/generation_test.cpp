/*
 * Tests PackageGenerator, which stages a theme package in a private temporary folder and then
 * archives it. stage refuses a bad font, writes the description and the font, and gets the two
 * preview pictures from the given callback, which may be null. archive then zips the staged files.
 * The target decides the font's entry name and the uiVersion, and whether a collection is packed
 * whole or cut to one face. The last tests cover DeleteDirectoryTree and WriteBytesToFile.
 */
#include "package/generation.h"

#include "package/zip_writer.h"
#include "printers.h"
#include "test_support.h"
#include "zip_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <unistd.h>

using namespace quorvane;
using namespace testing_support;

namespace {

const DescriptionFields kFields{"Sample", "Ann", "1.0"};

// Plain pictures of the requested size, different for the two previews.
std::optional<RgbImage> SolidPicture(const PreviewPicture& picture)
{
    // Pixels are RGB, three bytes each, so the buffer holds Width × Height × 3 bytes. The large
    // preview is light and the small one dark, so mixing them up would change the encoded bytes.
    RgbImage image{picture.Width, picture.Height, {}};
    const std::uint8_t shade = picture.Control == PreviewPicture::Box::Large ? 200 : 40;
    image.pixels.assign(std::size_t(picture.Width) * std::size_t(picture.Height) * 3, shade);
    return image;
}

// Pictures that compress badly, so that they are large.
std::optional<RgbImage> NoisePicture(const PreviewPicture& picture)
{
    RgbImage image{picture.Width, picture.Height, {}};
    // A linear congruential step with a fixed seed gives the same noise on every run; each byte
    // takes bits 16 to 23 of the state.
    std::uint32_t state = 7;
    image.pixels.resize(std::size_t(picture.Width) * std::size_t(picture.Height) * 3);
    for (auto& byte : image.pixels) {
        state = state * 1103515245u + 12345u;
        byte = std::uint8_t(state >> 16);
    }
    return image;
}

// Width and height from a JPEG's baseline start-of-frame segment.
std::pair<int, int> JpegSize(const std::vector<std::uint8_t>& jpeg)
{
    // Scanning starts after the two-byte start-of-image marker. Each segment is FF, a marker byte
    // and a big-endian length that counts itself but not the marker, hence the skip of 2 plus
    // length, until the FF C0 frame header. In that header the height sits at offsets 5–6 and the
    // width at 7–8, so the pair is width then height. No C0 frame gives {0, 0}; at + 9 keeps every
    // read within the buffer.
    std::size_t at = 2;
    while (at + 9 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xC0)
        at += 2 + std::size_t(jpeg[at + 2] << 8 | jpeg[at + 3]);
    if (at + 9 > jpeg.size() || jpeg[at] != 0xFF)
        return {0, 0};
    return {jpeg[at + 7] << 8 | jpeg[at + 8], jpeg[at + 5] << 8 | jpeg[at + 6]};
}

// What fontTools finds wrong with `font` as face `face` of `collection`
// written out alone (see face_tables.py); empty when nothing.
std::string FontToolsProblems(const std::string& collection, std::size_t face, const std::string& font)
{
    // Paths are wrapped in single quotes for the shell, and stderr joins stdout, so a failing
    // script's messages become the returned text.
    const std::string command = std::string(FIXTURE_PYTHON) + " " + FACE_TABLES + " '" + collection + "' "
        + std::to_string(face) + " '" + font + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "cannot run " + command;
    std::string output;
    char buffer[512];
    while (const std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    const int status = pclose(pipe);
    // A nonzero status with no output still yields a message, so an empty return means only
    // success.
    if (status != 0 && output.empty())
        output = "the check failed with status " + std::to_string(status);
    return status == 0 ? std::string() : output;
}

} // namespace

TEST(PackageGenerator, EachTargetPutsTheFontAtItsEntryWithItsUiVersion)
{
    const std::string classic = "fonts/Arial.ttf", modern = "fonts/Roboto-Regular.ttf";
    // Classic packs the whole file under fonts/Arial.ttf, even when face 1 of a collection is
    // chosen, and its uiVersion follows the version, 2.5 here. Miui and HyperOs use
    // fonts/Roboto-Regular.ttf with uiVersion 10 and 15. They pack a single-face font whole, but
    // write the chosen face of a collection out alone.
    struct Case {
        PackageTarget target;
        const char* font;
        std::size_t face;
        std::string entry;
        const char* uiVersion;
        bool wholeFile; // else the face, written out alone
    } cases[] = {
        {PackageTarget::Classic, "pair.ttc", 1, classic, "2.5", true},
        {PackageTarget::Classic, "cff.otf", 0, classic, "2.5", true},
        {PackageTarget::Miui, "names.ttf", 0, modern, "10", true},
        {PackageTarget::HyperOs, "cff.otf", 0, modern, "15", true},
        {PackageTarget::Miui, "pair.ttc", 1, modern, "10", false},
        {PackageTarget::HyperOs, "pair.ttc", 0, modern, "15", false},
        {PackageTarget::Miui, "many.ttc", 22, modern, "10", false},
        {PackageTarget::HyperOs, "cff_pair.otc", 1, modern, "15", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(Describe(c.target)) + ", " + c.font + " face " + std::to_string(c.face));
        TempDir dir;
        const std::string font = Fixture(c.font);
        StageOptions options;
        options.target = c.target;
        options.face = c.face;
        PackageGenerator generator;
        // The name "Name {版本}" takes the version, so the title below reads "Name 2.5".
        const auto staged = generator.stage(font, {"Name {版本}", "Ann", "2.5"}, SolidPicture, options);
        ASSERT_TRUE(staged.ok) << staged.error;
        // The staged copy keeps the font's last-write time.
        EXPECT_EQ(fs::last_write_time(generator.staging()->fontFile()), fs::last_write_time(font));
        ASSERT_EQ(generator.archive(dir / "out.mtz"), ZipResult::Written);

        const ZipArchiveView view = ParseZip(ReadAll(dir / "out.mtz"));
        // Entries come in a fixed order, so indexes 0 and 2 below are the description and the
        // font.
        EXPECT_EQ(Names(view), (std::vector<std::string>{"description.xml", "fonts/", c.entry, "preview/",
                                                          "preview/preview_fonts_0.jpg",
                                                          "preview/preview_fonts_small_0.jpg"}));
        const std::string description(view.entries[0].content.begin(), view.entries[0].content.end());
        EXPECT_EQ(description.substr(description.find("<title>")),
                  std::string("<title>Name 2.5</title>\r\n<designer>Ann</designer>\r\n<author>Ann</author>\r\n"
                              "<version>2.5</version>\r\n<uiVersion>")
                      + c.uiVersion + "</uiVersion>\r\n</MIUI-Theme>");
        const auto& packed = view.entries[2].content;
        if (c.wholeFile) {
            EXPECT_EQ(packed, ReadAll(font));
        } else {
            WriteAll(dir / "face.ttf", std::string(packed.begin(), packed.end()));
            // A cut-out face cannot be compared byte for byte, so the fontTools script judges it
            // against the same face in the original collection.
            EXPECT_EQ(FontToolsProblems(font, c.face, dir / "face.ttf"), "");
        }
    }
}

TEST(PackageGenerator, ASingleFaceTargetRefusesAFaceTheFontLacks)
{
    struct Case {
        const char* font;
        std::size_t face;
        std::string reason;
    } cases[] = {
        {"pair.ttc", 2, " has no face 2; it has 2 faces, numbered 0 to 1"},
        {"names.ttf", 1, " has no face 1; it has 1 face, numbered 0"},
    };
    for (const Case& c : cases) {
        StageOptions options;
        options.target = PackageTarget::Miui;
        options.face = c.face;
        PackageGenerator generator;
        const auto staged = generator.stage(Fixture(c.font), kFields, SolidPicture, options);
        EXPECT_FALSE(staged.ok);
        EXPECT_EQ(staged.error, Fixture(c.font) + c.reason);
        // A refused face leaves nothing staged.
        EXPECT_EQ(generator.stagedSize(), 0u);
    }
}

TEST(PackageGenerator, PackageWithoutPicturesHoldsTheFontByteForByte)
{
    TempDir dir;
    const std::string font = Fixture("pair.ttc");
    PackageGenerator generator;
    ASSERT_TRUE(generator.stage(font, kFields, nullptr).ok);
    EXPECT_EQ(fs::last_write_time(generator.staging()->fontFile()), fs::last_write_time(font))
        << "the copy keeps the font's last-write time, as a system copy does";
    ASSERT_EQ(generator.archive(dir / "out.mtz"), ZipResult::Written);

    const ZipArchiveView view = ParseZip(ReadAll(dir / "out.mtz"));
    // Without a renderer the preview folder is still packed, but it holds no pictures.
    EXPECT_EQ(Names(view), (std::vector<std::string>{"description.xml", "fonts/", "fonts/Arial.ttf", "preview/"}));
    EXPECT_EQ(view.entries[2].content, ReadAll(font));
    const std::string description(view.entries[0].content.begin(), view.entries[0].content.end());
    EXPECT_NE(description.find("<title>Sample</title>"), std::string::npos);
}

TEST(PackageGenerator, PackageWithPicturesHoldsEachRenderingEncodedAtItsSize)
{
    TempDir dir;
    PackageGenerator generator;
    ASSERT_TRUE(generator.stage(Fixture("names.ttf"), kFields, SolidPicture).ok);
    ASSERT_EQ(generator.archive(dir / "out.mtz"), ZipResult::Written);

    // Nothing but these: no intermediate file of the pictures is left to be packed.
    const ZipArchiveView view = ParseZip(ReadAll(dir / "out.mtz"));
    EXPECT_EQ(Names(view), (std::vector<std::string>{"description.xml", "fonts/", "fonts/Arial.ttf", "preview/",
                                                      "preview/preview_fonts_0.jpg",
                                                      "preview/preview_fonts_small_0.jpg"}));
    // Entries 4 and 5 are the large and the small picture, in the order listed above.
    const std::pair<std::size_t, PreviewPicture> pictures[] = {{4, LargePreview}, {5, SmallPreview}};
    for (const auto& [index, picture] : pictures) {
        SCOPED_TRACE(view.entries[index].central.name);
        const auto& jpeg = view.entries[index].content;
        EXPECT_EQ(JpegSize(jpeg), std::make_pair(picture.Width, picture.Height));
        MemoryDevice expected;
        // Encoding the same solid picture with the preview settings must give identical bytes, so
        // nothing else alters the rendering between the callback and the package.
        ASSERT_TRUE(EncodeJpeg(*SolidPicture(picture), PreviewJpegSettings, expected));
        EXPECT_EQ(jpeg, expected.bytes()) << "the rendering, encoded with the preview settings";
    }
}

TEST(PackageGenerator, AFullDiskFailsThePicturesWithTheCauseAndLeavesNoHalfPicture)
{
    TempDir dir;
    const SmallDisk small(dir.path() / "disk", "64k");
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (it needs root)";
    const auto& disk = small.path();
    // The destructor puts TMPDIR back, or unsets it if it was unset, even when an ASSERT below
    // returns early.
    struct Restore {
        std::optional<std::string> tmpdir;
        ~Restore()
        {
            if (tmpdir)
                setenv("TMPDIR", tmpdir->c_str(), 1);
            else
                unsetenv("TMPDIR");
        }
    } restore{getenv("TMPDIR") ? std::optional<std::string>(getenv("TMPDIR")) : std::nullopt};
    // Pointing TMPDIR at the 64k tmpfs makes the staging folder land there, so the noisy pictures
    // run out of space.
    setenv("TMPDIR", disk.c_str(), 1);

    PackageGenerator generator;
    const auto outcome = generator.stage(Fixture("names.ttf"), kFields, NoisePicture);
    ASSERT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error,
              "cannot write the preview pictures in the temporary folder " + disk.string() + ": No space left on device");
    ASSERT_NE(generator.staging(), nullptr);
    // The staging folder outlives the failure, but neither picture file is left behind half
    // written.
    EXPECT_FALSE(fs::exists(generator.staging()->largePictureFile()));
    EXPECT_FALSE(fs::exists(generator.staging()->smallPictureFile()));
}

TEST(PackageGenerator, EachGenerationStagesAfreshInAPrivateDirectory)
{
    std::string first;
    {
        PackageGenerator generator;
        ASSERT_TRUE(generator.stage(Fixture("names.ttf"), kFields, nullptr).ok);
        first = generator.staging()->root();
        // The staging root's name starts with "quorvane-", and its mode is exactly owner read,
        // write and execute, with no group or other bits.
        EXPECT_EQ(fs::path(first).filename().string().rfind("quorvane-", 0), 0u);
        EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_all);

        ASSERT_TRUE(generator.stage(Fixture("pair.ttc"), {"Other", "B", "2"}, nullptr).ok);
        const std::string second = generator.staging()->root();
        EXPECT_FALSE(fs::exists(first)) << "the previous generation is removed when the next starts";
        EXPECT_EQ(ReadAll(generator.staging()->fontFile()), ReadAll(Fixture("pair.ttc")));
        EXPECT_NE(ReadText(generator.staging()->descriptionFile()).find("<title>Other</title>"), std::string::npos);
        // first moves to the latest root, so after the block it names the one the generator's
        // destruction must remove.
        first = second;
    }
    EXPECT_FALSE(fs::exists(first)) << "and the last one when the generator goes";
}

TEST(PackageGenerator, Failures)
{
    TempDir dir;
    WriteAll(dir.path() / "font.ttf", ReadText(Fixture("names.ttf")));
    const std::string font = dir / "font.ttf";
    const auto original = ReadAll(font);

    PackageGenerator generator;
    // archive fails before any successful stage, and a failed stage leaves nothing to archive
    // either.
    EXPECT_EQ(generator.archive(dir / "early.mtz"), ZipResult::Failed) << "nothing staged yet";

    EXPECT_FALSE(generator.stage(dir / "missing.ttf", kFields, nullptr).ok);
    EXPECT_FALSE(generator.stage(dir.path().string(), kFields, nullptr).ok) << "a directory is no font file";
    EXPECT_EQ(generator.archive(dir / "after-failure.mtz"), ZipResult::Failed);
    auto noPicture = [](const PreviewPicture&) -> std::optional<RgbImage> { return std::nullopt; };
    // A renderer that gives no picture fails the stage. So does one that gives the wrong size,
    // such as the small size offered for the large request.
    EXPECT_FALSE(generator.stage(font, kFields, noPicture).ok);
    auto wrongSize = [](const PreviewPicture&) { return SolidPicture(SmallPreview); };
    EXPECT_FALSE(generator.stage(font, kFields, wrongSize).ok);

    // The package must never replace the font it was made from.
    ASSERT_TRUE(generator.stage(font, kFields, nullptr).ok);
    std::string why;
    // Archiving onto the font's own path must fail with a reason and leave the font unchanged; the
    // link case checks the same through a symlink to it.
    EXPECT_EQ(generator.archive(font, &why), ZipResult::Failed);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(ReadAll(font), original);
    fs::create_symlink(font, dir.path() / "link.mtz");
    EXPECT_EQ(generator.archive(dir / "link.mtz"), ZipResult::Failed) << "not through a link either";
    EXPECT_EQ(ReadAll(font), original);
    // Failed archives leave no file behind at their targets.
    EXPECT_FALSE(fs::exists(dir.path() / "early.mtz"));
    EXPECT_FALSE(fs::exists(dir.path() / "after-failure.mtz"));
}

TEST(DeleteDirectoryTree, RemovesOnlyWhatIsInside)
{
    TempDir dir;
    const fs::path tree = dir.path() / "tree";
    fs::create_directories(tree / "a" / "b");
    WriteAll(tree / "a" / "b" / "f", "x");
    WriteAll(dir.path() / "outside.txt", "keep me");
    fs::create_directory(dir.path() / "outside-dir");
    WriteAll(dir.path() / "outside-dir" / "g", "keep me too");
    fs::create_symlink(dir.path() / "outside.txt", tree / "link-to-file");
    fs::create_directory_symlink(dir.path() / "outside-dir", tree / "a" / "link-to-dir");

    // The tree goes together with the symlinks in it, while the file and folder they point to
    // survive, so links are removed rather than followed. Leading spaces in the path are dropped
    // first.
    EXPECT_TRUE(DeleteDirectoryTree("  " + tree.string())) << "leading spaces are skipped";
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(ReadText(dir.path() / "outside.txt"), "keep me");
    EXPECT_EQ(ReadText(dir.path() / "outside-dir" / "g"), "keep me too");

    // Empty and blank paths are refused, and so is the root in both spellings.
    for (const char* refused : {"", "   ", "/", "//"})
        EXPECT_FALSE(DeleteDirectoryTree(refused)) << "'" << refused << "'";
    EXPECT_FALSE(DeleteDirectoryTree((dir.path() / "outside.txt").string())) << "a file is no directory tree";
    EXPECT_TRUE(fs::exists(dir.path() / "outside.txt"));
}

TEST(WriteBytesToFile, WritesExactlyAndTruncates)
{
    TempDir dir;
    const std::string path = dir / "f.bin";
    WriteAll(path, "a much longer older content");
    // The three bytes include a NUL, so the write goes by length and not by C string, and the
    // shorter content replaces the old one entirely.
    ASSERT_TRUE(WriteBytesToFile(path, std::string_view("\0ab", 3)));
    EXPECT_EQ(ReadText(path), std::string("\0ab", 3));
    ASSERT_TRUE(WriteBytesToFile(path, std::string_view()));
    EXPECT_EQ(fs::file_size(path), 0u);
    std::string why;
    // Failures report the system message: an empty path and a missing folder give the text for
    // ENOENT, and a directory gives the text for EISDIR.
    EXPECT_FALSE(WriteBytesToFile("", std::string_view("x"), &why));
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_FALSE(WriteBytesToFile(dir / "missing/f.bin", std::string_view("x"), &why));
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_FALSE(WriteBytesToFile(dir.path().string(), std::string_view("x"), &why));
    EXPECT_EQ(why, "Is a directory");
}
