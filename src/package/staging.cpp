/*
 * Builds the staging tree a package is assembled in and supplies the file operations that assembly
 * uses: removing a folder tree, writing bytes to a file, and copying a font whole or as one face
 * of a collection. StagingDirectory makes a subfolder of its PrivateFolder and then fonts and
 * preview inside it, and sets root_ only after all three exist. Both public copy functions lead
 * into CopyFont. CopyFont checks the opened source, writes through a FileDevice and unlinks the
 * partial target on any failure.
 */
#include "package/staging.h"

#include "font/sfnt.h"
#include "package/output_device.h"
#include "package/unique_fd.h"
#include "package/watched_device.h"
#include "package/zip_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace fs = std::filesystem;

StagingDirectory::StagingDirectory(PackageTarget target) : target_(target)
{
    // folder_ is built before this body runs, so its failure reason, which already names the
    // parent folder, is passed on as it is.
    if (!folder_.valid()) {
        error_ = folder_.error();
        return;
    }
    // Named like the folders of ours it stands for.
    std::string root = folder_.makeSubfolder("quorvane-package", &error_);
    // makeSubfolder has already written its reason into error_ through the pointer.
    if (root.empty())
        return;
    for (const char* sub : {"/fonts", "/preview"}) {
        // Each folder gets mode 0700, like its parent. On any failure root_ stays empty, so
        // valid() is false, and folders already made are removed along with folder_.
        if (::mkdir((root + sub).c_str(), 0700) != 0) {
            // The reason names the temporary folder, not the internal staging path.
            error_ = SystemError("cannot create a folder in the temporary folder " + folder_.parent());
            return;
        }
    }
    // Set last, so a non-empty root_ means the whole layout exists.
    root_ = std::move(root);
}

// Nothing to do by hand: destroying folder_ removes the tree together with its lock file.
StagingDirectory::~StagingDirectory() = default;

bool DeleteDirectoryTree(std::string_view path)
{
    // Only leading spaces are skipped; trailing ones stay part of the name.
    while (!path.empty() && path.front() == ' ')
        path.remove_prefix(1);
    if (path.empty())
        return false;
    std::error_code ec;
    const fs::path target(path);
    // Refuses anything that resolves to the root, such as /tmp/.., and any path without a relative
    // part, such as / itself.
    if (fs::weakly_canonical(target, ec) == target.root_path() || target.relative_path().empty())
        return false;
    // symlink_status does not follow a final link. A link to a folder is therefore refused rather
    // than emptied, and a missing path or a plain file gives false.
    if (!fs::is_directory(fs::symlink_status(target, ec)))
        return false;
    fs::remove_all(target, ec); // unlinks symbolic links, never their targets
    // True only when remove_all reported no error and nothing, not even a dangling link, is left
    // at the path.
    return !ec && !fs::exists(fs::symlink_status(target, ec));
}

bool WriteBytesToFile(const std::string& path, std::string_view bytes, std::string* why)
{
    auto fail = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return false;
    };
    // An empty path fails with the system text for a missing file, without calling open.
    if (path.empty())
        return fail(std::strerror(ENOENT));
    // The umask cuts 0666. An existing file is truncated in place, not replaced.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(std::strerror(errno));
    FileDevice file(fd);
    // Closing is checked too, since a write error can surface only when the data is flushed.
    if (!file.write(bytes.data(), bytes.size()) || !file.close())
        return fail(file.error());
    return true;
}

namespace {

// Copies the source to the target: the whole file, or with `face` given,
// that face as a font of its own.
bool CopyFont(const std::string& source, const std::string& target, std::string* why, const CopyOptions& options,
              std::optional<std::size_t> face)
{
    // Reasons use the shown names when given; the real paths are still the ones opened.
    const std::string& from = options.shownSource.empty() ? source : options.shownSource;
    const std::string& into = options.shownTarget.empty() ? target : options.shownTarget;
    auto fail = [&](std::string reason) {
        if (why)
            *why = std::move(reason);
        return false;
    };
    const std::string changed = "cannot copy " + from + ": it changed after it was chosen; choose it again";

    // O_NONBLOCK so that a FIFO named like a font cannot hang us at open.
    const UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!in.valid())
        return fail(SystemError("cannot open " + from));
    // Every check below runs fstat on the open descriptor. They therefore judge the very file that
    // is read, whatever the path names later.
    struct stat st{};
    if (::fstat(in.get(), &st) != 0)
        return fail(SystemError("cannot read the attributes of " + from));
    if (!S_ISREG(st.st_mode))
        return fail("cannot copy " + from + ": it is " + DescribeFileKind(st.st_mode) + ", not a file");
    if (options.expected && IdentityOf(st) != *options.expected)
        return fail(changed);
    // Sizes up to 0xFFFFFFFF bytes pass; anything larger is refused before the target is opened.
    if (static_cast<std::uint64_t>(st.st_size) > 0xFFFFFFFFu)
        return fail("cannot copy " + from + ": it is larger than 4 GiB, more than a package can hold");
    // Always false when no expected identity was given, so only callers that pass one get the
    // checks after the read.
    auto changedSince = [&] {
        struct stat now{};
        return options.expected && (::fstat(in.get(), &now) != 0 || IdentityOf(now) != *options.expected);
    };

