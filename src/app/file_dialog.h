#pragma once
// The file dialog component and its settings, which persist between uses.

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace quorvane {

struct FileDialog {
    enum class Kind { Open, Save } kind = Kind::Open;
    // On entry the proposed name; after a confirmed dialog the full path.
    // The file system's bytes, which need not be valid UTF-8.
    std::string fileName;
    QString filter;   // "display|pattern|display|pattern…"
    QString defaultExtension;
    bool fileMustExist = true;
    bool overwritePrompt = true;
    bool pathMustExist = true;
};

// The file name box holds 259 characters; a longer proposal is cut.
inline constexpr int kFileNameCapacity = 259;

struct FilterEntry {
    QString display;
    QString pattern;
    bool operator==(const FilterEntry&) const = default;
};

// The filter text as the dialog offers it: trailing white space removed,
// then pairs of display text and pattern separated by "|". An empty filter
// offers none.
std::vector<FilterEntry> FilterList(const QString& filter);

// The name shown in the file name box when the dialog opens.
QString InitialFileName(const FileDialog& dialog);

// A path's bytes as text for people, and text typed by people as a path.
QString PathForDisplay(const std::string& path);
std::string PathFromText(const QString& text);

class Interaction;

// Shows the dialog through the program's one modal seam. True when the user
// confirmed a file: dialog.fileName then holds its full path. False (cancel,
// or the dialog could not be shown) leaves the settings as they were.
bool ShowFileDialog(Interaction& interaction, FileDialog& dialog);

} // namespace quorvane
