#pragma once
// What the fuzz targets hold their results to, written apart from the code
// under test so that they do not share its mistakes.

#include <cstdlib>
#include <string_view>

namespace fuzz_checks {

inline void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Calls each code point's visitor, when given.
template <typename Visit>
bool IsUtf8(std::string_view text, Visit&& visit)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80) {
            visit(char32_t(c));
            continue;
        }
        int more = 0;
        char32_t value = 0;
        char32_t least = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1, value = c & 0x1F, least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, value = c & 0x0F, least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, value = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80)
                return false;
            value = value << 6 | (*p & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        visit(value);
    }
    return true;
}

inline bool IsUtf8(std::string_view text)
{
    return IsUtf8(text, [](char32_t) {});
}

} // namespace fuzz_checks
