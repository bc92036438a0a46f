// description.xml from arbitrary bytes in its three fields: whatever they
// hold, the document is well-formed XML of the one fixed structure, and a
// fixed uiVersion changes that element's text and nothing else.
//
// Input: the font name's length and the author's (16 bits each, little
// endian, cut to what is there), then the font name, the author, and the
// version as the rest.

#include "package/description.h"

#include "checks.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using fuzz_checks::Check;

namespace {

bool AllowedInXml(char32_t c)
{
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Character data as XML reads it: no markup, and every '&' one of the three
// references the description uses.
void CheckText(std::string_view text)
{
    Check(text.find('<') == std::string_view::npos && text.find('>') == std::string_view::npos);
    for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
        const std::string_view rest = text.substr(at);
        Check(rest.starts_with("&amp;") || rest.starts_with("&lt;") || rest.starts_with("&gt;"));
    }
}

// Takes `literal` off the front of the document.
void Expect(std::string_view& document, std::string_view literal)
{
    Check(document.starts_with(literal));
    document.remove_prefix(literal.size());
}

// Takes one element of character data off the front; returns its text.
std::string_view Element(std::string_view& document, std::string_view name)
{
    Expect(document, "<" + std::string(name) + ">");
    const std::size_t end = document.find('<');
    Check(end != std::string_view::npos);
    const std::string_view text = document.substr(0, end);
    CheckText(text);
    document.remove_prefix(end);
    Expect(document, "</" + std::string(name) + ">");
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto take = [&input](std::size_t length) {
        const std::string_view piece = input.substr(0, std::min(length, input.size()));
        input.remove_prefix(piece.size());
        return piece;
    };
    auto length = [&take] {
        const std::string_view bytes = take(2);
        return bytes.size() < 2 ? std::size_t(0)
                                : std::size_t(std::uint8_t(bytes[0])) | std::size_t(std::uint8_t(bytes[1])) << 8;
    };
    const std::size_t nameLength = length();
    const std::size_t authorLength = length();
    const std::string_view name = take(nameLength);
    const std::string_view author = take(authorLength);
    const std::string_view version = input;

    const std::string document = quorvane::MakeThemeDescription(name, author, version);
    Check(fuzz_checks::IsUtf8(document, [](char32_t c) { Check(AllowedInXml(c)); }));

    std::string_view rest = document;
    Expect(rest, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<MIUI-Theme>\r\n");
    Element(rest, "title");
    Expect(rest, "\r\n");
    const std::string_view designer = Element(rest, "designer");
    Expect(rest, "\r\n");
    const std::string_view writer = Element(rest, "author");
    Expect(rest, "\r\n");
    const std::string_view release = Element(rest, "version");
    Expect(rest, "\r\n");
    const std::string_view uiRelease = Element(rest, "uiVersion");
    Expect(rest, "\r\n</MIUI-Theme>");
    Check(rest.empty());
    // One field fills both of its elements alike.
    Check(designer == writer && release == uiRelease);

    const std::string fixed = quorvane::MakeThemeDescription(name, author, version, "15");
    const auto at = static_cast<std::size_t>(uiRelease.data() - document.data());
    Check(fixed == document.substr(0, at) + "15" + document.substr(at + uiRelease.size()));
    return 0;
}
