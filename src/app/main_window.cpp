#include "app/main_window.h"

#include "app/credits.h"
#include "app/interaction.h"
#include "app/pictures/pictures.h"
#include "font/char_format.h"
#include "font/color_picker.h"
#include "font/face_name.h"
#include "font/font_check.h"
#include "font/font_reading.h"
#include "font/size_list.h"
#include "font/preview_edit.h"
#include "font/styling.h"
#include "package/zip_writer.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include <sys/stat.h>

#include <functional>
#include <tuple>

namespace quorvane {
namespace {

const QColor kOrange(255, 128, 0);
const QColor kBannerOrange(255, 103, 30);
const QColor kHoverGrey(236, 236, 236);

// A line or frame of the layout: a one-pixel orange outline, filled white or not.
class ShapeBox final : public QWidget {
public:
    ShapeBox(bool filled, QWidget* parent) : QWidget(parent), filled_(filled)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents, !filled);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (filled_)
            painter.fillRect(rect(), Qt::white);
        painter.setPen(kOrange);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    bool filled_;
};

// A plain coloured box, optionally showing a picture centred and shrunk to fit,
// optionally reacting to a press of the left button.
class PictureBox final : public QWidget {
public:
    PictureBox(const QColor& background, QWidget* parent) : QWidget(parent)
    {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, background);
        setPalette(palette);
    }
    void setPicture(const QImage& picture) { picture_ = picture; }
    std::function<void()> pressed;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (picture_.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(FitPicture(size(), picture_.size()), picture_);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && pressed)
            pressed();
        QWidget::mousePressEvent(event);
    }

private:
    QImage picture_;
};

// A label that reports a press of the left button.
class PressableLabel final : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> pressed;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && pressed)
            pressed();
        QLabel::mousePressEvent(event);
    }
};

QFont GuiFont()
{
    QFont font = QGuiApplication::font();
    font.setPointSize(9);
    return font;
}

QFont StepNumberFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Arial Black"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(29);
    font.setWeight(QFont::Bold);
    return font;
}

void SetTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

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

} // namespace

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

