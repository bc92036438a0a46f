#pragma once
// Everything the program takes from a newly chosen font file, read in one go
// through one open descriptor: the check, the face name, and a private copy
// of the chosen face whose family name is ours alone, for the previews. The
// previews then draw this file's own glyphs even when an installed font has
// the same name, and a file rewritten or cut short later cannot pull the
// ground from under the font engine.

#include "font/font_check.h"
#include "package/private_folder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvane {

struct FontReading {
    FontCheck check;      // the verdict, and the file's identity as it was read
    std::string faceName; // of the chosen face, in the given language; empty when it has none

    std::unique_ptr<PrivateFolder> folder; // holds the preview copy
    std::string previewCopy;               // path of the copy
    std::string family;                    // the copy's family name

    std::string reason; // why the file cannot be used; empty when it can
    bool cancelled = false;
    bool ok() const { return reason.empty() && !cancelled; }
};

// Reads face `face` (counted from 0) of the font at path (the file system's
// bytes, used as given); a face the file does not have is refused, saying
// how many it has. done grows with the bytes copied; cancel, when it becomes
// true, stops the copy.
FontReading ReadChosenFontFile(const std::string& path, std::uint16_t languageId, std::size_t face = 0,
                               std::atomic<std::uint64_t>* done = nullptr,
                               const std::atomic<bool>* cancel = nullptr);

// The same for the first face, watched.
FontReading ReadChosenFontFile(const std::string& path, std::uint16_t languageId, std::atomic<std::uint64_t>* done,
                               const std::atomic<bool>* cancel);

// The face names of every face of the font at path, in the given language,
// in the file's order (empty for a face without one). A file CheckFontFile
// refuses gives no names and why says why.
std::vector<std::string> ListFaceNames(const std::string& path, std::uint16_t languageId, std::string* why = nullptr);

} // namespace quorvane
