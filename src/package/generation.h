#pragma once
// Assembling a package: the steps from a chosen font to the archive, in
// their order, over a staging directory of our own.

#include "package/file_identity.h"
#include "package/preview_picture.h"
#include "package/staging.h"
#include "package/target.h"
#include "package/zip_writer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvane {

struct DescriptionFields {
    std::string fontName;
    std::string author;
    std::string version;
};

// One of the two preview pictures of a package.
struct PreviewPicture {
    enum class Box { Large, Small };
    Box Control; // which preview box the picture is taken from
    int Width;
    int Height;
};
inline constexpr PreviewPicture LargePreview{PreviewPicture::Box::Large, 425, 758};
inline constexpr PreviewPicture SmallPreview{PreviewPicture::Box::Small, 69, 25};

// Draws what a picture shows at exactly its Width x Height; nullopt when it cannot.
using PreviewRenderer = std::function<std::optional<RgbImage>(const PreviewPicture&)>;

// The settings both pictures are encoded with.
inline constexpr JpegSettings PreviewJpegSettings{100, true, 10};

// Makes both pictures in the staging directory, the large one completely
// before the small one: each rendered and encoded straight into its JPEG
// file. False (with why) on the first failure, which leaves no half picture.
bool WritePreviewPictures(const StagingDirectory& staging, const PreviewRenderer& render, std::string* why = nullptr);

// What a staging makes, and how it is watched and stopped.
struct StageOptions {
    // The phones the package is for: where the font goes, and in what form.
    PackageTarget target = PackageTarget::Classic;
    // The face of a collection a single-face target takes, counted from 0.
    std::size_t face = 0;
    // The font must still be this file, with this content, when copied.
    const FileIdentity* expected = nullptr;
    // Grows with the bytes of the font copied.
    std::atomic<std::uint64_t>* bytesDone = nullptr;
    // Stops the copy when it becomes true.
    const std::atomic<bool>* cancel = nullptr;
};

// Builds packages, one generation at a time. Each generation stages in a
// fresh directory; the previous one is removed when the next starts and when
// the generator goes.
class PackageGenerator {
public:
    struct Outcome {
        bool ok = false;
        std::string error;
    };

    // Rebuilds the staging directory for options.target: the font at
    // fontPath at the target's font entry (the file byte for byte, or for a
    // single-face target the chosen face of a collection as a font of its
    // own), the two pictures when render is given, and description.xml.
    // Stops at the first step that fails; reasons name the font as given,
    // never a staging path.
    Outcome stage(const std::string& fontPath, const DescriptionFields& fields, const PreviewRenderer& render,
                  const StageOptions& options = {});

    // Removes what the last stage() built.
    void discard();

    // Archives what stage() built into packagePath, as CompressToZip does.
    // Fails when nothing is staged or when packagePath names the font the
    // package was made from, which would otherwise be replaced.
    // bytesDone, when given, grows as the staged files are read.
    ZipResult archive(const std::string& packagePath, std::string* why = nullptr,
                std::atomic<std::uint64_t>* bytesDone = nullptr, const std::atomic<bool>* cancel = nullptr) const;

    // The bytes archive() will read.
    std::uint64_t stagedSize() const;

    // The directory of the last generation, or null.
    const StagingDirectory* staging() const { return staging_.get(); }

private:
    std::unique_ptr<StagingDirectory> staging_;
    std::string fontPath_;
    bool staged_ = false;
};

} // namespace quorvane
