#pragma once
// The headless form of the program, for scripts and batch use.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct CommandLine {
    enum class Action { Generate, Help, Version } action = Action::Generate;
    std::string font;
    std::string output;
    std::optional<std::string> name;
    std::string author = "VELDMARK";
    std::string version = "1.0";
};

inline constexpr int kExitWritten = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Parses the arguments after the program name; nullopt (with why) on a usage error.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& why);

// Runs the parsed command, printing the package's name to out on success and
// the reason to err otherwise; returns the exit status.
int RunCommandLine(const CommandLine& command, std::ostream& out, std::ostream& err);

// The usage text.
std::string CommandLineUsage();

} // namespace quorvane
