#pragma once
// description.xml, the theme's title, designer, author and version for the
// phone's theme system, filled from a fixed template.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Eight lines joined by CR LF, no line end after the last.
inline constexpr std::string_view DescriptionTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<MIUI-Theme>\r\n"
    "<title>{字体名称}</title>\r\n"
    "<designer>{作者}</designer>\r\n"
    "<author>{作者}</author>\r\n"
    "<version>{版本}</version>\r\n"
    "<uiVersion>{版本}</uiVersion>\r\n"
    "</MIUI-Theme>";

// Every occurrence of placeholder replaced by value, scanning left to right;
// a match starts only at a UTF-8 character boundary, and the inserted value
// is not scanned again.
std::string ReplaceAll(std::string_view text, std::string_view placeholder, std::string_view value);

// The text fit for XML character data: "&", "<" and ">" escaped, characters
// that XML 1.0 forbids dropped. Expects valid UTF-8.
std::string EscapeXmlText(std::string_view text);

// The document's bytes: the template with the font name, then the author,
// then the version filled in (each escaped), as UTF-8. A uiVersion, when
// given, is the uiVersion element's text instead of the version; the other
// elements come out as without it.
std::string MakeThemeDescription(std::string_view fontName, std::string_view author, std::string_view version,
                                 std::optional<std::string_view> uiVersion = std::nullopt);

// Writes the document to path; false when it could not be written, and
// why, when given, gets the system's word for the cause.
bool WriteThemeDescription(const std::string& path, std::string_view fontName, std::string_view author,
                           std::string_view version, std::string* why = nullptr,
                           std::optional<std::string_view> uiVersion = std::nullopt);

} // namespace quorvane
