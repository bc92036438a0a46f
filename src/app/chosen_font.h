#pragma once
// The one piece of state kept between events: the font the user chose.

#include <QString>

namespace quorvane {

struct ChosenFont {
    QString FontPath; // empty until a font is chosen
    QString FaceName; // read from that file; empty when it yields none
};

// Run once when the program ends.
inline void ReleaseChosenFont(ChosenFont& chosen)
{
    chosen.FontPath.clear();
    chosen.FaceName.clear();
}

} // namespace quorvane