    // A face of a collection is written out through the sfnt writer; a
    // single font needs nothing of it and is copied as it is.
    const FileSource font(in.get(), static_cast<std::uint64_t>(st.st_size));
    std::optional<SfntLayout> layout;
    if (face) {
        std::string cause;
        layout = ReadSfntLayout(font, &cause);
        // A file that fails to parse is reported as changed when its identity moved, since the
        // parse may have seen a file being replaced.
        if (!layout)
            return fail(changedSince() ? changed : "cannot copy " + from + ": it is no font: " + cause);
        if (*face >= layout->faces.size())
            return fail(NoSuchFaceReason(from, *face, layout->faces.size()));
        // For a single font, any valid face index falls back to the plain byte copy below.
        if (!layout->collection)
            layout.reset();
    }

    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0)
        return fail(SystemError("cannot copy " + from + " into " + into));
    FileDevice file(out);
    const std::string cannotWrite = "cannot copy " + from + " into " + into + ": ";
    // The reason is taken before the partial copy goes, while errno still holds.
    auto abandon = [&](std::string reason) {
        file.close();
        ::unlink(target.c_str());
        return fail(std::move(reason));
    };
    if (layout) {
        WatchedDevice watched(file, options.bytesDone, options.cancel);
        std::string cause;
        if (!WriteStandaloneFace(font, *layout, *face, watched, {}, &cause)) {
            // Reasons are chosen in this order: a stop request, then a failed write to the target,
            // then a changed source, and only then the font reader's own cause.
            if (!watched.stopped().empty())
                return abandon(watched.stopped());
            if (watched.targetFailed())
                return abandon(cannotWrite + file.error());
            if (changedSince())
                return abandon(changed);
            return abandon("cannot copy " + from + ": " + cause);
        }
    } else {
        // The copy moves 64 KiB at a time and checks for a stop request before each read, so a
        // cancel waits for at most one chunk.
        std::unique_ptr<char[]> buffer(new char[1 << 16]);
        for (;;) {
            if (const char* reason = StopReason(options.cancel))
                return abandon(reason);
            // A return of 0 is the end of the file; a short read just goes round again.
            const long n = ReadSome(in.get(), buffer.get(), 1 << 16);
            if (n < 0)
                return abandon(SystemError("cannot read " + from));
            if (n == 0)
                break;
            if (!file.write(buffer.get(), static_cast<std::size_t>(n)))
                return abandon(cannotWrite + file.error());
            if (options.bytesDone)
                options.bytesDone->fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        }
    }
    // This second identity check catches a source that was replaced or rewritten while it was
    // being read.
    if (changedSince())
        return abandon(changed);
    // Like a system file copy, the copy keeps the source's last-write time,
    // which the package's entry then carries: without it the copy fails.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    // times[0] is the access time and times[1] the modification time; both are set on the open
    // descriptor before it is closed.
    if (::futimens(file.descriptor(), times) != 0)
        return abandon(cannotWrite + std::strerror(errno));
    // A late write error reported by close still unlinks the target.
    if (!file.close()) {
        const std::string reason = cannotWrite + file.error();
        ::unlink(target.c_str());
        return fail(reason);
    }
    return true;
}

} // namespace

bool CopyFileBytes(const std::string& source, const std::string& target, std::string* why)
{
    // Empty options mean no progress count, no cancel flag, no identity check, and real paths in
    // reasons.
    return CopyFileBytes(source, target, why, CopyOptions{});
}

bool CopyFileBytes(const std::string& source, const std::string& target, std::string* why,
                   const CopyOptions& options)
{
    // With no face, the file is never parsed and is copied byte for byte.
    return CopyFont(source, target, why, options, std::nullopt);
}

bool CopyFontFace(const std::string& source, std::size_t face, const std::string& target, std::string* why,
                  const CopyOptions& options)
{
    return CopyFont(source, target, why, options, face);
}

} // namespace quorvane
