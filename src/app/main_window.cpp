/*
 * Builds the program's fixed-size window by hand, placing every label, edit box, orange rule and
 * button at set pixel positions, and carries out its two actions: choosing a font and generating a
 * package. Choosing a font, whether from the dialog, a drop or a given path, reads the file off
 * the window's thread through Interaction::runWithProgress. It then records the result in the
 * shared ChosenFont and registers a private copy with Qt's font database, so that both previews
 * draw this file's glyphs. Generating renders both preview boxes to pictures, checks the file
 * again against what was chosen, stages the package in generator_, then asks for a save path and
 * archives there. Each path after staging discards it. Every dialog and message goes through
 * Interaction, so a scripted run drives the same handlers.
 */
#include "app/main_window.h"

#include "app/colors.h"
#include "app/credits.h"
#include "app/interaction.h"
#include "app/pictures/pictures.h"
#include "font/char_format.h"
#include "font/color_picker.h"
#include "font/face_name.h"
#include "font/font_check.h"
#include "font/font_reading.h"
#include "font/preview_edit.h"
#include "font/size_list.h"
#include "font/styling.h"
#include "package/zip_writer.h"
#include "quorvane/version.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

namespace quorvane {
namespace {

// A line or frame of the layout: a one-pixel orange outline, filled white or not.
class ShapeBox final : public QWidget {
public:
    // An unfilled box is only an outline or rule drawn over other widgets, so it lets mouse
    // presses through to what lies beneath. A filled box, which frames a preview, takes them.
    ShapeBox(bool filled, QWidget* parent) : QWidget(parent), filled_(filled)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents, !filled);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Each edge is filled as a one-pixel band rather than stroked: at a
        // fractional scale (125%, 150%…) a stroked one-pixel outline can
        // round away or off the box, a filled band always covers at least
        // one device pixel in its place.
        QPainter painter(this);
        if (filled_)
            painter.fillRect(rect(), Qt::white);
        const QColor orange(kOrange);
        const int w = width(), h = height();
        // The white fill comes first and the bands after, so the fill never covers the outline.
        // The four bands overlap only at the corner pixels.
        painter.fillRect(0, 0, w, 1, orange);
        painter.fillRect(0, h - 1, w, 1, orange);
        painter.fillRect(0, 0, 1, h, orange);
        painter.fillRect(w - 1, 0, 1, h, orange);
    }

private:
    bool filled_;
};

// A plain coloured box, optionally showing a picture centred and shrunk to fit.
class PictureBox final : public QWidget {
public:
    // The palette's Window colour, together with auto-fill, paints the whole box before paintEvent
    // runs. Without a picture, that colour is all the box shows.
    PictureBox(const QColor& background, QWidget* parent) : QWidget(parent)
    {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, background);
        setPalette(palette);
    }
    void setPicture(const QImage& picture) { picture_ = picture; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (picture_.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture is scaled into FitPicture's rectangle, and the smooth transform softens its
        // shrinking.
        painter.drawImage(FitPicture(size(), picture_.size()), picture_);
    }

private:
    QImage picture_;
};

// A drop-down list too narrow for its longest names: the shown one is cut
// with an ellipsis rather than clipped mid-letter.
class ElidingComboBox final : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // The frame and arrow are drawn with the full text first. Only the label is then drawn again
    // with text cut to the edit field's width, so a name wider than that field ends in "…" instead
    // of being clipped.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect text = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, text.width());
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

// A label that reports a press of the left button.
class PressableLabel final : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> pressed;

protected:
    // The callback runs before QLabel's own handling, which still follows, so the press is not
    // swallowed.
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && pressed)
            pressed();
        QLabel::mousePressEvent(event);
    }
};

// The application's family is kept and only its size is set, so every child that inherits the
// window's font uses 9 points.
QFont GuiFont()
{
    QFont font = QGuiApplication::font();
    font.setPointSize(9);
    return font;
}

// If the first family is not installed, the second is tried. The pixel size keeps the digits the
// same height at any screen scale.
QFont StepNumberFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Arial Black"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(29);
    font.setWeight(QFont::Bold);
    return font;
}

