/*
 * Parses the program's arguments into a CommandLine and then carries it out. Help, version and
 * face listing answer straight away. Making a package instead drives a MainWindow through a
 * ScriptedInteraction, queuing the font path and then the output path in its fileAnswers before
 * the click that needs each one. All options are checked before any file is opened, and usage
 * problems come back through `why` rather than being written out here.
 */
#include "app/command_line.h"

#include "app/interaction.h"
#include "app/main_window.h"
#include "font/char_format.h"
#include "font/face_name.h"
#include "font/font_reading.h"
#include "font/font_size_table.h"

#include "package/output_device.h"
#include "package/unique_fd.h"
#include "quorvane/version.h"
#include "text/utf8.h"

#include <algorithm>
#include <charconv>
#include <ostream>
#include <regex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {
namespace {

// Matches the whole text against each item of the size list, so "五号" or "24" finds the item with
// exactly that text and returns its position. The table is parsed again on every call, and no
// match gives nullopt.
std::optional<int> SizeItemIndex(const std::string& text)
{
    const auto items = ParseFontSizeTable(FontSizeTable);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].text == QString::fromStdString(text))
            return static_cast<int>(i);
    return std::nullopt;
}

// regex_match must cover the whole string, so "#FF8000" passes but "#FF8000 " and "FF8000" do not.
// Tracing "#FF8000": rgb is 0xFF8000, red 0xFF moves to the low byte, green 0x80 stays in place
// and blue 0x00 moves up, which gives 0x0080FF.
std::optional<std::uint32_t> ColorValue(const std::string& text)
{
    if (text == "auto")
        return AutomaticColor;
    static const std::regex hex("#[0-9A-Fa-f]{6}");
    if (!std::regex_match(text, hex))
        return std::nullopt;
    const auto rgb = static_cast<std::uint32_t>(std::stoul(text.substr(1), nullptr, 16));
    // #RRGGBB to the 0x00BBGGRR of colour values.
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

// from_chars accepts only decimal digits here: no sign, no spaces, no "0x". An empty string,
// trailing characters ("2x" stops at 'x') and values too large for size_t (an error other than
// errc()) all give nullopt.
std::optional<std::size_t> FaceNumber(const std::string& text)
{
    std::size_t face = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, face);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return face;
}

// A face name on one line of a terminal: control characters, which could
// break the line or drive the terminal, show as '?'.
std::string OnOneLine(std::string_view name)
{
    std::string line;
    while (!name.empty()) {
        // A byte that starts no valid sequence has length 0. It is shown as one '?' and skipped as
        // one byte, so the loop always moves forward. C0 controls, DEL and the C1 range 0x80 to
        // 0x9F are replaced as well.
        std::size_t length = Utf8SequenceLength(name);
        const char32_t c = length ? DecodeUtf8Sequence(name, length) : U'?';
        length = length ? length : 1;
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            line += '?';
        else
            line.append(name.substr(0, length));
        name.remove_prefix(length);
    }
    return line;
}

} // namespace

