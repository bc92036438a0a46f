#include "app/command_line.h"

#include "font/face_name.h"
#include "package/generation.h"
#include "package/zip_writer.h"

#include <ostream>

namespace quorvane {

std::string CommandLineUsage()
{
    return "Usage:\n"
           "  quorvane --font FILE --output PACKAGE.mtz [--name TEXT] [--author TEXT] [--version TEXT]\n"
           "  quorvane --help | --version\n"
           "\n"
           "Makes a MIUI font theme package from a TrueType font (.ttf) or collection (.ttc).\n"
           "  --font FILE      the font to package\n"
           "  --output FILE    where to write the package\n"
           "  --name TEXT      the font name in the package (default: the font's face name)\n"
           "  --author TEXT    the author and designer (default: VELDMARK)\n"
           "  --version TEXT   the package version (default: 1.0)\n"
           "Exit status: 0 written, 1 not written, 2 usage error.\n";
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& why)
{
    CommandLine command;
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        command.action = CommandLine::Action::Help;
        return command;
    }
    if (args.size() == 1 && args[0] == "--version") {
        command.action = CommandLine::Action::Version;
        return command;
    }
    bool haveFont = false, haveOutput = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string option = args[i];
        std::optional<std::string> value;
        if (auto eq = option.find('='); option.starts_with("--") && eq != std::string::npos) {
            value = option.substr(eq + 1);
            option.resize(eq);
        }
        std::string* target = nullptr;
        if (option == "--font")
            target = &command.font, haveFont = true;
        else if (option == "--output")
            target = &command.output, haveOutput = true;
        else if (option == "--author")
            target = &command.author;
        else if (option == "--version")
            target = &command.version;
        else if (option == "--name")
            target = &command.name.emplace();
        else {
            why = (option == "--help" || option == "--version") ? option + " stands alone" : "unknown option " + option;
            return std::nullopt;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                why = option + " needs a value";
                return std::nullopt;
            }
            value = args[++i];
        }
        *target = *value;
    }
    if (!haveFont || !haveOutput || command.font.empty() || command.output.empty()) {
        why = "both --font and --output are needed";
        return std::nullopt;
    }
    return command;
}

int RunCommandLine(const CommandLine& command, std::ostream& out, std::ostream& err)
{
    switch (command.action) {
    case CommandLine::Action::Help:
        out << CommandLineUsage();
        return kExitWritten;
    case CommandLine::Action::Version:
        out << "quorvane " << QUORVANE_VERSION << "\n";
        return kExitWritten;
    case CommandLine::Action::Generate:
        break;
    }

    const std::string faceName = ReadFontFaceName(command.font);
    if (faceName.empty()) {
        err << "quorvane: " << command.font << " is not a font that can be read\n";
        return kExitFailed;
    }
    const DescriptionFields fields{command.name.value_or(faceName), command.author, command.version};

    PackageGenerator generator;
    if (auto staged = generator.stage(command.font, fields, nullptr); !staged.ok) {
        err << "quorvane: " << staged.error << "\n";
        return kExitFailed;
    }
    std::string why;
    if (generator.archive(command.output, &why) != kZipWritten) {
        err << "quorvane: the package was not written: " << why << "\n";
        return kExitFailed;
    }
    out << command.output << "\n";
    return kExitWritten;
}

} // namespace quorvane