// Both roles are set because labels draw with WindowText and edit boxes draw with Text.
void SetTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// Converts the image to three bytes per pixel and copies it row by row, because QImage pads each
// scan line to a multiple of four bytes. A 91-pixel-wide row holds 273 bytes of pixels but takes
// up 276 bytes in the image, so one bulk copy would let padding slip into the pixels.
RgbImage ToRgbImage(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    RgbImage result{rgb.width(), rgb.height(), {}};
    const auto rowBytes = static_cast<std::size_t>(rgb.width()) * 3;
    result.pixels.resize(rowBytes * static_cast<std::size_t>(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y)
        std::copy_n(rgb.constScanLine(y), rowBytes, result.pixels.begin() + static_cast<std::ptrdiff_t>(rowBytes * y));
    return result;
}

// The layout's sizes that recur.
constexpr int kStepNumberSize = 24;
constexpr int kHeadingHeight = 36;
constexpr int kFieldHeight = 24;
// The banner is wider than the window, and its picture sits 38 pixels left
// of the banner's own centre.
constexpr QRect kBanner{0, 0, 592, 48};
// The picture box has the banner's size and is a child of the banner. Moving it 38 pixels left
// clips its left 38 pixels away and leaves the banner's own orange showing along its right edge.
constexpr int kBannerPictureX = -38;
// The target list's label sits above it, beside the generate button.
constexpr int kTargetLabelHeight = 18;

// Nothing here uses a layout manager. Each widget keeps the geometry set here, and the object name
// lets it be found by name.
QWidget* Named(QWidget* widget, const char* name, const QRect& geometry)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

QLabel* StepNumber(QWidget* parent, int step, QPoint at)
{
    auto* label = new QLabel(QString::number(step), parent);
    label->setFont(StepNumberFont());
    SetTextColor(label, QColor(kOrange));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // qPrintable's buffer lives only until the end of this statement. That is long enough, because
    // Named copies it into the object name before returning. Step 3 gets the name "stepNumber3".
    Named(label, qPrintable(QStringLiteral("stepNumber%1").arg(step)), {at, QSize(kStepNumberSize, kStepNumberSize)});
    return label;
}

// Transparent labels: one line, left-aligned, centred vertically, no background.
PressableLabel* TransparentLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* label = new PressableLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setWordWrap(false);
    Named(label, name, geometry);
    return label;
}

// A step's heading with the orange rule under it.
void Heading(QWidget* parent, int step, const QString& text, QPoint at, int width, const QRect& rule)
{
    TransparentLabel(parent, qPrintable(QStringLiteral("heading%1").arg(step)), text,
                     {at, QSize(width, kHeadingHeight)});
    Named(new ShapeBox(false, parent), qPrintable(QStringLiteral("headingRule%1").arg(step)), rule);
}

QLabel* FieldLabel(QWidget* parent, const char* name, const QString& text, QPoint at, int width)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Named(label, name, {at, QSize(width, kFieldHeight)});
    return label;
}

// An edit box without a border; the orange line under it is its underline.
QLineEdit* EditBox(QWidget* parent, const char* name, const QString& text, QPoint at, int width,
                   const char* underlineName, const QRect& underline)
{
    // The frame is removed so the box is borderless. The underline is a separate, unfilled
    // ShapeBox that is a sibling of the box, not part of it.
    auto* edit = new QLineEdit(text, parent);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignHCenter);
    Named(edit, name, {at, QSize(width, kFieldHeight)});
    Named(new ShapeBox(false, parent), underlineName, underline);
    return edit;
}

QPushButton* FlatButton(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    // The style sheet gives an orange face with white text that turns grey under the mouse. The
    // arrow cursor overrides any pointing hand the style might set on a flat button.
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::ArrowCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; }"
                                         "QPushButton:hover { color: %2; }")
                              .arg(QColor(kOrange).name(), QColor(kHoverGrey).name()));
    Named(button, name, geometry);
    return button;
}

} // namespace

QString WindowTitle()
{
    // The version is appended straight after the name, with no separator.
    return QStringLiteral("Quorvane") + QString::fromUtf8(kVersion.data(), qsizetype(kVersion.size()));
}

