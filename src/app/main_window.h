#pragma once
// The program's only window: five numbered steps from choosing a font to
// generating the package, with the large preview on the right. Controls are
// private and named by their role; tests and scripts find them by the same
// names as object names. The handlers are public so that the command line
// and tests can drive the window as a person would.

#include "app/chosen_font.h"
#include "app/file_dialog.h"
#include "app/outcome.h"
#include "package/generation.h"
#include "package/target.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace quorvane {

class ColorPicker;
class Interaction;
class PreviewEdit;
class PrivateFolder;
class SizeList;
struct CharFormat;

// The sample text the large preview starts with; lines end in CR LF.
inline const QString kSampleText = QStringLiteral(
    "MIUI\r\nJust for Android fans.\r\n为发骚而生。\r\n"
    "MIUI基于Android原生系统深度开发努力拥有智能手机中最好用的电话及短信使用体验针对中国用户使用习惯，"
    "原创特色的全套UI体系。\r\n\r\nABCDEFGHIJKLMNOPQRSTUVWXYZ\r\nabcdefghijklmnopqrstuvwxyz1234567890");

inline constexpr int kClientWidth = 580;
inline constexpr int kClientHeight = 564;

// "Quorvane" and the version, run together.
QString WindowTitle();

// Where a picture goes in a box: centred, and shrunk to fit keeping its
// proportions when it is larger than the box in either direction.
QRect FitPicture(const QSize& box, const QSize& picture);

// A file name made from a face name: characters no file name can hold become "_".
QString FileNameFromFaceName(const QString& faceName);

class MainWindow : public QWidget {
public:
    MainWindow(ChosenFont& chosen, Interaction& interaction, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Handlers. The two that read or write files say what came of it.
    Outcome OnSelectFontClicked();
    // Chooses the font at path as if it had been picked in the open dialog,
    // as a font given on the command line or dropped on the window is.
    Outcome chooseFontFile(const std::string& path);
    Outcome OnGeneratePackageClicked();
    void OnSizeItemSelected();
    void OnColorPicked();
    void OnCreditLabelPressed();
    void OnHomePageLabelPressed();

    // The large preview's selection takes the format.
    void ApplyCharFormat(const CharFormat& format);

    // What a preview picture shows, drawn at exactly its size.
    std::optional<RgbImage> RenderPreview(const PreviewPicture& picture);

    // What the command line does in the window, as a person would: type
    // into a box, or select the whole sample and pick a size or a colour.
    void typeSampleText(const QString& text);
    void typeFontName(const QString& text);
    void typeAuthor(const QString& text);
    void typeVersion(const QString& text);
    void pickSizeForWholeSample(int sizeListIndex);
    void pickColorForWholeSample(std::uint32_t color);
    // Which face of a collection the next chosen font is read from (the
    // window takes the first), and which phones the package is for.
    void useFace(std::size_t face);
    void chooseTarget(PackageTarget target);
    PackageTarget target() const;

    const PackageGenerator& generator() const { return generator_; }
    // The family the previews draw the chosen font with; empty before one is shown.
    const QString& previewFamily() const { return previewFamily_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The window, part by part from top to bottom, then the right side.
    void setUpWindow();
    void buildBanner();
    void buildFontStep();
    void buildInformationStep();
    void buildLargePreviewStep();
    void buildSmallPreviewStep();
    void buildGenerateStep();
    void buildCredits();
    void buildLargePreview();
    void setUpDialogs();
    void connectHandlers();

    // Everything choosing a font does once the open dialog has answered.
    Outcome takeChosenFont();
    // Shows the failure message with why under it.
    Outcome fail(const std::string& why);
    void showStartOfSmallPreview();

    ChosenFont& chosen_;
    Interaction& interaction_;
    PackageGenerator generator_;
    // The private copy the previews draw the chosen font from, registered with Qt.
    std::unique_ptr<PrivateFolder> previewFolder_;
    int previewFontId_ = -1;
    QString previewFamily_;
    std::size_t faceToRead_ = 0;

    // The controls the handlers read and write.
    QLineEdit* faceNameEdit_ = nullptr;
    QPushButton* chooseFontButton_ = nullptr;
    QLineEdit* fontNameEdit_ = nullptr;
    QLineEdit* authorEdit_ = nullptr;
    QLineEdit* versionEdit_ = nullptr;
    SizeList* sizeList_ = nullptr;
    ColorPicker* colorPicker_ = nullptr;
    PreviewEdit* smallPreview_ = nullptr;
    QPushButton* generateButton_ = nullptr;
    QComboBox* targetList_ = nullptr;
    QWidget* largePreviewBox_ = nullptr; // what the large picture is taken from
    PreviewEdit* largePreview_ = nullptr;

    FileDialog openFontDialog_;
    FileDialog savePackageDialog_;
};

} // namespace quorvane
