/*
 * Splits the stored size table into items at each full-width semicolon, then splits each item at
 * '|' into its label and point value.
 */
#include "font/font_size_table.h"

#include <charconv>

namespace quorvane {
namespace {

// Searched as a byte sequence, and skipped by its byte length.
constexpr std::string_view kSeparator = "；"; // three bytes in UTF-8

// A decimal number at the start of the text, like atoi: 0 when there is none
// or when it does not fit.
int ParseNumber(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int value = 0;
    // A leading '+' is stripped because from_chars rejects it. Parsing stops at the first
    // non-digit, so "34pt" gives 34, and a value out of int range gives 0.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0;
}

FontSizeItem ParseItem(std::string_view piece)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto bar = piece.find('|');
        parts.push_back(piece.substr(0, bar));
        if (bar == std::string_view::npos)
            break;
        piece.remove_prefix(bar + 1);
    }
    // "初号|34" gives text 初号 and 34 points, and "12" gives text "12" and 12 points. With three or
    // more parts, the number comes from the first part.
    const std::string_view number = parts.size() == 2 ? parts[1] : parts[0];
    return {QString::fromUtf8(parts[0].data(), static_cast<qsizetype>(parts[0].size())),
            ParseNumber(number)};
}

} // namespace

std::vector<FontSizeItem> ParseFontSizeTable(std::string_view stored)
{
    std::vector<FontSizeItem> items;
    // A trailing separator leaves the view empty and ends the loop; two separators in a row give
    // an item with empty text and 0 points.
    while (!stored.empty()) {
        const auto separator = stored.find(kSeparator);
        items.push_back(ParseItem(stored.substr(0, separator)));
        if (separator == std::string_view::npos)
            break;
        stored.remove_prefix(separator + kSeparator.size());
    }
    return items;
}

} // namespace quorvane