// Shrinks a picture to fit the box, keeping its aspect ratio, but never enlarges it, then centres
// it. For example, a 200×50 picture in a 100×50 box scales to 100×25 at (0, 12). A 40×20 picture
// stays 40×20 at (30, 15).
QRect FitPicture(const QSize& box, const QSize& picture)
{
    QSize size = picture;
    if (picture.width() > box.width() || picture.height() > box.height())
        size = picture.scaled(box, Qt::KeepAspectRatio);
    return QRect(QPoint((box.width() - size.width()) / 2, (box.height() - size.height()) / 2), size);
}

QString FileNameFromFaceName(const QString& faceName)
{
    QString name = faceName;
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    return name;
}

// The order matters. Widgets made later are drawn over earlier siblings. The handlers are
// connected only once every widget they use exists. OnMainWindowCreated needs the size list, which
// buildLargePreviewStep makes.
MainWindow::MainWindow(ChosenFont& chosen, Interaction& interaction, QWidget* parent)
    : QWidget(parent), chosen_(chosen), interaction_(interaction)
{
    setUpWindow();
    buildBanner();
    buildFontStep();
    buildInformationStep();
    buildLargePreviewStep();
    buildSmallPreviewStep();
    buildGenerateStep();
    buildCredits();
    buildLargePreview();
    setUpDialogs();
    connectHandlers();
    OnMainWindowCreated(*sizeList_);

    // Centred on the screen when first shown.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void MainWindow::setUpWindow()
{
    setAcceptDrops(true);
    setWindowTitle(WindowTitle());
    setWindowIcon(WindowIcon());
    // CustomizeWindowHint with only the title, system menu and close hints leaves out the minimise
    // and maximise buttons, which suits the fixed size set next.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    white.setColor(QPalette::Text, Qt::black);
    setPalette(white);
    setFont(GuiFont());
}

void MainWindow::buildBanner()
{
    auto* banner = new PictureBox(QColor(kBannerOrange), this);
    Named(banner, "banner", kBanner);
    auto* picture = new PictureBox(QColor(kBannerOrange), banner);
    picture->setPicture(BannerPicture());
    // The picture lets the mouse through to the banner beneath it.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    Named(picture, "bannerPicture", kBanner.translated(kBannerPictureX, 0));
}

void MainWindow::buildFontStep()
{
    StepNumber(this, 1, {16, 72});
    Heading(this, 1, QStringLiteral("选择一个喜欢的字体"), {37, 68}, 144, {26, 94, 240, 2});
    // An empty transparent label of the layout, behind the face name.
    TransparentLabel(this, "faceNameBackdrop", QString(), {8, 96, 184, 40});
    // This box shows the chosen face's name. takeChosenFont fills it, and nothing here reads it
    // back.
    faceNameEdit_ = EditBox(this, "faceNameEdit", QString(), {24, 111}, 160, "faceNameUnderline", {25, 134, 159, 1});
    chooseFontButton_ = FlatButton(this, "chooseFontButton", QStringLiteral("选择字体"), {192, 111, 72, 24});
}

void MainWindow::buildInformationStep()
{
    StepNumber(this, 2, {16, 144});
    Heading(this, 2, QStringLiteral("设置字体包信息及版权"), {41, 140}, 144, {25, 166, 240, 2});
    FieldLabel(this, "fontNameLabel", QStringLiteral("字体名称"), {24, 183}, 56);
    // These starting texts are what the package description gets unless someone edits them.
    // OnGeneratePackageClicked reads the three boxes at the click.
    fontNameEdit_ = EditBox(this, "fontNameEdit", QStringLiteral("未知字体"), {80, 183}, 184, "fontNameUnderline",
                            {83, 207, 179, 1});
    FieldLabel(this, "authorLabel", QStringLiteral("作    者"), {24, 215}, 48);
    authorEdit_ = EditBox(this, "authorEdit", QStringLiteral("VELDMARK"), {80, 216}, 184, "authorUnderline",
                          {84, 239, 179, 1});
    FieldLabel(this, "versionLabel", QStringLiteral("版    本"), {24, 248}, 48);
    versionEdit_ = EditBox(this, "versionEdit", QStringLiteral("1.0"), {78, 247}, 186, "versionUnderline",
                           {81, 270, 179, 1});
}

void MainWindow::buildLargePreviewStep()
{
    StepNumber(this, 3, {14, 285});
    Heading(this, 3, QStringLiteral("修改右边的内容生成预览大图"), {39, 281}, 169, {22, 307, 242, 2});
    sizeList_ = new SizeList(this);
    Named(sizeList_, "sizeList", {24, 323, 120, 20});
    // The colour dialog is asked for through the Interaction seam, so a scripted run answers it
    // from its queue like any other dialog.
    colorPicker_ = new ColorPicker([this](const QColor& initial) { return interaction_.chooseColor(initial); }, this);
    Named(colorPicker_, "colorPicker", {161, 323, 111, 20});
}

void MainWindow::buildSmallPreviewStep()
{
    StepNumber(this, 4, {12, 356});
    Heading(this, 4, QStringLiteral("修改下面的字体名称生成预览小图"), {37, 352}, 203, {22, 378, 242, 2});
    QWidget* frame = Named(new ShapeBox(true, this), "smallPreviewFrame", {91, 392, 91, 29});
    // The edit sits at (1, 2) in the 91×29 frame, inside the frame's one-pixel outline. The frame,
    // not the edit, is the smaller preview's visible border.
    smallPreview_ = new PreviewEdit(PreviewEdit::Lines::Single, frame);
    Named(smallPreview_, "smallPreview", {1, 2, 88, 25});
}

void MainWindow::buildGenerateStep()
{
    StepNumber(this, 5, {13, 437});
    Heading(this, 5, QStringLiteral("生成字体MTZ包"), {38, 433}, 169, {22, 459, 242, 2});
    generateButton_ = FlatButton(this, "generateButton", QStringLiteral("生成字体包"), {96, 472, 80, 32});

    // Which phones the package is for, beside the button; classic at every start.
    FieldLabel(this, "targetLabel", QStringLiteral("适用系统"), {182, 466}, 90)->setFixedHeight(kTargetLabelHeight);
    targetList_ = new ElidingComboBox(this);
    Named(targetList_, "targetList", {180, 485, 92, 20});
    const std::pair<const char*, PackageTarget> targets[] = {
        {"经典 MIUI (V5–V7)", PackageTarget::Classic},
        {"MIUI 8–14", PackageTarget::Miui},
        {"小米澎湃OS", PackageTarget::HyperOs},
    };
    // Each item carries its PackageTarget as an int. target() and chooseTarget go by this data,
    // not by the item's position.
    for (const auto& [text, target] : targets)
        targetList_->addItem(QString::fromUtf8(text), static_cast<int>(target));
    // The names are longer than the box is wide: the open list and the tip
    // show them whole.
    targetList_->view()->setMinimumWidth(targetList_->view()->sizeHintForColumn(0) + 8);
    connect(targetList_, &QComboBox::currentTextChanged, targetList_, &QWidget::setToolTip);
    targetList_->setCurrentIndex(0);
    // Setting the tip by hand is needed. The first addItem already made index 0 current before the
    // connection existed, so setCurrentIndex(0) changes nothing and emits no signal to set it.
    targetList_->setToolTip(targetList_->currentText());
}

void MainWindow::buildCredits()
{
    auto* panel = new PictureBox(QColor(kOrange), this);
    Named(panel, "creditPanel", {10, 511, 259, 52});
    // Each credit line: a small picture and a white link beside it.
    auto creditLine = [&](const char* pictureName, const QImage& picture, const QRect& pictureBox,
                          const char* linkName, const QString& text, const QRect& textBox, Qt::CursorShape cursor,
                          void (MainWindow::*handler)()) {
        auto* icon = new QLabel(panel);
        icon->setPixmap(MaskedPicture(picture));
        icon->setAlignment(Qt::AlignCenter);
        Named(icon, pictureName, pictureBox);
        PressableLabel* link = TransparentLabel(panel, linkName, text, textBox);
        link->setCursor(cursor);
        // The member-function pointer is called on this window when the link is pressed with the
        // left button.
        link->pressed = [this, handler] { (this->*handler)(); };
        SetTextColor(link, Qt::white);
    };
    // The first line opens the forum profile page and the second the home page, both through
    // Interaction::openUrl.
    creditLine("creditPicture", CreditPicture(), {14, 4, 24, 19}, "creditLink", kCreditLine, {46, 8, 128, 16},
               Qt::WhatsThisCursor, &MainWindow::OnCreditLabelPressed);
    creditLine("homePagePicture", HomePagePicture(), {14, 26, 24, 16}, "homePageLink", kHomePageText,
               {49, 26, 192, 16}, Qt::PointingHandCursor, &MainWindow::OnHomePageLabelPressed);
}

void MainWindow::buildLargePreview()
{
    QWidget* frame = Named(new ShapeBox(true, this), "largePreviewFrame", {279, 52, 288, 512});
    // This white box, with the edit inside it, is the widget RenderPreview draws for the large
    // picture. Its margins around the edit therefore appear in the picture.
    largePreviewBox_ = Named(new PictureBox(Qt::white, frame), "largePreviewBox", {4, 5, 283, 500});
    largePreview_ = new PreviewEdit(PreviewEdit::Lines::Multiple, largePreviewBox_);
    Named(largePreview_, "largePreview", {14, 17, 258, 463});
    // Any CRLF line ends in the sample text become LF before it is shown.
    largePreview_->setPlainText(QString(kSampleText).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    largePreview_->setSelectionLength(0);
}

void MainWindow::setUpDialogs()
{
    openFontDialog_.kind = FileDialog::Kind::Open;
    // FilterList makes two entries from this, "*.ttf" and "*.ttc". A drop also accepts .otf and
    // .otc, which this dialog does not list.
    openFontDialog_.filter = QStringLiteral("*.ttf|*.ttf|*.ttc|*.ttc");
    openFontDialog_.defaultExtension = QStringLiteral("ttf");
    savePackageDialog_.kind = FileDialog::Kind::Save;
    // This gives one entry whose pattern is empty. The Qt dialog then uses the display text
    // "*.mtz" as the pattern.
    savePackageDialog_.filter = QStringLiteral("*.mtz");
    savePackageDialog_.defaultExtension = QStringLiteral("mtz");
}

void MainWindow::connectHandlers()
{
    // With this window as the context object, the connections end when the window is destroyed.
    connect(chooseFontButton_, &QPushButton::clicked, this, [this] { OnSelectFontClicked(); });
    connect(generateButton_, &QPushButton::clicked, this, [this] { OnGeneratePackageClicked(); });
    // Only an item picked from the list applies a size, never a typed one.
    connect(sizeList_, &SizeList::itemPicked, this, [this] { OnSizeItemSelected(); });
    connect(colorPicker_, &ColorPicker::colorPicked, this, [this] { OnColorPicked(); });
}

MainWindow::~MainWindow()
{
    // The last registered preview copy stays in Qt's font database until the window goes, and is
    // removed here.
    if (previewFontId_ >= 0)
        QFontDatabase::removeApplicationFont(previewFontId_);
}

// A font file dropped on the window is chosen as from the open dialog.
namespace {
std::optional<std::string> DroppedFont(const QMimeData* data)
{
    // Only a drag of exactly one local file is taken. Several files or a remote URL return
    // nullopt, so the drag is not accepted.
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile())
        return std::nullopt;
    const QString file = data->urls().front().toLocalFile();
    static const QStringList suffixes{QStringLiteral("ttf"), QStringLiteral("ttc"), QStringLiteral("otf"),
                                      QStringLiteral("otc")};
    // The suffix is compared without regard to case, so "a.TTF" passes and "a.ttf.zip" does not.
    if (!suffixes.contains(QFileInfo(file).suffix(), Qt::CaseInsensitive))
        return std::nullopt;
    return PathFromText(file);
}
} // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (DroppedFont(event->mimeData()))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const std::optional<std::string> font = DroppedFont(event->mimeData());
    if (!font)
        return;
    event->acceptProposedAction();
    // Not inside the drop itself: the drag's source waits until it ends,
    // and choosing may show a message.
    QTimer::singleShot(0, this, [this, path = *font] { chooseFontFile(path); });
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the window. Every other key gets the default handling.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::ApplyCharFormat(const CharFormat& format)
{
    SetSelectionFormat(*largePreview_, format);
}

void MainWindow::OnSizeItemSelected()
{
    // The call is qualified with the namespace so it reaches the free function of the same name
    // rather than this member, which would call itself.
    quorvane::OnSizeItemSelected(*largePreview_, *sizeList_);
}

void MainWindow::OnColorPicked()
{
    quorvane::OnColorPicked(*largePreview_, *colorPicker_);
}

void MainWindow::OnCreditLabelPressed()
{
    interaction_.openUrl(QUrl(kForumProfileUrl));
}

void MainWindow::OnHomePageLabelPressed()
{
    interaction_.openUrl(QUrl(kHomePageUrl));
}

void MainWindow::typeSampleText(const QString& text)
{
    // The text goes through BreakLongLines before it is shown, and the selection length is then
    // set back to 0.
    largePreview_->setPlainText(BreakLongLines(text));
    largePreview_->setSelectionLength(0);
}

void MainWindow::typeFontName(const QString& text)
{
    fontNameEdit_->setText(text);
}

void MainWindow::typeAuthor(const QString& text)
{
    authorEdit_->setText(text);
}

void MainWindow::typeVersion(const QString& text)
{
    versionEdit_->setText(text);
}

void MainWindow::pickSizeForWholeSample(int sizeListIndex)
{
    // The selection length is -1 only while the handler runs, so it acts on the whole sample as
    // the method's name says. The box is then left with a length of 0.
    largePreview_->setSelectionLength(-1);
    sizeList_->setCurrentIndex(sizeListIndex);
    OnSizeItemSelected();
    largePreview_->setSelectionLength(0);
}

void MainWindow::useFace(std::size_t face)
{
    // Only the index is stored. It takes effect at the next font reading, which also records it in
    // chosen_.Face.
    faceToRead_ = face;
}

void MainWindow::chooseTarget(PackageTarget target)
{
    // The target is looked up by the item data set in buildGenerateStep.
    targetList_->setCurrentIndex(targetList_->findData(static_cast<int>(target)));
}

PackageTarget MainWindow::target() const
{
    return static_cast<PackageTarget>(targetList_->currentData().toInt());
}

void MainWindow::pickColorForWholeSample(std::uint32_t color)
{
    largePreview_->setSelectionLength(-1);
    colorPicker_->setCurrentColor(color);
    OnColorPicked();
    largePreview_->setSelectionLength(0);
}

Outcome MainWindow::OnSelectFontClicked()
{
    // A cancelled dialog returns before anything is read, so the font chosen before stays chosen.
    // The dialog settings keep the last confirmed path for next time.
    if (!ShowFileDialog(interaction_, openFontDialog_))
        return {Outcome::Kind::Cancelled, {}};
    return takeChosenFont();
}

Outcome MainWindow::chooseFontFile(const std::string& path)
{
    // As the open dialog would have answered: the full path, which the next
    // dialog then opens with.
    std::error_code ec;
    // std::filesystem::absolute does not check that the file exists. With the working folder
    // /home/x, "a.ttf" becomes "/home/x/a.ttf". If it fails, the path is used as given.
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    openFontDialog_.fileName = ec ? path : full.string();
    return takeChosenFont();
}

Outcome MainWindow::takeChosenFont()
{
    // Only FontName and PointSize are filled in below. Everything else in the format keeps its
    // default.
    CharFormat a;
    largePreview_->setSelectionLength(-1);
    const std::string path = openFontDialog_.fileName;

    // The check, the face name and the previews' private copy, off the
    // window's thread: a big font takes a moment to copy.
    FontReading reading;
    WorkProgress progress;
    // The lambda captures by reference. That holds because runWithProgress returns only after the
    // work has ended. reading and progress are written on the worker and read here only after
    // that.
    interaction_.runWithProgress(kReadingLabel, progress, [&](WorkProgress& work) {
        struct stat st{};
        // If stat fails, total stays 0 and the progress display stays at 0.
        if (::stat(path.c_str(), &st) == 0)
            work.total = std::uint64_t(st.st_size);
        reading = ReadChosenFontFile(path, UserLanguageId(), faceToRead_, &work.done, &work.cancel);
    });
    // On cancellation, chosen_ and the boxes are left as they were.
    if (reading.cancelled || StopReason(&progress.cancel))
        return {Outcome::Kind::Cancelled, {}};

    // chosen_ is updated even when the reading was refused. FontPath is then set and Refusal holds
    // the reason, so a later generate reports that reason instead of a missing font.
    chosen_.FaceName = QString::fromStdString(reading.faceName);
    chosen_.FontPath = path;
    chosen_.Face = faceToRead_;
    chosen_.Identity = reading.check.identity;
    chosen_.Refusal = reading.reason;
    faceNameEdit_->setText(chosen_.FaceName);
    fontNameEdit_->setText(chosen_.FaceName);
    smallPreview_->setPlainText(chosen_.FaceName);

    int id = -1;
    if (reading.ok()) {
        // The private copy's path is file system bytes, which decodeName turns into text for Qt.
        id = QFontDatabase::addApplicationFont(QFile::decodeName(QByteArray::fromStdString(reading.previewCopy)));
        // Qt taking the file is not enough. The family read from the file must be among the
        // families Qt registered for it, or the previews would fall back to another font. On a
        // mismatch the registration is undone and the refusal is recorded.
        if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(QString::fromStdString(reading.family))) {
            if (id >= 0)
                QFontDatabase::removeApplicationFont(id);
            id = -1;
            chosen_.Refusal = "the previews cannot show " + path + ": the font engine does not take it";
        }
    }
    if (id < 0) {
        // The refusal goes under the message as detail, and the same text becomes the failure
        // outcome.
        ShowMessage(interaction_, kRegistrationFailedMessage, MessageStyle::Plain, std::nullopt,
                    QString::fromStdString(chosen_.Refusal));
        showStartOfSmallPreview();
        return Outcome::Failure(chosen_.Refusal);
    }

    // The previews draw with the private copy's own family, which no
    // installed font shares: what they show is this file's glyphs.
    a.FontName = QString::fromStdString(reading.family);
    // Only the family changes. The point size stays what the large preview's selection already
    // had.
    a.PointSize = GetSelectionFormat(*largePreview_).PointSize;
    ApplyCharFormat(a);
    SetDefaultFormat(*smallPreview_, a);
    largePreview_->setSelectionLength(0);
    showStartOfSmallPreview();

    // The previous copy is no longer drawn from.
    if (previewFontId_ >= 0)
        QFontDatabase::removeApplicationFont(previewFontId_);
    previewFontId_ = id;
    previewFamily_ = a.FontName;
    // The reading's folder, where the private copy lives, is held for as long as the previews draw
    // from it.
    previewFolder_ = std::move(reading.folder);
    return {};
}

