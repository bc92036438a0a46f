/*
 * Tests reading one chosen face of a font file for the previews, and listing the names of every
 * face. ReadChosenFontFile returns the face's name, the family and a copy of the font for the
 * previews. It refuses a face index the file lacks, stating how many faces it has. ListFaceNames
 * gives one name per face, and leaves the same reason CheckFontFile would when the file is
 * refused.
 */
#include "font/font_reading.h"

#include "font/face_name.h"
#include "font/sfnt.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

using namespace quorvane;
using namespace testing_support;

namespace {

// The PostScript name FreeType reads from the font at path; the fixtures'
// faces differ in it, and it survives the previews' renaming.
std::string PostScriptName(const std::string& path)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string name;
    // Only face 0 is read, which is where the chosen face must sit in a preview copy. The face is
    // freed before the library, and any failure leaves the name empty.
    if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, path.c_str(), 0, &face) == 0) {
        if (const char* text = FT_Get_Postscript_Name(face))
            name = text;
        FT_Done_Face(face);
    }
    if (library)
        FT_Done_FreeType(library);
    return name;
}

} // namespace

TEST(ReadChosenFontFile, ReadsTheChosenFace)
{
    struct Case {
        const char* file;
        std::size_t face;
        const char* name;
        const char* postScript;
    } cases[] = {
        {"pair.ttc", 0, "First Face", "FirstFace-Regular"},
        {"pair.ttc", 1, "Second Face", "SecondFace-Regular"},
        {"many.ttc", 22, "Face 23", "Face23-Regular"},
        {"cff_pair.otc", 1, "Second CFF", "SecondCff-Regular"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " face " + std::to_string(c.face));
        const FontReading reading = ReadChosenFontFile(Fixture(c.file), 0x0409, c.face);
        ASSERT_TRUE(reading.ok()) << reading.reason;
        EXPECT_EQ(reading.faceName, c.name);
        // The previews draw that face, under our family.
        EXPECT_EQ(PostScriptName(reading.previewCopy), c.postScript);
        EXPECT_EQ(ReadFontFaceName(reading.previewCopy, 0x0409), reading.family);
    }
}

TEST(ReadChosenFontFile, AFaceTheFileLacksIsRefusedSayingHowManyItHas)
{
    // The wording follows the count: one face reads "1 face, numbered 0", while N faces read "N
    // faces, numbered 0 to N-1".
    struct Case {
        const char* file;
        std::size_t face;
        const char* reason;
    } cases[] = {
        {"pair.ttc", 2, " has no face 2; it has 2 faces, numbered 0 to 1"},
        {"many.ttc", 1000, " has no face 1000; it has 23 faces, numbered 0 to 22"},
        {"names.ttf", 1, " has no face 1; it has 1 face, numbered 0"},
    };
    for (const Case& c : cases) {
        const FontReading reading = ReadChosenFontFile(Fixture(c.file), 0x0409, c.face);
        EXPECT_FALSE(reading.ok());
        EXPECT_EQ(reading.reason, Fixture(c.file) + c.reason);
        EXPECT_TRUE(reading.previewCopy.empty()) << "no copy is made of a face that is not there";
    }
}

TEST(ListFaceNames, NamesEveryFaceInTheLanguage)
{
    std::vector<std::string> many;
    for (int i = 1; i <= 23; ++i)
        many.push_back((i < 10 ? "Face 0" : "Face ") + std::to_string(i));
    struct Case {
        const char* file;
        std::uint16_t language;
        std::vector<std::string> names;
    } cases[] = {
        {"pair.ttc", 0x0409, {"First Face", "Second Face"}},
        {"many.ttc", 0x0409, many},
        {"names.ttf", 0x0804, {"夸尔文示例"}},
        {"no_family.ttf", 0x0409, {""}},
        {"cff_pair.otc", 0x0409, {"First CFF", "Second CFF"}},
    };
    for (const Case& c : cases) {
        // why starts as "stale", so the check shows it is cleared to empty on success rather than
        // left alone.
        std::string why = "stale";
        EXPECT_EQ(ListFaceNames(Fixture(c.file), c.language, &why), c.names) << c.file;
        EXPECT_EQ(why, "") << c.file;
    }
}

TEST(ListFaceNames, RefusesWhatTheCheckRefuses)
{
    // The files are refused for different causes, a missing file included. The list must be empty,
    // and the reason must be exactly what CheckFontFile gives.
    for (const char* file : {"not_a_font.ttf", "names.woff", "cut_short.ttf", "empty.ttf", "missing.ttf"}) {
        std::string why;
        EXPECT_TRUE(ListFaceNames(Fixture(file), 0x0409, &why).empty()) << file;
        EXPECT_EQ(why, CheckFontFile(Fixture(file)).reason) << file;
        EXPECT_FALSE(why.empty()) << file;
    }
}