std::string CommandLineUsage()
{
    return "Usage:\n"
           "  quorvane [FONT]           opens the window, with FONT chosen when given\n"
           "  quorvane --font FILE --output PACKAGE.mtz [--target classic|miui|hyperos] [--face N]\n"
           "           [--name TEXT] [--author TEXT] [--version TEXT]\n"
           "           [--sample-text FILE] [--size ITEM] [--color #RRGGBB|auto]\n"
           "  quorvane --list-faces FILE\n"
           "  quorvane --help | --version\n"
           "\n"
           "Makes a MIUI font theme package from a TrueType font (.ttf) or collection (.ttc).\n"
           "  --font FILE          the font to package\n"
           "  --output FILE        where to write the package\n"
           "  --target TARGET      classic (MIUI up to 7, the default), miui (MIUI 8 to 14) or hyperos (HyperOS)\n"
           "  --face N             the face of a collection to use, counting from 0 (default: 0)\n"
           "  --name TEXT          the font name in the package (default: the font's face name)\n"
           "  --author TEXT        the author and designer (default: VELDMARK)\n"
           "  --version TEXT       the package version (default: 1.0)\n"
           "  --sample-text FILE   UTF-8 text (at most 1 MiB) for the large preview instead of the sample text\n"
           "  --size ITEM          a size of the size list for the whole sample text, such as 五号 or 24\n"
           "  --color COLOR        #RRGGBB, or auto for the automatic colour, for the whole sample text\n"
           "  --list-faces FILE    lists the faces of a font, one a line: its number, a tab, its face name\n"
           "  --help               shows this help\n"
           "  --version            shows the program's version\n"
           "Exit status: 0 done, 1 not done (the reason is on standard error), 2 usage error.\n";
}

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string& why)
{
    CommandLine command;
    // With no arguments the CommandLine is returned exactly as default-constructed.
    if (args.empty())
        return command;
    // A font alone, as a file manager's "open with" passes it: the window
    // opens with it chosen. "--" lets a name start with "-".
    if ((args.size() == 1 && !args[0].starts_with("-")) || (args.size() == 2 && args[0] == "--")) {
        command.font = args.back();
        return command;
    }
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        command.action = CommandLine::Action::Help;
        return command;
    }
    if (args.size() == 1 && args[0] == "--version") {
        command.action = CommandLine::Action::Version;
        return command;
    }
    // --list-faces works only on its own, either with the file as the next argument or after '='.
    // "--list-faces=" with nothing after it is refused.
    if ((args.size() == 2 && args[0] == "--list-faces") || (args.size() == 1 && args[0].starts_with("--list-faces="))) {
        command.action = CommandLine::Action::ListFaces;
        command.font = args.size() == 2 ? args[1] : args[0].substr(args[0].find('=') + 1);
        if (command.font.empty()) {
            why = "--list-faces needs a font";
            return std::nullopt;
        }
        return command;
    }
    // Everything else is a Generate command, and every argument must be a known option. An option
    // repeated later overwrites the earlier value. Note that "--version" here is the package
    // version; only on its own does it ask for the program's version.
    command.action = CommandLine::Action::Generate;
    std::optional<std::string> font, output, target, face, size, color;
    const std::pair<const char*, std::optional<std::string>*> options[] = {
        {"--font", &font},         {"--output", &output},  {"--target", &target}, {"--face", &face},
        {"--name", &command.name}, {"--author", &command.author}, {"--version", &command.version},
        {"--sample-text", &command.sampleTextFile}, {"--size", &size}, {"--color", &color},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string option = args[i];
        std::optional<std::string> value;
        // Only arguments starting with "--" are split at their first '='. "--face=2" becomes
        // option "--face" with value "2", and a value given as a separate argument may itself
        // contain '='.
        if (auto eq = option.find('='); option.starts_with("--") && eq != std::string::npos) {
            value = option.substr(eq + 1);
            option.resize(eq);
        }
        const auto known = std::find_if(std::begin(options), std::end(options),
                                        [&](const auto& entry) { return option == entry.first; });
        if (known == std::end(options)) {
            // --help and --list-faces are valid only on their own, so they get that message
            // instead of "unknown option".
            const bool alone = option == "--help" || option == "--list-faces";
            why = alone ? option + " stands alone" : "unknown option " + option;
            return std::nullopt;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                why = option + " needs a value";
                return std::nullopt;
            }
            // The next argument is taken as the value even when it starts with "--", so "--name
            // --font" sets the name to "--font".
            value = args[++i];
        }
        *known->second = std::move(value);
    }
    // These checks run after the loop, so the options may come in any order.
    command.font = font.value_or("");
    command.output = output.value_or("");
    if (command.font.empty() || command.output.empty()) {
        why = "both --font and --output are needed";
        return std::nullopt;
    }
    if (target) {
        const std::optional<PackageTarget> parsed = ParsePackageTarget(*target);
        if (!parsed) {
            why = "--target takes classic, miui or hyperos, not " + *target;
            return std::nullopt;
        }
        command.target = *parsed;
    }
    if (face) {
        const std::optional<std::size_t> number = FaceNumber(*face);
        if (!number) {
            why = "--face takes a face number counting from 0, not " + *face;
            return std::nullopt;
        }
        command.face = *number;
    }
    // The assignment inside the condition stores the index and fails when the lookup gives
    // nullopt; the same pattern is used for --color below.
    if (size && !(command.sizeItem = SizeItemIndex(*size))) {
        why = "--size " + *size + " is not an item of the size list";
        return std::nullopt;
    }
    if (color && !(command.color = ColorValue(*color))) {
        why = "--color takes #RRGGBB or auto, not " + *color;
        return std::nullopt;
    }
    return command;
}

