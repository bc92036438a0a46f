/*
 * Tests how the family name shown to the user is picked from a font. A POSIX locale string is
 * mapped to a numeric language id, and the user's language is taken from the locale environment
 * variables. Among a font's name records, one is then chosen by that language, platform and
 * encoding. Names are read from a path, a byte buffer, or an open file or memory source with a
 * face index. Each form returns an empty string when the input is not a font that FreeType can
 * open.
 */
#include "font/face_name.h"

#include "font/sfnt.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

using namespace quorvane;
using testing_support::Fixture;
using testing_support::ReadAll;
using testing_support::TempDir;

// U+FFFD in UTF-8, for names with broken UTF-16.
#define REPLACEMENT "\xEF\xBF\xBD"

namespace {

TEST(LanguageIdForLocale, MapsLocaleNames)
{
    struct Case {
        const char* locale;
        std::uint16_t id;
    };
    // Parsing ignores letter case, the codeset after the dot and the modifiers shown here except
    // "@latin", which turns sr_RS from 0x281A into 0x241A. An unlisted territory falls back to the
    // language's main country. A string with no known language before the underscore, such as
    // "_CN" or "C", gives 0x0409.
    const Case cases[] = {
        {"zh_CN.UTF-8", 0x0804}, {"zh_TW.Big5", 0x0404},  {"zh_HK", 0x0C04},
        {"zh_SG.GBK", 0x1004},   {"zh_MO", 0x1404},       {"en_US.UTF-8", 0x0409},
        {"en_GB", 0x0809},       {"en_AU", 0x0C09},       {"en_CA", 0x1009},
        {"ja_JP.eucJP", 0x0411}, {"ko_KR.UTF-8", 0x0412}, {"de_DE@euro", 0x0407},
        {"de_AT", 0x0C07},       {"de_CH", 0x0807},       {"fr_FR", 0x040C},
        {"fr_CA", 0x0C0C},       {"fr_BE", 0x080C},       {"fr_CH", 0x100C},
        {"es_ES", 0x0C0A},       {"es_MX", 0x080A},       {"it_IT", 0x0410},
        {"pt_BR", 0x0416},       {"pt_PT", 0x0816},       {"ru_RU", 0x0419},
        {"nl_NL", 0x0413},       {"pl_PL", 0x0415},       {"tr_TR", 0x041F},
        {"vi_VN", 0x042A},       {"th_TH", 0x041E},       {"ar_SA", 0x0401},
        {"he_IL", 0x040D},       {"sv_SE", 0x041D},       {"cs_CZ", 0x0405},
        {"uk_UA", 0x0422},       {"el_GR", 0x0408},       {"hu_HU", 0x040E},
        {"id_ID", 0x0421},       {"fi_FI", 0x040B},       {"da_DK", 0x0406},
        {"nb_NO", 0x0414},
        // Case, codeset and modifier.
        {"ZH_cn.utf8", 0x0804},
        {"fr_CA.ISO-8859-1@euro", 0x0C0C},
        {"sr_RS", 0x281A},
        {"sr_RS.UTF-8@latin", 0x241A},
        // A language alone or with a territory not listed: its main country.
        {"zh", 0x0804},
        {"zh.UTF-8", 0x0804},
        {"zh_XX.UTF-8", 0x0804},
        {"de_", 0x0407},
        {"de@euro", 0x0407},
        {"es", 0x0C0A},
        {"fr_CM", 0x040C},
        {"en", 0x0409},
        // No language, or one not known: US English.
        {"", 0x0409},
        {"C", 0x0409},
        {"POSIX", 0x0409},
        {"C.UTF-8", 0x0409},
        {"xx_YY.UTF-8", 0x0409},
        {"_CN", 0x0409},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageIdForLocale(c.locale), c.id) << '"' << c.locale << '"';
}

// Sets the locale variables for one test and puts them back afterwards.
class LocaleEnvironment : public ::testing::Test {
protected:
    // The order of these names matches the slots of saved_, index for index.
    static constexpr std::array<const char*, 3> kNames = {"LC_ALL", "LC_MESSAGES", "LANG"};

