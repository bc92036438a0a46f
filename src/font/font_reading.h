#pragma once
// Everything the program takes from a newly chosen font file, read in one go
// through one open descriptor: the check, the face name, and a private copy
// of the first face whose family name is ours alone, for the previews. The
// previews then draw this file's own glyphs even when an installed font has
// the same name, and a file rewritten or cut short later cannot pull the
// ground from under the font engine.

#include "font/font_check.h"
#include "package/private_folder.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace quorvane {

struct FontReading {
    FontCheck check;      // the verdict, and the file's identity as it was read
    std::string faceName; // of the first face, in the given language; empty when it has none

    std::unique_ptr<PrivateFolder> folder; // holds the preview copy
    std::string previewCopy;               // path of the copy
    std::string family;                    // the copy's family name

    std::string reason; // why the file cannot be used; empty when it can
    bool cancelled = false;
    bool ok() const { return reason.empty() && !cancelled; }
};

// Reads the font at path (the file system's bytes, used as given). done
// grows with the bytes copied; cancel, when it becomes true, stops the copy.
FontReading ReadChosenFontFile(const std::string& path, std::uint16_t languageId,
                               std::atomic<std::uint64_t>* done = nullptr,
                               const std::atomic<bool>* cancel = nullptr);

} // namespace quorvane
