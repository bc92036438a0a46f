#pragma once
// The one check that decides whether a file is a font the phone reads: a
// complete TrueType or OpenType font or collection in a regular, readable file.
// Everything else is refused with the cause, in words that name the file.

#include "font/sfnt.h"
#include "package/file_identity.h"

#include <string>

namespace quorvane {

enum class FontVerdict {
    Font,
    Missing,
    NoPermission,
    NotRegularFile, // a folder, device, FIFO or socket
    Unreadable,     // a read error, or the file changed while it was checked
    Empty,
    TooLarge,       // more than a package's 4 GiB
    Woff,
    Woff2,
    Bdf,
    Pcf,
    Type1,
    Truncated,      // an sfnt whose directory or tables reach past its end
    NotAFont,
};

struct FontCheck {
    FontVerdict verdict = FontVerdict::NotAFont;
    std::string reason;      // for people; empty for a font
    SfntLayout layout;       // for a font
    FileIdentity identity;   // of the file as it was checked
    bool ok() const { return verdict == FontVerdict::Font; }
};

// `path` is bytes, used exactly as given: it may be invalid UTF-8, and one
// starting with ':' is an ordinary file. A FIFO does not make this wait.
FontCheck CheckFontFile(const std::string& path);

// The same over a descriptor the caller opened and keeps reading from
// afterwards (its file position does not move); shownName names the file in
// reasons.
FontCheck CheckFontFile(int fd, const std::string& shownName);

} // namespace quorvane