MainWindow::MainWindow(ChosenFont& chosen, Interaction& interaction, QWidget* parent)
    : QWidget(parent), chosen_(chosen), interaction_(interaction)
{
    setWindowTitle(kWindowTitle);
    setWindowIcon(WindowIcon());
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

    auto place = [](QWidget* w, int x, int y, int width, int height) {
        w->setGeometry(x, y, width, height);
        return w;
    };
    auto stepNumber = [&](const char* text, int x, int y) {
        auto* label = new QLabel(QString::fromUtf8(text), this);
        label->setFont(StepNumberFont());
        SetTextColor(label, kOrange);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        place(label, x, y, 24, 24);
        return label;
    };
    // Transparent labels: one line, left-aligned, centred vertically.
    auto transparentLabel = [&](const QString& text, QRect box, QWidget* parentWidget) {
        auto* label = new PressableLabel(text, parentWidget);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setWordWrap(false);
        label->setGeometry(box);
        return label;
    };
    auto heading = [&](const QString& text, int x, int y, int width) {
        return transparentLabel(text, {x, y, width, 36}, this);
    };
    auto line = [&](int x, int y, int width, int height) { return place(new ShapeBox(false, this), x, y, width, height); };
    auto label = [&](const QString& text, int x, int y, int width) {
        auto* l = new QLabel(text, this);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        place(l, x, y, width, 24);
        return l;
    };
    auto editBox = [&](const QString& text, int x, int y, int width) {
        auto* edit = new QLineEdit(text, this);
        edit->setFrame(false);
        edit->setAlignment(Qt::AlignHCenter);
        place(edit, x, y, width, 24);
        return edit;
    };
    auto button = [&](const QString& text, int x, int y, int width, int height) {
        auto* b = new QPushButton(text, this);
        b->setFlat(true);
        b->setCursor(Qt::ArrowCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; }"
                                        "QPushButton:hover { color: %2; }")
                             .arg(kOrange.name(), kHoverGrey.name()));
        place(b, x, y, width, height);
        return b;
    };

    auto* banner = new PictureBox(kBannerOrange, this);
    place(banner, 0, 0, 592, 48);
    banner->pressed = [this] { OnBannerPressed(); };
    图片框2 = banner;
    auto* bannerPicture = new PictureBox(kBannerOrange, banner);
    bannerPicture->setPicture(BannerPicture());
    bannerPicture->setAttribute(Qt::WA_TransparentForMouseEvents);
    place(bannerPicture, -38, 0, 592, 48);
    图片框4 = bannerPicture;

    标签4 = stepNumber("1", 16, 72);
    透明标签1 = heading(QStringLiteral("选择一个喜欢的字体"), 37, 68, 144);
    外形框2 = line(26, 94, 240, 2);
    透明标签6 = transparentLabel(QString(), {8, 96, 184, 40}, this);
    编辑框1 = editBox(QString(), 24, 111, 160);
    外形框8 = line(25, 134, 159, 1);
    超级按钮_选择字体 = button(QStringLiteral("选择字体"), 192, 111, 72, 24);

    标签5 = stepNumber("2", 16, 144);
    透明标签2 = heading(QStringLiteral("设置字体包信息及版权"), 41, 140, 144);
    外形框3 = line(25, 166, 240, 2);
    标签1 = label(QStringLiteral("字体名称"), 24, 183, 56);
    编辑框_字体名称 = editBox(QStringLiteral("未知字体"), 80, 183, 184);
    外形框9 = line(83, 207, 179, 1);
    标签2 = label(QStringLiteral("作    者"), 24, 215, 48);
    编辑框_作者 = editBox(QStringLiteral("VELDMARK"), 80, 216, 184);
    外形框10 = line(84, 239, 179, 1);
    标签3 = label(QStringLiteral("版    本"), 24, 248, 48);
    编辑框_版本 = editBox(QStringLiteral("1.0"), 78, 247, 186);
    外形框11 = line(81, 270, 179, 1);

    标签6 = stepNumber("3", 14, 285);
    透明标签3 = heading(QStringLiteral("修改右边的内容生成预览大图"), 39, 281, 169);
    外形框4 = line(22, 307, 242, 2);
    组合框2 = new SizeList(this);
    place(组合框2, 24, 323, 120, 20);
    颜色选择器1 = new ColorPicker([this](const QColor& initial) { return interaction_.chooseColor(initial); }, this);
    place(颜色选择器1, 161, 323, 111, 20);

    标签7 = stepNumber("4", 12, 356);
    透明标签4 = heading(QStringLiteral("修改下面的字体名称生成预览小图"), 37, 352, 203);
    外形框5 = line(22, 378, 242, 2);
    外形框6 = place(new ShapeBox(true, this), 91, 392, 91, 29);
    超级编辑框2 = new PreviewEdit(PreviewEdit::Lines::Single, 外形框6);
    place(超级编辑框2, 1, 2, 88, 25);

    标签8 = stepNumber("5", 13, 437);
    透明标签5 = heading(QStringLiteral("生成字体MTZ包"), 38, 433, 169);
    外形框7 = line(22, 459, 242, 2);
    超级按钮_生成字体包 = button(QStringLiteral("生成字体包"), 96, 472, 80, 32);

    auto* credits = new PictureBox(kOrange, this);
    place(credits, 10, 511, 259, 52);
    图片框3 = credits;
    // Each credit line: a small picture and a white link beside it.
    auto creditLine = [&](const QImage& picture, QRect pictureBox, const QString& text, QRect textBox,
                          Qt::CursorShape cursor, void (MainWindow::*handler)()) {
        auto* icon = new QLabel(credits);
        icon->setPixmap(MaskedPicture(picture));
        icon->setAlignment(Qt::AlignCenter);
        icon->setGeometry(pictureBox);
        auto* link = transparentLabel(text, textBox, credits);
        link->setCursor(cursor);
        link->pressed = [this, handler] { (this->*handler)(); };
        SetTextColor(link, Qt::white);
        return std::pair<QLabel*, QLabel*>(icon, link);
    };
    std::tie(图形按钮1, 透明标签7) = creditLine(CreditPicture(), {14, 4, 24, 19}, kCreditLine, {46, 8, 128, 16},
                                         Qt::WhatsThisCursor, &MainWindow::OnCreditLabelPressed);
    std::tie(图形按钮2, 透明标签8) = creditLine(HomePagePicture(), {14, 26, 24, 16}, kHomePageText, {49, 26, 192, 16},
                                         Qt::PointingHandCursor, &MainWindow::OnHomePageLabelPressed);

    外形框1 = place(new ShapeBox(true, this), 279, 52, 288, 512);
    图片框1 = new PictureBox(Qt::white, 外形框1);
    place(图片框1, 4, 5, 283, 500);
    超级编辑框1 = new PreviewEdit(PreviewEdit::Lines::Multiple, 图片框1);
    place(超级编辑框1, 14, 17, 258, 463);
    超级编辑框1->setPlainText(QString(kSampleText).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    超级编辑框1->setSelectionLength(0);

    通用对话框1.kind = FileDialog::Kind::Open;
    通用对话框1.filter = QStringLiteral("*.ttf|*.ttf|*.ttc|*.ttc");
    通用对话框1.defaultExtension = QStringLiteral("ttf");
    通用对话框2.kind = FileDialog::Kind::Save;
    通用对话框2.filter = QStringLiteral("*.mtz");
    通用对话框2.defaultExtension = QStringLiteral("mtz");

    connect(超级按钮_选择字体, &QPushButton::clicked, this, [this] { OnSelectFontClicked(); });
    connect(超级按钮_生成字体包, &QPushButton::clicked, this, [this] { OnGeneratePackageClicked(); });
    // Only an item picked from the list applies a size, never a typed one.
    connect(组合框2, &SizeList::itemPicked, this, [this] { OnSizeItemSelected(); });
    connect(颜色选择器1, &ColorPicker::colorPicked, this, [this] { OnColorPicked(); });

    OnMainWindowCreated(*组合框2);

    // Centred on the screen when first shown.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow()
{
    if (previewFontId_ >= 0)
        QFontDatabase::removeApplicationFont(previewFontId_);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::ApplyCharFormat(const CharFormat& format)
{
    SetSelectionFormat(*超级编辑框1, format);
}

void MainWindow::OnSizeItemSelected()
{
    quorvane::OnSizeItemSelected(*超级编辑框1, *组合框2);
}

void MainWindow::OnColorPicked()
{
    quorvane::OnColorPicked(*超级编辑框1, *颜色选择器1);
}

void MainWindow::OnBannerPressed() {}

void MainWindow::OnCreditLabelPressed()
{
    interaction_.openUrl(QUrl(kForumProfileUrl));
}

void MainWindow::OnHomePageLabelPressed()
{
    interaction_.openUrl(QUrl(kHomePageUrl));
}

Outcome MainWindow::OnSelectFontClicked()
{
    CharFormat a;
    if (!ShowFileDialog(interaction_, 通用对话框1))
        return {Outcome::Kind::Cancelled, {}};
    超级编辑框1->setSelectionLength(-1);
    const std::string path = 通用对话框1.fileName;

    // The check, the face name and the previews' private copy, off the
    // window's thread: a big font takes a moment to copy.
    FontReading reading;
    WorkProgress progress;
    interaction_.runWithProgress(kReadingLabel, progress, [&](WorkProgress& work) {
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0)
            work.total = std::uint64_t(st.st_size);
        reading = ReadChosenFontFile(path, UserLanguageId(), &work.done, &work.cancel);
    });
    if (reading.cancelled || progress.cancel || InterruptRequested())
        return {Outcome::Kind::Cancelled, {}};

    chosen_.FaceName = QString::fromStdString(reading.faceName);
    chosen_.FontPath = path;
    chosen_.identity = reading.check.identity;
    chosen_.refusal = reading.reason;
    编辑框1->setText(chosen_.FaceName);
    编辑框_字体名称->setText(chosen_.FaceName);
    超级编辑框2->setPlainText(chosen_.FaceName);

    int id = -1;
    if (reading.ok()) {
        id = QFontDatabase::addApplicationFont(QFile::decodeName(QByteArray::fromStdString(reading.previewCopy)));
        if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(QString::fromStdString(reading.family))) {
            if (id >= 0)
                QFontDatabase::removeApplicationFont(id);
            id = -1;
            chosen_.refusal = "the previews cannot show " + path + ": the font engine does not take it";
        }
    }
    if (id < 0) {
        ShowMessage(interaction_, kRegistrationFailedMessage, kMessageOk, std::nullopt,
                    QString::fromStdString(chosen_.refusal));
        ShowStartOfSmallPreview();
        return Outcome::Failure(chosen_.refusal);
    }

    // The previews draw with the private copy's own family, which no
    // installed font shares: what they show is this file's glyphs.
    a.FontName = QString::fromStdString(reading.family);
    a.PointSize = GetSelectionFormat(*超级编辑框1).PointSize;
    ApplyCharFormat(a);
    SetDefaultFormat(*超级编辑框2, a);
    超级编辑框1->setSelectionLength(0);
    ShowStartOfSmallPreview();

    // The previous copy is no longer drawn from.
    if (previewFontId_ >= 0)
        QFontDatabase::removeApplicationFont(previewFontId_);
    previewFontId_ = id;
    previewFamily_ = a.FontName;
    previewFolder_ = std::move(reading.folder);
    return {};
}

