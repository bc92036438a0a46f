/*
 * Drives one package generation. stage() removes the previous staging directory, builds a new one,
 * copies the font (one face or the whole file), renders the two previews when a renderer is given
 * and writes description.xml; archive() then zips that directory. staged_ turns true only after
 * every step of stage() succeeds, and discard() and each new stage() clear it, so archive() and
 * stagedSize() only see a complete staging.
 */
#include "package/generation.h"

#include "package/description.h"

#include <sys/stat.h>

namespace quorvane {
namespace {

// Stores the reason only when the caller asked for one, and always returns false, so a failure
// path can be a single return statement.
bool Fail(std::string* why, std::string reason)
{
    if (why)
        *why = std::move(reason);
    return false;
}

// Two paths are the same file when both stat and share device and inode, so hard links and
// different spellings of one path match. When either stat fails, they count as different.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat sa{}, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev
        && sa.st_ino == sb.st_ino;
}

} // namespace

bool WritePreviewPictures(const StagingDirectory& staging, const PreviewRenderer& render, std::string* why)
{
    const std::string cannot = "cannot write the preview pictures in the temporary folder " + staging.temporaryFolder();
    const std::pair<const PreviewPicture&, std::string> steps[] = {
        {LargePreview, staging.largePictureFile()},
        {SmallPreview, staging.smallPictureFile()},
    };
    for (const auto& [picture, file] : steps) {
        const std::optional<RgbImage> image = render(picture);
        if (!image || image->width != picture.Width || image->height != picture.Height)
            return Fail(why, "cannot draw the preview pictures");
        std::string cause;
        if (!WriteJpegFile(*image, PreviewJpegSettings, file, &cause))
            return Fail(why, cannot + ": " + cause);
    }
    return true;
}

PackageGenerator::Outcome PackageGenerator::stage(const std::string& fontPath, const DescriptionFields& fields,
                                                  const PreviewRenderer& render, const StageOptions& options)
{
    // staged_ drops before anything else, so a failure below leaves nothing archivable. The old
    // directory is reset before the new one is made, so the two never exist together.
    staged_ = false;
    staging_.reset(); // the previous generation goes first
    fontPath_ = fontPath;
    staging_ = std::make_unique<StagingDirectory>(options.target);
    if (!staging_->valid())
        return {false, staging_->error()};

    std::string why;
    CopyOptions copy;
    copy.bytesDone = options.bytesDone;
    copy.cancel = options.cancel;
    copy.expected = options.expected;
    copy.shownSource = fontPath;
    copy.shownTarget = "the temporary folder " + staging_->temporaryFolder();
    const TargetFacts target = FactsOf(options.target);
    const bool copied = target.singleFace ? CopyFontFace(fontPath, options.face, staging_->fontFile(), &why, copy)
                                          : CopyFileBytes(fontPath, staging_->fontFile(), &why, copy);
    if (!copied)
        return {false, why};
    if (render && !WritePreviewPictures(*staging_, render, &why))
        return {false, why};
    if (!WriteThemeDescription(staging_->descriptionFile(), fields.fontName, fields.author, fields.version, &why,
                               target.uiVersion))
        return {false, "cannot write the package's description in the temporary folder " + staging_->temporaryFolder()
                           + ": " + why};
    staged_ = true;
    return {true, {}};
}

void PackageGenerator::discard()
{
    staged_ = false;
    staging_.reset();
}

std::uint64_t PackageGenerator::stagedSize() const
{
    return staged_ && staging_ ? SourceSize(staging_->root()) : 0;
}

ZipResult PackageGenerator::archive(const std::string& packagePath, std::string* why,
                                   std::atomic<std::uint64_t>* bytesDone, const std::atomic<bool>* cancel) const
{
    if (!staged_ || !staging_) {
        Fail(why, "no package has been staged");
        return ZipResult::Failed;
    }
    // Checked before CompressToZip so that writing the package cannot overwrite its own source
    // font. A package path that does not exist yet fails the stat and passes.
    if (SameFile(packagePath, fontPath_)) {
        Fail(why, packagePath + " is the font the package is made from");
        return ZipResult::Failed;
    }
    ZipOptions options;
    options.bytesDone = bytesDone;
    options.cancel = cancel;
    return CompressToZip(staging_->root(), packagePath, why, options);
}

} // namespace quorvane