    // An unset variable leaves its slot empty, which TearDown reads as "unset it again" rather
    // than as an empty value.
    void SetUp() override
    {
        for (std::size_t i = 0; i < kNames.size(); ++i)
            if (const char* value = getenv(kNames[i]))
                saved_[i] = value;
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < kNames.size(); ++i)
            Set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    // A null value unsets the variable, which is not the same as setting it to an empty string;
    // the cases below test both.
    static void Set(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    std::array<std::optional<std::string>, 3> saved_;
};

TEST_F(LocaleEnvironment, UserLanguageIdTakesFirstNonEmptyVariable)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::uint16_t id;
    };
    // Empty counts as unset: the first variable with text wins, and only when all three are empty
    // or unset does the id fall back to 0x0409. The ar_SA row shows the id comes from the string
    // itself, not from whether that locale is installed.
    const Case cases[] = {
        {"ja_JP.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", 0x0411},
        {"", "de_DE.UTF-8", "fr_FR.UTF-8", 0x0407},
        {nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", 0x0407},
        {nullptr, "", "fr_FR.UTF-8", 0x040C},
        // Not installed here (only C and POSIX are), which must not matter.
        {nullptr, nullptr, "ar_SA.UTF-8", 0x0401},
        {"", "", "", 0x0409},
        {nullptr, nullptr, nullptr, 0x0409},
    };
    for (const Case& c : cases) {
        Set("LC_ALL", c.lcAll);
        Set("LC_MESSAGES", c.lcMessages);
        Set("LANG", c.lang);
        EXPECT_EQ(UserLanguageId(), c.id)
            << (c.lcAll ? c.lcAll : "(unset)") << ' ' << (c.lcMessages ? c.lcMessages : "(unset)")
            << ' ' << (c.lang ? c.lang : "(unset)");
    }
}

TEST_F(LocaleEnvironment, PathFormUsesUserLanguage)
{
    // The path form takes no language, so it reads the one UserLanguageId derives from the
    // environment; because LC_ALL comes first, setting it outranks any LANG on the machine.
    Set("LC_ALL", "ja_JP.UTF-8");
    EXPECT_EQ(ReadFontFaceName(Fixture("names.ttf")), "クオルヴァン");
    Set("LC_ALL", "zh_CN.UTF-8");
    EXPECT_EQ(ReadFontFaceName(Fixture("names.ttf")), "夸尔文示例");
}

TEST(ReadFontFaceName, ChoosesFamilyRecord)
{
    struct Case {
        std::string path;
        std::uint16_t language;
        std::string expected;
    };
    // Where a font has no record in the requested language, another record is chosen. names.ttf
    // answers 0x0407 with its English name, and other_language.ttf answers 0x0409 with the record
    // it does have. Broken UTF-16 keeps what decodes, with U+FFFD in place of the bad units. A
    // collection gives its first face; a directory, an empty path and a missing file give an empty
    // name.
    const std::vector<Case> cases = {
        {Fixture("names.ttf"), 0x0804, "夸尔文示例"},
        {Fixture("names.ttf"), 0x0411, "クオルヴァン"},
        {Fixture("names.ttf"), 0x0409, "Quorvane Sample"},
        {Fixture("names.ttf"), 0x0407, "Quorvane Sample"},
        {Fixture("other_language.ttf"), 0x040C, "Police Exemple"},
        {Fixture("other_language.ttf"), 0x0409, "Beispielschrift"},
        {Fixture("mac_only.ttf"), 0x0409, "Café Mac"},
        {Fixture("latin1.bdf"), 0x0409, "Café"}, // FreeType's own family name, made UTF-8
        {Fixture("unicode_only.ttf"), 0x0409, "Unicode Only Family"},
        {Fixture("pair.ttc"), 0x0409, "First Face"},
        {Fixture("many.ttc"), 0x0409, "Face 01"},
        {Fixture("cff.otf"), 0x0409, "Quorvane CFF"},
        {Fixture("cff_pair.otc"), 0x0409, "First CFF"},
        {Fixture("dejavu_twin.ttf"), 0x0804, "DejaVu Sans"},
        {Fixture("no_family.ttf"), 0x0409, ""},
        {WQY_MICROHEI, 0x0804, "文泉驿微米黑"},
        {WQY_MICROHEI, 0x0409, "WenQuanYi Micro Hei"},
        // Encodings of Microsoft records, each in its own language.
        {Fixture("encodings.ttf"), 0x0415, "Symbol Name"},
        {Fixture("encodings.ttf"), 0x0419, "Full Repertoire"},
        {Fixture("encodings.ttf"), 0x0408, "Astral 𝒬"},
        {Fixture("encodings.ttf"), 0x0405, "Lone " REPLACEMENT "A"},
        {Fixture("encodings.ttf"), 0x0406, "Low " REPLACEMENT},
        {Fixture("encodings.ttf"), 0x040E, "Odd" REPLACEMENT},
        {Fixture("encodings.ttf"), 0x0410, "Cut"},
        {Fixture("encodings.ttf"), 0x0411, "ゴシック見本"},
        {Fixture("encodings.ttf"), 0x0804, "宋体样例 A"},
        {Fixture("encodings.ttf"), 0x1004, "新加坡样例"},
        {Fixture("encodings.ttf"), 0x0404, "明體範例 B"},
        {Fixture("encodings.ttf"), 0x0412, "굴림 예시"},
        {Fixture("encodings.ttf"), 0x0812, "바탕 견본"},
        // Empty, empty before its NUL, and in an unknown encoding: skipped.
        {Fixture("encodings.ttf"), 0x0413, "Encodings Sample"},
        {Fixture("encodings.ttf"), 0x0414, "Encodings Sample"},
        {Fixture("encodings.ttf"), 0x041F, "Encodings Sample"},
        // Nothing FreeType can open.
        {Fixture("not_a_font.ttf"), 0x0409, ""},
        {Fixture("missing.ttf"), 0x0409, ""},
        {FIXTURE_DIR, 0x0409, ""},
        {"", 0x0409, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadFontFaceName(c.path, c.language), c.expected)
            << c.path << " language 0x" << std::hex << c.language;
}

TEST(ReadFontFaceName, BytesAgreeWithFile)
{
    // Each name must be non-empty, so agreement cannot come from two empty strings matching.
    for (const char* name : {"names.ttf", "mac_only.ttf", "pair.ttc"}) {
        const std::vector<std::uint8_t> bytes = ReadAll(Fixture(name));
        for (std::uint16_t language : {0x0409, 0x0411}) {
            const std::string fromFile = ReadFontFaceName(Fixture(name), language);
            EXPECT_FALSE(fromFile.empty()) << name;
            EXPECT_EQ(ReadFontFaceName(bytes, language), fromFile) << name;
        }
    }
}

TEST(ReadFontFaceName, TruncatedBytesAreNoFont)
{
    const std::vector<std::uint8_t> bytes = ReadAll(Fixture("names.ttf"));
    ASSERT_GT(bytes.size(), 12u);
    // Twelve bytes is a bare sfnt offset table with no table records after it; every cut, down to
    // zero bytes, must read as no font rather than as a partial name.
    const std::span<const std::uint8_t> all(bytes);
    EXPECT_EQ(ReadFontFaceName(all.first(bytes.size() / 2), 0x0409), "");
    EXPECT_EQ(ReadFontFaceName(all.first(12), 0x0409), "");
    EXPECT_EQ(ReadFontFaceName(all.first(0), 0x0409), "");
}

TEST(ReadFontFaceName, AnyFaceOfASource)
{
    struct Case {
        const char* file;
        long face;
        const char* expected;
    };
    // 0x10000 has zero in its low 16 bits, which names a face pair.ttc has, yet it must give
    // nothing, so the index is judged whole and not narrowed. -1 and indexes past the face count
    // also give an empty name.
    const Case cases[] = {
        {"pair.ttc", 0, "First Face"}, {"pair.ttc", 1, "Second Face"}, {"many.ttc", 22, "Face 23"},
        {"cff_pair.otc", 1, "Second CFF"}, {"names.ttf", 0, "Quorvane Sample"},
        // Faces that are not there.
        {"pair.ttc", 2, ""}, {"pair.ttc", -1, ""}, {"names.ttf", 1, ""}, {"pair.ttc", 0x10000, ""},
    };
    for (const Case& c : cases) {
        // The descriptor stays the test's own and is closed right after the call; the same case is
        // then read from memory, so both source kinds are held to one answer.
        const int fd = ::open(Fixture(c.file).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ReadFontFaceName(FileSource(fd), 0x0409, c.face), c.expected) << c.file << " face " << c.face;
        ::close(fd);
        const std::vector<std::uint8_t> bytes = ReadAll(Fixture(c.file));
        EXPECT_EQ(ReadFontFaceName(MemorySource(bytes), 0x0409, c.face), c.expected) << c.file << " face " << c.face;
    }
}

TEST(ReadFontFaceName, FifoNamedLikeAFontIsNoFontAndDoesNotWait)
{
    const TempDir dir;
    const std::string fifo = dir / "pipe.ttf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Opening a FIFO for reading waits for a writer and none comes, so an empty answer here shows
    // the reader did not block on it.
    EXPECT_EQ(ReadFontFaceName(fifo, 0x0409), "");
}

// FreeType unpacks a WOFF before it knows the flavour inside is no font; with
// our stream it then loses a record, which LeakSanitizer reports unless the
// reader frees it.
TEST(ReadFontFaceName, WoffOfUnknownFlavourLeavesNothingBehind)
{
    // bytes[5] is the second byte of the four-byte flavour that follows the four-byte WOFF
    // signature. The first read proves the unaltered file is readable, so the empty result after
    // the change comes from the flavour alone.
    std::vector<std::uint8_t> bytes = ReadAll(Fixture("names.woff"));
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(ReadFontFaceName(bytes, 0x0409), "Quorvane Sample");
    bytes[5] = 0x27; // flavour 0x00270000
    EXPECT_EQ(ReadFontFaceName(bytes, 0x0409), "");
}

} // namespace
