#pragma once
// The program's only window: five numbered steps from choosing a font to
// generating the package. Controls carry the names of the layout; every
// handler is a public member so that scripts and tests can drive it.

#include "app/chosen_font.h"
#include "app/file_dialog.h"
#include "app/outcome.h"
#include "package/generation.h"
#include "quorvane/version.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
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

inline const QString kWindowTitle = QStringLiteral("Quorvane") + QString::fromUtf8(kVersion.data(), qsizetype(kVersion.size()));
inline constexpr int kClientWidth = 580;
inline constexpr int kClientHeight = 564;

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
    Outcome OnGeneratePackageClicked();
    void OnSizeItemSelected();
    void OnColorPicked();
    void OnBannerPressed();
    void OnCreditLabelPressed();
    void OnHomePageLabelPressed();

    // The large preview's selection takes the format.
    void ApplyCharFormat(const CharFormat& format);

    // What a preview picture shows, drawn at exactly its size.
    std::optional<RgbImage> RenderPreview(const PreviewPicture& picture);

    const PackageGenerator& generator() const { return generator_; }
    // The family the previews draw the chosen font with; empty before one is shown.
    const QString& previewFamily() const { return previewFamily_; }

    // Controls, named as in the layout.
    QWidget* 图片框2;
    QWidget* 图片框4;
    QLabel* 标签4;
    QLabel* 透明标签1;
    QWidget* 外形框2;
    QLabel* 透明标签6;
    QLineEdit* 编辑框1;
    QWidget* 外形框8;
    QPushButton* 超级按钮_选择字体;
    QLabel* 标签5;
    QLabel* 透明标签2;
    QWidget* 外形框3;
    QLabel* 标签1;
    QLineEdit* 编辑框_字体名称;
    QWidget* 外形框9;
    QLabel* 标签2;
    QLineEdit* 编辑框_作者;
    QWidget* 外形框10;
    QLabel* 标签3;
    QLineEdit* 编辑框_版本;
    QWidget* 外形框11;
    QLabel* 标签6;
    QLabel* 透明标签3;
    QWidget* 外形框4;
    SizeList* 组合框2;
    ColorPicker* 颜色选择器1;
    QLabel* 标签7;
    QLabel* 透明标签4;
    QWidget* 外形框5;
    QWidget* 外形框6;
    PreviewEdit* 超级编辑框2;
    QLabel* 标签8;
    QLabel* 透明标签5;
    QWidget* 外形框7;
    QPushButton* 超级按钮_生成字体包;
    QWidget* 图片框3;
    QLabel* 图形按钮1;
    QLabel* 透明标签7;
    QLabel* 图形按钮2;
    QLabel* 透明标签8;
    QWidget* 外形框1;
    QWidget* 图片框1;
    PreviewEdit* 超级编辑框1;

    FileDialog 通用对话框1;
    FileDialog 通用对话框2;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Shows the failure message with why under it.
    Outcome fail(const std::string& why);
    void ShowStartOfSmallPreview();

    ChosenFont& chosen_;
    Interaction& interaction_;
    PackageGenerator generator_;
    // The private copy the previews draw the chosen font from, registered with Qt.
    std::unique_ptr<PrivateFolder> previewFolder_;
    int previewFontId_ = -1;
    QString previewFamily_;
};

} // namespace quorvane
