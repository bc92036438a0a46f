#include "font/font_reading.h"

#include "font/face_name.h"
#include "font/sfnt.h"
#include "package/output_device.h"
#include "package/unique_fd.h"
#include "package/watched_device.h"

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>

namespace quorvane {
namespace {

// A family name no installed font carries.
std::string PrivateFamilyName()
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    char name[64];
    std::snprintf(name, sizeof name, "Quorvane Preview %08X%04X", random(), ++counter & 0xFFFF);
    return name;
}

// Opens the file and checks the font in it, so that what follows reads the
// very file that was checked. reason is empty only when both went well; when
// the file does not open, the check by name says why, as it does for every file.
FontCheck OpenAndCheck(const std::string& path, UniqueFd& opened, std::string& reason)
{
    opened.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    FontCheck check = opened.valid() ? CheckFontFile(opened.get(), path) : CheckFontFile(path);
    reason = check.ok() && !opened.valid() ? "cannot open " + path : check.reason;
    return check;
}

} // namespace

FontReading ReadChosenFontFile(const std::string& path, std::uint16_t languageId, std::atomic<std::uint64_t>* done,
                               const std::atomic<bool>* cancel)
{
    return ReadChosenFontFile(path, languageId, 0, done, cancel);
}

FontReading ReadChosenFontFile(const std::string& path, std::uint16_t languageId, std::size_t faceIndex,
                               std::atomic<std::uint64_t>* done, const std::atomic<bool>* cancel)
{
    FontReading reading;
    UniqueFd opened;
    reading.check = OpenAndCheck(path, opened, reading.reason);
    if (!reading.reason.empty())
        return reading;
    const int fd = opened.get();
    const std::size_t faces = reading.check.layout.faces.size();
    if (faceIndex >= faces) {
        reading.reason = NoSuchFaceReason(path, faceIndex, faces);
        return reading;
    }
    const FileSource source(fd, reading.check.layout.fileSize);
    reading.faceName = ReadFontFaceName(source, languageId, static_cast<long>(faceIndex));

    std::string why;
    reading.folder = std::make_unique<PrivateFolder>();
    if (!reading.folder->valid()) {
        reading.reason = "cannot make a private copy of " + path + " for the previews: " + reading.folder->error();
        return reading;
    }
    reading.previewCopy = reading.folder->path() + "/preview.ttf";
    reading.family = PrivateFamilyName();

    const SfntFace& face = reading.check.layout.faces[faceIndex];
    Bytes name;
    if (const SfntTable* table = face.find(SfntTag('n', 'a', 'm', 'e'))) {
        std::optional<Bytes> bytes = ReadTable(source, *table);
        if (!bytes) {
            reading.reason = "cannot read " + path;
            return reading;
        }
        name = std::move(*bytes);
    }
    const std::map<std::uint32_t, Bytes> renamed{
        {SfntTag('n', 'a', 'm', 'e'), RenamedNameTable(name, reading.family)}};

    const int out = ::open(reading.previewCopy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        reading.reason = SystemError("cannot make a private copy of " + path + " for the previews");
        return reading;
    }
    FileDevice file(out);
    // A signal stops the copy as closing the window does.
    WatchedDevice watched(file, done, cancel);
    const bool written = WriteStandaloneFace(source, reading.check.layout, faceIndex, watched, renamed, &why);
    if (!watched.stopped().empty()) {
        reading.cancelled = true;
        return reading;
    }
    if (!written || !file.close()) {
        reading.reason = "cannot make a private copy of " + path + " for the previews: "
            + (written ? file.error() : why);
        return reading;
    }

    // What was read must be one state of the file, the one the package will hold.
    struct stat after{};
    if (::fstat(fd, &after) != 0 || !(IdentityOf(after) == reading.check.identity))
        reading.reason = path + " changed while it was read; choose it again once it is complete";
    return reading;
}

std::vector<std::string> ListFaceNames(const std::string& path, std::uint16_t languageId, std::string* why)
{
    UniqueFd opened;
    std::string reason;
    const FontCheck check = OpenAndCheck(path, opened, reason);
    if (!reason.empty()) {
        if (why)
            *why = std::move(reason);
        return {};
    }
    // Names are read from the very file that was checked.
    const FileSource source(opened.get(), check.layout.fileSize);
    std::vector<std::string> names;
    for (std::size_t face = 0; face < check.layout.faces.size(); ++face)
        names.push_back(ReadFontFaceName(source, languageId, static_cast<long>(face)));
    if (why)
        why->clear();
    return names;
}

} // namespace quorvane
