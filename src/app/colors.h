#pragma once
// The program's colours, each defined once.

#include <QColor>

namespace quorvane {

inline constexpr QRgb kOrange = qRgb(255, 128, 0);       // step numbers, lines, buttons, credit panel
inline constexpr QRgb kBannerOrange = qRgb(255, 103, 30); // behind the banner picture
inline constexpr QRgb kHoverGrey = qRgb(236, 236, 236);   // a button's caption under the mouse

} // namespace quorvane