void MainWindow::ShowStartOfSmallPreview()
{
    // The face name reads from its start, in the box and in its picture.
    超级编辑框2->setSelectionLength(0);
    超级编辑框2->horizontalScrollBar()->setValue(超级编辑框2->horizontalScrollBar()->minimum());
}

std::optional<RgbImage> MainWindow::RenderPreview(const PreviewPicture& picture)
{
    QWidget* control = picture.kind == PreviewPicture::Kind::Large ? 图片框1 : static_cast<QWidget*>(超级编辑框2);
    QImage image(picture.Width, picture.Height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(double(picture.Width) / control->width(), double(picture.Height) / control->height());
        control->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    return ToRgbImage(image);
}

Outcome MainWindow::fail(const std::string& why)
{
    ShowMessage(interaction_, kPackageFailedMessage, kMessageInformation, std::nullopt, QString::fromStdString(why));
    return Outcome::Failure(why);
}

Outcome MainWindow::OnGeneratePackageClicked()
{
    if (chosen_.FontPath.empty()) {
        ShowMessage(interaction_, kForgotFontMessage, kMessageInformation);
        return {Outcome::Kind::NoFont, {}};
    }
    // The pictures show the boxes as they are at the click.
    const std::optional<RgbImage> large = RenderPreview(LargePreview);
    const std::optional<RgbImage> small = RenderPreview(SmallPreview);
    auto rendered = [&](const PreviewPicture& picture) {
        return picture.kind == PreviewPicture::Kind::Large ? large : small;
    };
    const DescriptionFields fields{编辑框_字体名称->text().toStdString(), 编辑框_作者->text().toStdString(),
                                   编辑框_版本->text().toStdString()};
    const std::string font = chosen_.FontPath;

    // Only the very file that was chosen, and checked, and shown, is packaged.
    PackageGenerator::Outcome staged;
    WorkProgress staging;
    interaction_.runWithProgress(kGeneratingLabel, staging, [&](WorkProgress& work) {
        const FontCheck check = CheckFontFile(font);
        if (!check.ok()) {
            staged = {false, check.reason};
            return;
        }
        if (!chosen_.identity || !(*chosen_.identity == check.identity)) {
            staged = {false, font + " changed after it was chosen; choose it again"};
            return;
        }
        if (!chosen_.refusal.empty()) {
            staged = {false, chosen_.refusal};
            return;
        }
        work.total = check.identity.size;
        StageOptions options;
        options.expected = &check.identity;
        options.bytesDone = &work.done;
        options.cancel = &work.cancel;
        staged = generator_.stage(font, fields, rendered, options);
    });
    if (staging.cancel || InterruptRequested()) {
        generator_.discard();
        return {Outcome::Kind::Cancelled, {}};
    }
    if (!staged.ok) {
        generator_.discard();
        return fail(staged.error);
    }

    通用对话框2.fileName = PathFromText(FileNameFromFaceName(chosen_.FaceName));
    if (!ShowFileDialog(interaction_, 通用对话框2)) {
        generator_.discard();
        return {Outcome::Kind::Cancelled, {}};
    }
    // A big font takes a while: the archive is written off the window's thread.
    const std::string package = 通用对话框2.fileName;
    std::string why;
    ZipResult result = ZipResult::Failed;
    WorkProgress archiving;
    interaction_.runWithProgress(kGeneratingLabel, archiving, [&](WorkProgress& work) {
        work.total = generator_.stagedSize();
        result = generator_.archive(package, &why, &work.done, &work.cancel);
    });
    generator_.discard();
    if (result == ZipResult::Written) {
        ShowMessage(interaction_, kPackageWrittenMessage, kMessageInformation);
        return {};
    }
    if (archiving.cancel || InterruptRequested())
        return {Outcome::Kind::Cancelled, {}};
    return fail(why);
}

} // namespace quorvane
