/*
 * Checks the theme description document built from a font name, author and version: its exact
 * bytes, how placeholders in one field are filled from the others, escaping and character
 * filtering, its size, and writing it to a file, plus the ReplaceAll helper. Each table case is
 * compared with Expected, which rebuilds the fixed template around already-escaped texts, so any
 * change to the template has to be mirrored there.
 */
#include "package/description.h"

#include "test_support.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace testing_support;

namespace {

// The document the template gives for already-escaped element texts.
std::string Expected(const std::string& title, const std::string& author, const std::string& version)
{
    // Lines end in CR LF and nothing follows the closing root tag. The author fills both designer
    // and author, and the version fills both version and uiVersion; the fixed-uiVersion test swaps
    // that last element out.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<MIUI-Theme>\r\n<title>" + title + "</title>\r\n<designer>"
        + author + "</designer>\r\n<author>" + author + "</author>\r\n<version>" + version
        + "</version>\r\n<uiVersion>" + version + "</uiVersion>\r\n</MIUI-Theme>";
}

} // namespace

TEST(ThemeDescription, Documents)
{
    // Each case gives the inputs and the escaped texts expected in the title, author and version
    // slots. The name takes the author ("A{作者}B" gives "AAnnB") and the author takes the version.
    // The version does not take the name, so its {字体名称} stays literal. Quotes are kept while <, >
    // and & become entities.
    struct Case {
        const char* what;
        std::string name, author, version;
        std::string title, expectedAuthor, expectedVersion;
    } cases[] = {
        {"empty fields", "", "", "", "", "", ""},
        {"plain", "Arial", "Ann", "1.0", "Arial", "Ann", "1.0"},
        {"Chinese name as UTF-8", "宋体", "VELDMARK", "1.0", "宋体", "VELDMARK", "1.0"},
        {"a later placeholder in the name is filled", "A{作者}B", "Ann", "2", "AAnnB", "Ann", "2"},
        {"an earlier placeholder in the version stays", "N", "Ann", "v{字体名称}", "N", "Ann", "v{字体名称}"},
        {"version placeholder in the author", "N", "x{版本}", "3", "N", "x3", "3"},
        {"markup is escaped", "a<b>&c", "Tom & Jerry", "\"1\"", "a&lt;b&gt;&amp;c", "Tom &amp; Jerry", "\"1\""},
        {"forbidden characters dropped, tab and newline kept", "a\x01\x1F" "b\tc\nd", "\xEF\xBF\xBE" "e", "1",
         "ab\tc\nd", "e", "1"},
        {"malformed UTF-8 becomes U+FFFD", "x\xFFy", "A", "1", "x\xEF\xBF\xBDy", "A", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MakeThemeDescription(c.name, c.author, c.version),
                  Expected(c.title, c.expectedAuthor, c.expectedVersion));
    }
}

TEST(ThemeDescription, AFixedUiVersionTakesThatElementAlone)
{
    struct Case {
        std::string name, author, version, uiVersion;
        std::string title, expectedAuthor, expectedVersion, expectedUiVersion;
    } cases[] = {
        {"Arial", "Ann", "1.0", "10", "Arial", "Ann", "1.0", "10"},
        {"A{作者}{版本}", "x{版本}", "2", "15", "Ax22", "x2", "2", "15"}, // placeholders still cascade
        {"{版本}", "", "</uiVersion>", "15", "&lt;/uiVersion&gt;", "", "&lt;/uiVersion&gt;", "15"},
        {"N", "A", "3", "{作者}<1>", "N", "A", "3", "{作者}&lt;1&gt;"}, // taken as it is, escaped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.uiVersion);
        std::string expected = Expected(c.title, c.expectedAuthor, c.expectedVersion);
        const std::string element = "<uiVersion>" + c.expectedVersion + "</uiVersion>";
        // The raw text <uiVersion> appears only in the uiVersion element, because such text inside
        // a field is escaped, so the first find lands there and only that element is swapped. In
        // the second case the author becomes "x2" first, and the name then takes that filled
        // author and the version, giving "Ax22".
        expected.replace(expected.find(element), element.size(), "<uiVersion>" + c.expectedUiVersion + "</uiVersion>");
        EXPECT_EQ(MakeThemeDescription(c.name, c.author, c.version, c.uiVersion), expected);
    }
}

TEST(ThemeDescription, LengthsAndEnds)
{
    const std::string empty = MakeThemeDescription("", "", "");
    // 172 is the template alone: the XML declaration, the root tags, five empty elements and seven
    // CR LF pairs. "Arial", "Ann" twice and "1.0" twice add 17 bytes, giving 189.
    EXPECT_EQ(empty.size(), 172u);
    const std::string arial = MakeThemeDescription("Arial", "Ann", "1.0");
    EXPECT_EQ(arial.size(), 189u);
    EXPECT_TRUE(arial.starts_with("<?xml")) << "no byte order mark";
    EXPECT_TRUE(arial.ends_with("</MIUI-Theme>")) << "no line end after the root";
    EXPECT_EQ(MakeThemeDescription("宋体", "", "").size(), 172u + 6) << "two characters, three bytes each";
}

TEST(ThemeDescription, WritesTheFileAndReplacesAnOldOne)
{
    TempDir dir;
    const std::string path = dir / "description.xml";
    // The old content is longer than the new document, so the exact match below shows the write
    // truncates rather than overlays.
    WriteAll(path, std::string(500, 'x'));
    ASSERT_TRUE(WriteThemeDescription(path, "Arial", "Ann", "1.0"));
    EXPECT_EQ(ReadText(path), MakeThemeDescription("Arial", "Ann", "1.0"));
    std::string why;
    // A missing parent folder fails, and the optional reason receives the system message text.
    EXPECT_FALSE(WriteThemeDescription(dir / "missing/description.xml", "a", "b", "c", &why));
    EXPECT_EQ(why, "No such file or directory");
}

TEST(ReplaceAll, Table)
{
    struct Case {
        std::string text, placeholder, value, expected;
    } cases[] = {
        {"", "{a}", "x", ""},
        {"abc", "", "x", "abc"},
        {"{a}{a}", "{a}", "{a}{a}", "{a}{a}{a}{a}"}, // the value is not scanned again
        {"x{a", "{a}", "y", "x{a"},                 // too short at the end
        {"{A}", "{a}", "y", "{A}"},                 // case matters
        // A match starts only at a character boundary: the bytes BD 9C end
        // the character 作 (E4 BD 9C) and are no match inside it.
        {"作", "\xBD\x9C", "X", "作"},
        {"\xBD\x9C", "\xBD\x9C", "X", "X"},
        // A stray lead byte is a character of its own, and the placeholder
        // right after it still matches.
        {"\xE4{作者}", "{作者}", "Ann", "\xE4" "Ann"},
    };
    // ReplaceAll resumes scanning after each inserted value, which is why "{a}{a}" yields four
    // copies rather than looping. An empty placeholder matches nothing, and a match must begin on
    // a UTF-8 character boundary.
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceAll(c.text, c.placeholder, c.value), c.expected) << c.text;
}
