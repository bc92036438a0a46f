#pragma once
// The headless form of the program, for scripts and batch use: it does what
// a person does in the window, through the same handlers, with the dialogs
// answered from a script.

#include "package/target.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct CommandLine {
    enum class Action { Window, Generate, ListFaces, Help, Version } action = Action::Window;
    std::string font; // the font to package, to list the faces of, or to open the window with
    std::string output;
    PackageTarget target = PackageTarget::Classic;
    std::size_t face = 0; // of a collection, counted from 0
    std::optional<std::string> name;
    std::optional<std::string> author;
    std::optional<std::string> version;
    std::optional<std::string> sampleTextFile;
    std::optional<int> sizeItem;          // index into the size list
    std::optional<std::uint32_t> color;   // 0x00BBGGRR or AutomaticColor
};

inline constexpr int kExitWritten = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A sample text longer than this is refused: no preview shows that much.
inline constexpr std::uint64_t kMaxSampleTextBytes = 1 << 20;

// Parses the arguments after the program name; nullopt (with why) on a usage
// error. No arguments at all means the window.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& why);

// Runs a Generate, ListFaces, Help or Version command, printing the
// package's name (or the faces, one a line: number, tab, face name) to out
// on success and the reason to err otherwise; returns the exit status.
// A QApplication must exist for Generate.
int RunCommandLine(const CommandLine& command, std::ostream& out, std::ostream& err);

std::string CommandLineUsage();

} // namespace quorvane
