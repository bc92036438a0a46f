#include "package/description.h"

#include "package/staging.h"
#include "text/utf8.h"

namespace quorvane {
namespace {

bool AllowedInXml(char32_t cp)
{
    return cp == 0x09 || cp == 0x0A || cp == 0x0D || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD)
        || (cp >= 0x10000 && cp <= 0x10FFFF);
}

} // namespace

std::string ReplaceAll(std::string_view text, std::string_view placeholder, std::string_view value)
{
    if (text.empty() || placeholder.empty())
        return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (text.size() - i >= placeholder.size()) {
        if (text.compare(i, placeholder.size(), placeholder) == 0) {
            result += value;
            i += placeholder.size();
            continue;
        }
        // Move by one whole character, so a match cannot start inside one.
        std::size_t step = Utf8SequenceLength(text.substr(i));
        if (step == 0)
            step = 1;
        result.append(text.substr(i, step));
        i += step;
    }
    result.append(text.substr(i));
    return result;
}

std::string EscapeXmlText(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        std::size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            text.remove_prefix(1); // not UTF-8 at all: nothing XML could carry
            continue;
        }
        const char32_t cp = DecodeUtf8Sequence(text, length);
        if (cp == '&')
            result += "&amp;";
        else if (cp == '<')
            result += "&lt;";
        else if (cp == '>')
            result += "&gt;";
        else if (AllowedInXml(cp))
            result.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return result;
}

std::string MakeThemeDescription(std::string_view fontName, std::string_view author, std::string_view version,
                                 std::optional<std::string_view> uiVersion)
{
    // Each step fills the result of the one before, so a field holding a
    // later placeholder gets that text too; escaping leaves braces alone.
    std::string document = ReplaceAll(DescriptionTemplate, "{字体名称}", EscapeXmlText(ToUtf8(fontName)));
    document = ReplaceAll(document, "{作者}", EscapeXmlText(ToUtf8(author)));
    document = ReplaceAll(document, "{版本}", EscapeXmlText(ToUtf8(version)));
    // Escaped fields hold no '<', so the tags found are the template's own.
    if (uiVersion) {
        constexpr std::string_view open = "<uiVersion>";
        const std::size_t from = document.find(open) + open.size();
        document.replace(from, document.find("</uiVersion>", from) - from, EscapeXmlText(ToUtf8(*uiVersion)));
    }
    return document;
}

bool WriteThemeDescription(const std::string& path, std::string_view fontName, std::string_view author,
                           std::string_view version, std::string* why, std::optional<std::string_view> uiVersion)
{
    return WriteBytesToFile(path, MakeThemeDescription(fontName, author, version, uiVersion), why);
}

} // namespace quorvane
