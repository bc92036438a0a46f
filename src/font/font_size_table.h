#pragma once
// The size list: 16 numeric sizes, then the 15 Chinese named sizes with the
// values of the table itself.

#include <QString>

#include <string_view>
#include <vector>

namespace quorvane {

// Every entry followed by a full-width semicolon; a named entry is "name|points".
inline constexpr std::string_view FontSizeTable =
    "8；9；10；11；12；14；16；18；20；22；24；26；28；36；48；72；"
    "初号|34；小初|36；一号|26；小一|24；二号|22；小二|18；三号|16；小三|15；"
    "四号|14；小四|12；五号|11；小五|9；六号|7；七号|6；八号|5；";

struct FontSizeItem {
    QString text;
    int points;
};

// Splits the stored table into its items, in order. A separator at the very
// end gives no empty last item.
std::vector<FontSizeItem> ParseFontSizeTable(std::string_view stored);

} // namespace quorvane
