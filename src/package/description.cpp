#include "package/description.h"

#include "package/staging.h"

#include <cstdint>

namespace quorvane {
namespace {

// Length of the well-formed UTF-8 sequence at the start of s, or 0.
std::size_t SequenceLength(std::string_view s)
{
    if (s.empty())
        return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 < 0x80)
        return 1;
    std::size_t length;
    std::uint32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (b & 0x3F);
    }
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (overlong || surrogate || cp > 0x10FFFF)
        return 0;
    return length;
}

std::uint32_t CodePoint(std::string_view s, std::size_t length)
{
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::uint32_t cp = static_cast<unsigned char>(s[0]) & kLeadMask[length];
    for (std::size_t i = 1; i < length; ++i)
        cp = cp << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
    return cp;
}

bool AllowedInXml(std::uint32_t cp)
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
        std::size_t step = SequenceLength(text.substr(i));
        if (step == 0)
            step = 1;
        result.append(text.substr(i, step));
        i += step;
    }
    result.append(text.substr(i));
    return result;
}

std::string ToUtf8(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        std::size_t length = SequenceLength(text);
        if (length == 0) {
            result += "\xEF\xBF\xBD";
            length = 1;
        } else {
            result.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return result;
}

std::string EscapeXmlText(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    while (!text.empty()) {
        std::size_t length = SequenceLength(text);
        if (length == 0) {
            text.remove_prefix(1); // not UTF-8 at all: nothing XML could carry
            continue;
        }
        const std::uint32_t cp = CodePoint(text, length);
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

std::string MakeThemeDescription(std::string_view fontName, std::string_view author, std::string_view version)
{
    // Each step fills the result of the one before, so a field holding a
    // later placeholder gets that text too; escaping leaves braces alone.
    std::string document = ReplaceAll(DescriptionTemplate, "{字体名称}", EscapeXmlText(ToUtf8(fontName)));
    document = ReplaceAll(document, "{作者}", EscapeXmlText(ToUtf8(author)));
    document = ReplaceAll(document, "{版本}", EscapeXmlText(ToUtf8(version)));
    return document;
}

bool WriteThemeDescription(const std::string& path, std::string_view fontName, std::string_view author,
                           std::string_view version)
{
    const std::string document = MakeThemeDescription(fontName, author, version);
    return WriteBytesToFile(path, std::string_view(document));
}

} // namespace quorvane
