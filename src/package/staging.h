#pragma once
// The staging directory a package is assembled in, and the file operations
// the assembly relies on.

#include "package/file_identity.h"
#include "package/private_folder.h"
#include "package/target.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// A fresh private directory with the package's inner layout, inside a
// PrivateFolder of the temporary folder (whose lock file is never packed).
// It is ours alone, so nothing of anyone else's can be removed with it or
// packed into a package, and a run killed outright leaves it only until the
// next run sweeps it. Everything goes when the object does.
class StagingDirectory {
public:
    // Creates the root and its fonts and preview subdirectories, laid out
    // for the target; valid() tells whether that worked, error() why not.
    explicit StagingDirectory(PackageTarget target = PackageTarget::Classic);
    ~StagingDirectory();
    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;

    bool valid() const { return !root_.empty(); }
    const std::string& error() const { return error_; }
    // The temporary folder it is in, for reasons shown to people.
    const std::string& temporaryFolder() const { return folder_.parent(); }

    const std::string& root() const { return root_; }
    PackageTarget target() const { return target_; }
    std::string fontFile() const { return root_ + "/" + std::string(FactsOf(target_).fontEntry); }
    std::string descriptionFile() const { return root_ + "/description.xml"; }
    std::string largePictureFile() const { return root_ + "/preview/preview_fonts_0.jpg"; }
    std::string smallPictureFile() const { return root_ + "/preview/preview_fonts_small_0.jpg"; }

private:
    PackageTarget target_;
    PrivateFolder folder_;
    std::string root_;
    std::string error_;
};

// Removes the directory at path with everything in it, without following
// symbolic links out of it. Leading spaces of the path are skipped; an empty
// path and the file system root are refused. True when the directory itself
// is gone.
bool DeleteDirectoryTree(std::string_view path);

// Creates or truncates the file and writes exactly the bytes; an empty byte
// string gives an empty file, an empty path fails. True when written and
// closed; else why, when given, gets the system's word for what went wrong
// (such as "No space left on device"), without the path.
bool WriteBytesToFile(const std::string& path, std::string_view bytes, std::string* why = nullptr);

// Copies the regular file at source to target, replacing target and keeping
// the source's times. why, when given, gets the reason of a failure.
bool CopyFileBytes(const std::string& source, const std::string& target, std::string* why = nullptr);

struct CopyOptions {
    // Grows by every byte copied, for a progress display.
    std::atomic<std::uint64_t>* bytesDone = nullptr;
    // When it becomes true the copy stops and fails with "cancelled";
    // RequestInterrupt() stops it with "interrupted".
    const std::atomic<bool>* cancel = nullptr;
    // What reasons call the source and the target instead of their paths,
    // such as the font as the user gave it and "the temporary folder /tmp".
    std::string shownSource;
    std::string shownTarget;
    // When given, the source must be this very file, unchanged, both before
    // and after the copy; else the copy fails, saying the file changed.
    const FileIdentity* expected = nullptr;
};

// The same with options. A source larger than 4 GiB is refused before
// anything is copied; a copy that fails midway removes what it wrote.
bool CopyFileBytes(const std::string& source, const std::string& target, std::string* why,
                   const CopyOptions& options);

// Writes face `face` of the font at source to target as a font of its own,
// with the options and reasons of CopyFileBytes: a single font is copied byte
// for byte, a face of a collection through WriteStandaloneFace (bytesDone
// then counts the bytes written). The copy keeps the source's last-write
// time. A face the file does not have is refused, saying how many it has.
bool CopyFontFace(const std::string& source, std::size_t face, const std::string& target, std::string* why,
                  const CopyOptions& options);

} // namespace quorvane