namespace {

// The sample text: a regular file of at most kMaxSampleTextBytes, read
// without ever waiting on a device or a pipe.
std::optional<QString> ReadSampleText(const std::string& path, std::string& why)
{
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer. fstat then
    // checks the file actually opened, not the path a second time.
    const UniqueFd opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    const int fd = opened.get();
    if (!opened.valid()) {
        why = SystemError("cannot read " + path);
        return std::nullopt;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        why = SystemError("cannot read " + path);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        why = path + (S_ISDIR(st.st_mode) ? " is a folder, not a text file" : " is not a regular file");
        return std::nullopt;
    }
    const auto tooLarge = [&] {
        why = path + " is larger than 1 MiB, more than a preview can show";
        return std::nullopt;
    };
    // A size that is too large is refused before any reading. The loop below still enforces the
    // limit, because the file may grow after fstat.
    if (std::uint64_t(st.st_size) > kMaxSampleTextBytes)
        return tooLarge();
    // One byte more than allowed tells a file that grew meanwhile.
    QByteArray bytes(qsizetype(kMaxSampleTextBytes + 1), Qt::Uninitialized);
    qsizetype got = 0;
    for (;;) {
        // The buffer holds one byte more than the limit. A file of exactly kMaxSampleTextBytes
        // fills up to the limit and then reads 0, while one that grew past it reaches limit + 1
        // and is refused.
        const long n = ReadSome(fd, bytes.data() + got, std::size_t(bytes.size() - got));
        if (n < 0) {
            why = SystemError("cannot read " + path);
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += n;
        if (got > qsizetype(kMaxSampleTextBytes))
            return tooLarge();
    }
    bytes.truncate(got);
    return QString::fromUtf8(bytes);
}

} // namespace

int RunCommandLine(const CommandLine& command, std::ostream& out, std::ostream& err)
{
    // Help, Version and ListFaces finish here without creating a window. The other two actions
    // leave the switch and go on to the packaging path.
    switch (command.action) {
    case CommandLine::Action::Help:
        out << CommandLineUsage();
        return kExitWritten;
    case CommandLine::Action::Version:
        out << "quorvane " << kVersion << "\n";
        return kExitWritten;
    case CommandLine::Action::ListFaces: {
        std::string why;
        // An empty list means nothing could be read, and `why` then holds the reason.
        const std::vector<std::string> names = ListFaceNames(command.font, UserLanguageId(), &why);
        if (names.empty()) {
            err << "quorvane: " << why << "\n";
            return kExitFailed;
        }
        for (std::size_t face = 0; face < names.size(); ++face)
            out << face << '\t' << OnOneLine(names[face]) << '\n';
        return kExitWritten;
    }
    case CommandLine::Action::Window:
    case CommandLine::Action::Generate:
        break;
    }
    auto fail = [&](const std::string& reason) {
        err << "quorvane: " << reason << "\n";
        return kExitFailed;
    };
    // An outcome that is neither done nor Failed carries no reason of its own, so it is reported
    // as "interrupted".
    auto failOutcome = [&](const Outcome& outcome) {
        return fail(outcome.kind == Outcome::Kind::Failed ? outcome.reason : std::string("interrupted"));
    };

    std::optional<QString> sampleText;
    if (command.sampleTextFile) {
        std::string why;
        sampleText = ReadSampleText(*command.sampleTextFile, why);
        if (!sampleText)
            return fail(why);
    }

    ChosenFont chosen;
    ScriptedInteraction script;
    MainWindow window(chosen, script);

    // The sample text and the face are set before the font is chosen, so the font selection
    // already has them.
    if (sampleText)
        window.typeSampleText(*sampleText);
    window.useFace(command.face);
    // Each path is queued just before the click whose file request uses it: the font here, and the
    // output path before generating.
    script.fileAnswers.push_back(command.font);
    const Outcome chosenFont = window.OnSelectFontClicked();
    if (!chosenFont.done())
        return failOutcome(chosenFont);

    // Each field is typed only when its option was given, after the font is chosen. Fields that
    // were not given keep what the window holds at this point.
    if (command.name)
        window.typeFontName(QString::fromStdString(*command.name));
    if (command.author)
        window.typeAuthor(QString::fromStdString(*command.author));
    if (command.version)
        window.typeVersion(QString::fromStdString(*command.version));
    if (command.sizeItem)
        window.pickSizeForWholeSample(*command.sizeItem);
    if (command.color)
        window.pickColorForWholeSample(*command.color);

    // The target is chosen last, just before generating; it is always set, to command.target
    // whether or not --target was given.
    window.chooseTarget(command.target);
    script.fileAnswers.push_back(command.output);
    const Outcome made = window.OnGeneratePackageClicked();
    if (!made.done())
        return failOutcome(made);
    // On success the package path alone goes to standard output, so a script can capture it.
    out << command.output << "\n";
    return kExitWritten;
}

} // namespace quorvane
