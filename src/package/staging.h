#pragma once
// The staging directory a package is assembled in, and the file operations
// the assembly relies on.

#include "package/output_device.h"

#include <string>
#include <string_view>

namespace quorvane {

// A fresh private directory (in the system's temporary directory, named
// quorvane-XXXXXX) with the package's inner layout. It is ours alone, so
// nothing of anyone else's can be removed with it or packed into a package.
// The directory and everything in it go when the object does.
class StagingDirectory {
public:
    // Creates the root and its fonts and preview subdirectories; valid()
    // tells whether that worked, error() why not.
    StagingDirectory();
    ~StagingDirectory();
    StagingDirectory(const StagingDirectory&) = delete;
    StagingDirectory& operator=(const StagingDirectory&) = delete;

    bool valid() const { return !root_.empty(); }
    const std::string& error() const { return error_; }

    const std::string& root() const { return root_; }
    std::string fontsDirectory() const { return root_ + "/fonts"; }
    std::string previewDirectory() const { return root_ + "/preview"; }
    std::string fontFile() const { return root_ + "/fonts/Arial.ttf"; }
    std::string descriptionFile() const { return root_ + "/description.xml"; }
    std::string largeBitmapFile() const { return root_ + "/aa.bmp"; }
    std::string smallBitmapFile() const { return root_ + "/bb.bmp"; }
    std::string largePictureFile() const { return root_ + "/preview/preview_fonts_0.jpg"; }
    std::string smallPictureFile() const { return root_ + "/preview/preview_fonts_small_0.jpg"; }

private:
    std::string root_;
    std::string error_;
};

// Removes the directory at path with everything in it, without following
// symbolic links out of it. Leading spaces of the path are skipped; an empty
// path and the file system root are refused. True when the directory itself
// is gone.
bool DeleteDirectoryTree(std::string_view path);

// Creates or truncates the file and writes exactly the bytes; an empty byte
// string gives an empty file, an empty path fails. True when written and closed.
bool WriteBytesToFile(const std::string& path, std::string_view bytes);
bool WriteBytesToFile(const std::string& path, const Bytes& bytes);

// Copies the regular file at source to target, replacing target and keeping
// the source's times. why, when given, gets the reason of a failure.
bool CopyFileBytes(const std::string& source, const std::string& target, std::string* why = nullptr);

} // namespace quorvane
