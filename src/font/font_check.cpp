/*
 * Decides from an open descriptor whether a file is a complete TrueType or OpenType font. It stats
 * the file and refuses folders, other non-regular files, oversized files and empty ones. It then
 * recognises other font formats by their first bytes, and hands the rest to ReadSfntLayout,
 * turning each problem it reports into a verdict. After the first fstat, every result carries the
 * file's identity, and a second fstat at the end requires that identity to be unchanged. The path
 * form opens the file itself, turns open failures into verdicts, and then shares the descriptor
 * check.
 */
#include "font/font_check.h"

#include "package/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {
namespace {

// A package stores sizes in 32 bits, so anything above this bound is refused as too large.
constexpr std::uint64_t kLargestPackagedFile = 0xFFFFFFFF;
constexpr std::string_view kWhatThePhoneReads = "; the phone reads TrueType and OpenType fonts";

FontCheck Refused(FontVerdict verdict, std::string reason)
{
    FontCheck check;
    check.verdict = verdict;
    check.reason = std::move(reason);
    return check;
}

// Font formats that are not sfnt, known by their first bytes.
struct Signature {
    std::string_view bytes;
    FontVerdict verdict;
    std::string_view kind;
};
// Tried in order against at most the first 16 bytes; every signature fits in that. A file shorter
// than a signature can never match it, because starts_with compares against the shorter view.
constexpr Signature kSignatures[] = {
    {"wOFF", FontVerdict::Woff, "a WOFF (web) font"},
    {"wOF2", FontVerdict::Woff2, "a WOFF2 (web) font"},
    {"STARTFONT", FontVerdict::Bdf, "a BDF bitmap font"},
    {"\1fcp", FontVerdict::Pcf, "a PCF bitmap font"},
    {"\x80\x01", FontVerdict::Type1, "a PostScript Type 1 font"},
    {"%!PS-AdobeFont", FontVerdict::Type1, "a PostScript Type 1 font"},
    {"%!FontType1", FontVerdict::Type1, "a PostScript Type 1 font"},
};

FontCheck CheckOpenFile(int fd, const std::string& shown)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return Refused(FontVerdict::Unreadable, shown + " cannot be read: " + std::strerror(errno));
    const FileIdentity identity = IdentityOf(st);
    // Refusals from here on carry the identity, so callers can tell which file was refused.
    auto refused = [&identity](FontVerdict verdict, std::string reason) {
        FontCheck check = Refused(verdict, std::move(reason));
        check.identity = identity;
        return check;
    };
    if (S_ISDIR(st.st_mode))
        return refused(FontVerdict::NotRegularFile, shown + " is a folder, not a font file");
    if (!S_ISREG(st.st_mode))
        return refused(FontVerdict::NotRegularFile, shown + " is not a regular file");
    // A negative st_size is clamped to 0, which sends it down the empty-file path.
    const std::uint64_t size = std::uint64_t(std::max<off_t>(st.st_size, 0));
    if (size > kLargestPackagedFile)
        return refused(FontVerdict::TooLarge, shown + " is larger than 4 GiB, which a package cannot hold");

    if (size == 0) {
        // Files under /proc say they are empty and still give bytes, or fail.
        char byte;
        ssize_t n;
        // The read is retried when a signal interrupts it, so EINTR is never reported as
        // unreadable.
        do
            n = ::pread(fd, &byte, 1, 0);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return refused(FontVerdict::Unreadable, shown + " cannot be read: " + std::strerror(errno));
        if (n > 0)
            return refused(FontVerdict::NotRegularFile,
                           shown + " is not a regular file (it has bytes but no size)");
        return refused(FontVerdict::Empty, shown + " is empty");
    }

    const FileSource source(fd, size);
    char head[16];
    // A 10-byte file reads 10 bytes here, and a 100-byte file reads 16.
    const std::size_t headSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof head));
    if (!source.read(0, head, headSize))
        return refused(FontVerdict::Unreadable, shown + " cannot be read: " + source.readError());
    const std::string_view start(head, headSize);
    for (const Signature& signature : kSignatures)
        if (start.starts_with(signature.bytes))
            return refused(signature.verdict,
                           shown + " is " + std::string(signature.kind) + std::string(kWhatThePhoneReads));

    std::string why;
    SfntProblem problem = SfntProblem::None;
    // Both problem and why are filled only on failure; NotSfnt and None get the generic refusal
    // without detail.
    std::optional<SfntLayout> layout = ReadSfntLayout(source, &why, &problem);
    if (!layout) {
        switch (problem) {
        case SfntProblem::CutShort:
            return refused(FontVerdict::Truncated,
                           shown + " is cut short: " + why + " (an unfinished download?)");
        case SfntProblem::ReadError:
            return refused(FontVerdict::Unreadable, shown + " cannot be read: " + source.readError());
        case SfntProblem::Malformed:
            return refused(FontVerdict::NotAFont,
                           shown + " is not a TrueType or OpenType font: " + why);
        case SfntProblem::None:
        case SfntProblem::NotSfnt:
            break;
        }
        return refused(FontVerdict::NotAFont, shown + " is not a TrueType or OpenType font");
    }

    // What was checked must be what the caller goes on to read.
    struct stat after;
    // A failed second fstat is treated like a changed file.
    if (::fstat(fd, &after) != 0 || !(IdentityOf(after) == identity))
        return refused(FontVerdict::Unreadable, shown + " changed while it was being read");
    FontCheck check;
    check.verdict = FontVerdict::Font;
    check.layout = std::move(*layout);
    check.identity = identity;
    return check;
}

} // namespace

FontCheck CheckFontFile(const std::string& path)
{
    // No file name holds a NUL; c_str() would name another file.
    if (path.find('\0') != std::string::npos)
        return Refused(FontVerdict::Missing, path + ": no such file");
    // O_NONBLOCK lets a FIFO open at once instead of waiting for a writer; the later fstat then
    // refuses it as not a regular file.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        // Saved before stat or strerror can overwrite errno.
        const int error = errno;
        switch (error) {
        case ENOENT:
        case ENOTDIR:
            return Refused(FontVerdict::Missing, path + ": no such file");
        case EACCES:
        case EPERM:
            return Refused(FontVerdict::NoPermission, path + ": " + std::strerror(error));
        default:
            break;
        }
        // A socket cannot be opened at all; say what it is.
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            FontCheck check = Refused(FontVerdict::NotRegularFile, path + " is not a regular file");
            check.identity = IdentityOf(st);
            return check;
        }
        return Refused(FontVerdict::Unreadable, path + " cannot be read: " + std::strerror(error));
    }
    return CheckOpenFile(fd.get(), path);
}

FontCheck CheckFontFile(int fd, const std::string& shownName)
{
    return CheckOpenFile(fd, shownName);
}

} // namespace quorvane