void MainWindow::showStartOfSmallPreview()
{
    // The face name reads from its start, in the box and in its picture.
    smallPreview_->setSelectionLength(0);
    smallPreview_->horizontalScrollBar()->setValue(smallPreview_->horizontalScrollBar()->minimum());
}

std::optional<RgbImage> MainWindow::RenderPreview(const PreviewPicture& picture)
{
    QWidget* control = picture.Control == PreviewPicture::Box::Large ? largePreviewBox_ : static_cast<QWidget*>(smallPreview_);
    // The picture has the size PreviewPicture asks for, and the painter scales the widget to fill
    // it. A 566×1000 picture of the 283×500 large box would be drawn at twice the size.
    QImage image(picture.Width, picture.Height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(double(picture.Width) / control->width(), double(picture.Height) / control->height());
        // Drawing children as well as the background makes the edit inside the large box appear in
        // the picture.
        control->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    // This always returns a picture, whatever the widget draws.
    return ToRgbImage(image);
}

Outcome MainWindow::fail(const std::string& why)
{
    // The reason goes under the failure message as detail and is also returned in the outcome.
    ShowMessage(interaction_, kPackageFailedMessage, MessageStyle::Information, std::nullopt, QString::fromStdString(why));
    return Outcome::Failure(why);
}

Outcome MainWindow::OnGeneratePackageClicked()
{
    // FontPath stays empty only until some font has been read, since a refused font still sets it.
    if (chosen_.FontPath.empty()) {
        ShowMessage(interaction_, kForgotFontMessage, MessageStyle::Information);
        return {Outcome::Kind::NoFont, {}};
    }
    // The pictures show the boxes as they are at the click.
    const std::optional<RgbImage> large = RenderPreview(LargePreview);
    const std::optional<RgbImage> small = RenderPreview(SmallPreview);
    auto rendered = [&](const PreviewPicture& picture) {
        return picture.Control == PreviewPicture::Box::Large ? large : small;
    };
    const DescriptionFields fields{fontNameEdit_->text().toStdString(), authorEdit_->text().toStdString(),
                                   versionEdit_->text().toStdString()};
    const std::string font = chosen_.FontPath;
    const PackageTarget target = this->target();

    // Only the very file that was chosen, and checked, and shown, is packaged.
    PackageGenerator::Outcome staged;
    WorkProgress staging;
    interaction_.runWithProgress(kGeneratingLabel, staging, [&](WorkProgress& work) {
        // The file is checked again at the click. A file that has gone reports the check's own
        // reason. A file that differs from the checked identity is refused, and so is a font that
        // was refused when read. In each case nothing is staged.
        const FontCheck check = CheckFontFile(font);
        if (!check.ok()) {
            staged = {false, check.reason};
            return;
        }
        if (!chosen_.Identity || !(*chosen_.Identity == check.identity)) {
            staged = {false, font + " changed after it was chosen; choose it again"};
            return;
        }
        if (!chosen_.Refusal.empty()) {
            staged = {false, chosen_.Refusal};
            return;
        }
        // Progress is counted in bytes of the font, which is the size recorded in the identity.
        work.total = check.identity.size;
        StageOptions options;
        options.expected = &check.identity;
        options.bytesDone = &work.done;
        options.cancel = &work.cancel;
        options.target = target;
        options.face = chosen_.Face;
        staged = generator_.stage(font, fields, rendered, options);
    });
    // A cancelled staging is discarded and returns Cancelled with no message.
    if (StopReason(&staging.cancel)) {
        generator_.discard();
        return {Outcome::Kind::Cancelled, {}};
    }
    if (!staged.ok) {
        generator_.discard();
        return fail(staged.error);
    }

    // The proposed name is the face name with forbidden characters replaced. For example,
    // "Foo:Bar" becomes "Foo_Bar". The dialog's default suffix then adds ".mtz".
    savePackageDialog_.fileName = PathFromText(FileNameFromFaceName(chosen_.FaceName));
    if (!ShowFileDialog(interaction_, savePackageDialog_)) {
        generator_.discard();
        return {Outcome::Kind::Cancelled, {}};
    }
    // A big font takes a while: the archive is written off the window's thread.
    const std::string package = savePackageDialog_.fileName;
    std::string why;
    ZipResult result = ZipResult::Failed;
    WorkProgress archiving;
    interaction_.runWithProgress(kGeneratingLabel, archiving, [&](WorkProgress& work) {
        work.total = generator_.stagedSize();
        result = generator_.archive(package, &why, &work.done, &work.cancel);
    });
    // The staging is discarded whether or not writing succeeded.
    generator_.discard();
    if (result == ZipResult::Written) {
        ShowMessage(interaction_, kPackageWrittenMessage, MessageStyle::Information);
        return {};
    }
    // A failure that follows a cancellation returns Cancelled with no message. Any other failure
    // shows why.
    if (StopReason(&archiving.cancel))
        return {Outcome::Kind::Cancelled, {}};
    return fail(why);
}

} // namespace quorvane
