#pragma once
// The one piece of state kept between events: the font the user chose.

#include "package/file_identity.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <string>

namespace quorvane {

struct ChosenFont {
    std::string FontPath; // the file system's bytes, exactly as chosen; empty until a font is chosen
    QString FaceName;     // read from that file; empty when it yields none
    std::size_t Face = 0; // which face of a collection the name, the previews and a single-font package take

    // The file as it was when chosen, when it could be looked at: a package
    // is made only from those very bytes.
    std::optional<FileIdentity> Identity;
    // Why no package can be made from it; empty when one can.
    std::string Refusal;
};

} // namespace quorvane
