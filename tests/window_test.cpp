// Drives the real window through its handlers, with every dialog answered by
// a script, on the offscreen platform.

#include "app/credits.h"
#include "app/interaction.h"
#include "app/main_window.h"
#include "font/char_format.h"
#include "font/color_picker.h"
#include "font/preview_edit.h"
#include "app/translations.h"
#include "font/size_list.h"
#include "quorvane/version.h"
#include "test_support.h"
#include "zip_reader.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMimeData>
#include <QMessageBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QProgressDialog>
#include <QtTest>

#include <chrono>
#include <fstream>
#include <thread>

#include <memory>

using namespace quorvane;
using namespace testing_support;

namespace {

// Takes a C string so test bodies can pass literals, and returns the path of that name under
// FIXTURE_DIR.
std::string FixturePath(const char* name)
{
    return Fixture(name);
}

// A control of the window, found by its name; a missing one ends the test run.
template <typename T>
T& Control(QObject& window, const char* name)
{
    // findChild searches the whole tree of children, so controls nested in frames or boxes, such
    // as largePreview inside largePreviewBox, are found as well as direct children. qFatal stops
    // the whole run rather than failing one test, because a reference cannot be returned for a
    // missing control.
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("the window has no %s named %s", T::staticMetaObject.className(), name);
    return *found;
}

// Columns [from, to) of an image.
RgbImage Crop(const RgbImage& image, int from, int to)
{
    // Pixels are packed three bytes per pixel, row by row, so pixel (x, y) starts at (y * width +
    // x) * 3. For example, with width 69, pixel (2, 1) starts at byte 213. y is widened before
    // multiplying. The bounds are not checked: from and to must lie in [0, width].
    RgbImage part{to - from, image.height, {}};
    for (int y = 0; y < image.height; ++y)
        for (int x = from; x < to; ++x)
            for (int c = 0; c < 3; ++c)
                part.pixels.push_back(image.pixels[(std::size_t(y) * image.width + x) * 3 + c]);
    return part;
}

// Share of pixels that are clearly darker than the white background.
double Ink(const RgbImage& image)
{
    // A pixel counts as ink when its three channels sum below 384, that is, when their average is
    // under 128. (100, 100, 100) sums to 300 and counts; (200, 200, 200) sums to 600 and does not.
    // The loop guard stops at the last whole triple.
    std::size_t dark = 0;
    for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3)
        dark += (image.pixels[i] + image.pixels[i + 1] + image.pixels[i + 2]) < 3 * 128;
    return double(dark) / double(image.pixels.size() / 3);
}

} // namespace

// Qt Test calls init before and cleanup after each private slot, so every test gets a new window,
// script and temporary folder. The window writes its choice into chosen, which the tests then read
// back.
class WindowTest : public QObject {
    Q_OBJECT

    ChosenFont chosen;
    // Answers the window's dialogs. Each file dialog takes the next path from fileAnswers, and an
    // empty queue acts as a cancel. The script also records what was shown: dialogs, proposed file
    // names, messages, progress runs and opened links.
    std::unique_ptr<ScriptedInteraction> script;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<TempDir> dir;

    // These accessors look the control up on each call, so they always reach the window that init
    // made for the current test.
    PreviewEdit& largePreview() { return Control<PreviewEdit>(*window, "largePreview"); }
    PreviewEdit& smallPreview() { return Control<PreviewEdit>(*window, "smallPreview"); }
    QLineEdit& edit(const char* name) { return Control<QLineEdit>(*window, name); }
    SizeList& sizeList() { return Control<SizeList>(*window, "sizeList"); }
    ColorPicker& colorPicker() { return Control<ColorPicker>(*window, "colorPicker"); }

    // The path is queued before the handler runs, so the scripted open dialog returns it. The
    // handler's outcome is returned so tests can check done().
    Outcome chooseFont(const std::string& path)
    {
        script->fileAnswers.push_back(path);
        return window->OnSelectFontClicked();
    }

private slots:
    // Sets LC_ALL to C once, before the first test.
    void initTestCase() { qputenv("LC_ALL", "C"); }

    void init()
    {
        // Resets the shared choice, because a new window is given the same object on every test.
        chosen = {};
        script = std::make_unique<ScriptedInteraction>();
        window = std::make_unique<MainWindow>(chosen, *script);
        dir = std::make_unique<TempDir>();
    }

    void cleanup()
    {
        // The window goes first, so it is gone before the temporary folder, which some tests fill
        // with font copies, is removed.
        window.reset();
        dir.reset();
    }

    // Each row holds a control's geometry relative to its parent widget. A null parent means a
    // direct child of the window.
    void layoutPlacesEveryControl()
    {
        MainWindow& w = *window;
        struct Row {
            const char* name;
            QRect geometry;
            const char* parent; // null: the window
        } rows[] = {
            {"banner", {0, 0, 592, 48}, nullptr},
            {"bannerPicture", {-38, 0, 592, 48}, "banner"},
            {"stepNumber1", {16, 72, 24, 24}, nullptr},
            {"heading1", {37, 68, 144, 36}, nullptr},
            {"headingRule1", {26, 94, 240, 2}, nullptr},
            {"faceNameBackdrop", {8, 96, 184, 40}, nullptr},
            {"faceNameEdit", {24, 111, 160, 24}, nullptr},
            {"faceNameUnderline", {25, 134, 159, 1}, nullptr},
            {"chooseFontButton", {192, 111, 72, 24}, nullptr},
            {"stepNumber2", {16, 144, 24, 24}, nullptr},
            {"heading2", {41, 140, 144, 36}, nullptr},
            {"headingRule2", {25, 166, 240, 2}, nullptr},
            {"fontNameLabel", {24, 183, 56, 24}, nullptr},
            {"fontNameEdit", {80, 183, 184, 24}, nullptr},
            {"fontNameUnderline", {83, 207, 179, 1}, nullptr},
            {"authorLabel", {24, 215, 48, 24}, nullptr},
            {"authorEdit", {80, 216, 184, 24}, nullptr},
            {"authorUnderline", {84, 239, 179, 1}, nullptr},
            {"versionLabel", {24, 248, 48, 24}, nullptr},
            {"versionEdit", {78, 247, 186, 24}, nullptr},
            {"versionUnderline", {81, 270, 179, 1}, nullptr},
            {"stepNumber3", {14, 285, 24, 24}, nullptr},
            {"heading3", {39, 281, 169, 36}, nullptr},
            {"headingRule3", {22, 307, 242, 2}, nullptr},
            {"sizeList", {24, 323, 120, 20}, nullptr},
            {"colorPicker", {161, 323, 111, 20}, nullptr},
            {"stepNumber4", {12, 356, 24, 24}, nullptr},
            {"heading4", {37, 352, 203, 36}, nullptr},
            {"headingRule4", {22, 378, 242, 2}, nullptr},
            {"smallPreviewFrame", {91, 392, 91, 29}, nullptr},
            {"smallPreview", {1, 2, 88, 25}, "smallPreviewFrame"},
            {"stepNumber5", {13, 437, 24, 24}, nullptr},
            {"heading5", {38, 433, 169, 36}, nullptr},
            {"headingRule5", {22, 459, 242, 2}, nullptr},
            {"generateButton", {96, 472, 80, 32}, nullptr},
            {"targetLabel", {182, 466, 90, 18}, nullptr},
            {"targetList", {180, 485, 92, 20}, nullptr},
            {"creditPanel", {10, 511, 259, 52}, nullptr},
            {"creditPicture", {14, 4, 24, 19}, "creditPanel"},
            {"creditLink", {46, 8, 128, 16}, "creditPanel"},
            {"homePagePicture", {14, 26, 24, 16}, "creditPanel"},
            {"homePageLink", {49, 26, 192, 16}, "creditPanel"},
            {"largePreviewFrame", {279, 52, 288, 512}, nullptr},
            {"largePreviewBox", {4, 5, 283, 500}, "largePreviewFrame"},
            {"largePreview", {14, 17, 258, 463}, "largePreviewBox"},
        };
        // All three checks name the row, so a failure shows which control is off.
        for (const Row& row : rows) {
            QWidget* control = w.findChild<QWidget*>(QLatin1String(row.name));
            QVERIFY2(control, row.name);
            QVERIFY2(control->geometry() == row.geometry, row.name);
            // Compares the parent by pointer: a control with the right geometry but under another
            // parent still fails.
            QWidget* parent = row.parent ? w.findChild<QWidget*>(QLatin1String(row.parent)) : &w;
            QVERIFY2(control->parentWidget() == parent, row.name);
            // Every control lies inside the window's client area.
            const QRect inWindow(control->mapTo(&w, QPoint(0, 0)), control->size());
            // The check uses intersects, not contains, so a control that only partly overlaps the
            // client area passes. bannerPicture, mapped to (-38, 0) with size 592×48, still
            // overlaps it.
            QVERIFY2(QRect(0, 0, kClientWidth, kClientHeight).intersects(inWindow), row.name);
        }
        // Every control is named by its role; the layout's numbered designer names are gone.
        for (QWidget* control : w.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(!control->objectName().isEmpty(), control->metaObject()->className());
    }

    void windowSettingsAndInitialTexts()
    {
        MainWindow& w = *window;
        // The version is the project's, stated once in the build.
        QCOMPARE(w.windowTitle(), QStringLiteral("Quorvane") + QString::fromUtf8(kVersion.data(), qsizetype(kVersion.size())));
        // Equal minimum and maximum sizes fix the window at the client size.
        QCOMPARE(w.minimumSize(), QSize(kClientWidth, kClientHeight));
        QCOMPARE(w.maximumSize(), QSize(kClientWidth, kClientHeight));
        QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(w.palette().color(QPalette::Window), QColor(Qt::white));
        QVERIFY(!w.windowIcon().isNull());

        QCOMPARE(edit("faceNameEdit").text(), QString());
        QCOMPARE(edit("fontNameEdit").text(), QStringLiteral("未知字体"));
        QCOMPARE(edit("authorEdit").text(), QStringLiteral("VELDMARK"));
        QCOMPARE(edit("versionEdit").text(), QStringLiteral("1.0"));
        QCOMPARE(Control<QLabel>(w, "authorLabel").text(), QStringLiteral("作    者"));
        QCOMPARE(Control<QPushButton>(w, "chooseFontButton").text(), QStringLiteral("选择字体"));
        QCOMPARE(Control<QPushButton>(w, "generateButton").text(), QStringLiteral("生成字体包"));
        QCOMPARE(Control<QLabel>(w, "heading5").text(), QStringLiteral("生成字体MTZ包"));
        QCOMPARE(Control<QLabel>(w, "creditLink").text(), kCreditLine);
        QCOMPARE(Control<QLabel>(w, "homePageLink").text(), kHomePageText);
        QCOMPARE(Control<QLabel>(w, "creditLink").cursor().shape(), Qt::WhatsThisCursor);
        QCOMPARE(Control<QLabel>(w, "homePageLink").cursor().shape(), Qt::PointingHandCursor);

        // 231 bytes in a double-byte code page: one per ASCII character, two per Chinese one.
        qsizetype doubleByteLength = 0;
        // Each QChar below 0x80 counts one byte and any other counts two. For example, an ASCII
        // letter followed by one Chinese character makes 1 + 2 = 3.
        for (QChar c : kSampleText)
            doubleByteLength += c.unicode() < 0x80 ? 1 : 2;
        QCOMPARE(doubleByteLength, qsizetype(231));
        // The sample holds CRLF line ends, but the editor's plain text uses LF, so the expected
        // text is converted before comparing.
        QCOMPARE(largePreview().toPlainText(), QString(kSampleText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        QCOMPARE(smallPreview().toPlainText(), QString());
        // The size list holds 31 entries and starts on the named size shown.
        QCOMPARE(sizeList().count(), 31);
        QCOMPARE(sizeList().currentText(), QStringLiteral("五号"));
        QCOMPARE(GetSelectionFormat(largePreview()), CharFormat{});
    }

    void generateWithoutAFontOnlyReminds()
    {
        // With no font chosen, generating shows one information message, opens no dialog, and
        // stages nothing.
        window->OnGeneratePackageClicked();
        QCOMPARE(script->shownMessages.size(), std::size_t(1));
        QCOMPARE(script->shownMessages[0].text, QStringLiteral("骚年，是不是忘了选字体了？"));
        QCOMPARE(script->shownMessages[0].style, MessageStyle::Information);
        QCOMPARE(script->shownMessages[0].caption, QStringLiteral("信息："));
        QVERIFY(script->shownDialogs.empty());
        QVERIFY(!window->generator().staging());
    }

    void choosingAFontFillsTheFieldsAndSetsThePreviews()
    {
        // Drawn before any font is chosen, as the baseline for the ink comparison below.
        const RgbImage before = *window->RenderPreview(LargePreview);
        // A value typed into the font name field is overwritten by the face name once a font is
        // chosen.
        edit("fontNameEdit").setText(QStringLiteral("edited by the user"));
        largePreview().setSelectionLength(-1);
        // Selects the whole sample and gives it size 20 plus offset, effects and colour. The
        // checks below show which of these survive a font choice.
        SetSelectionFormat(largePreview(), {QStringLiteral("DejaVu Sans"), 20, 2, EffectBold | EffectItalic, 0xFF});

        chooseFont(FixturePath("names.ttf"));

        QCOMPARE(script->shownDialogs.size(), std::size_t(1));
        // The open dialog's filter is a string of display|pattern pairs, which filterList below
        // splits.
        QCOMPARE(script->shownDialogs[0].filter, QStringLiteral("*.ttf|*.ttf|*.ttc|*.ttc"));
        QVERIFY(script->shownMessages.empty());
        QCOMPARE(chosen.FontPath, FixturePath("names.ttf"));
        QCOMPARE(chosen.FaceName, QStringLiteral("Quorvane Sample"));
        QCOMPARE(edit("faceNameEdit").text(), chosen.FaceName);
        QCOMPARE(edit("fontNameEdit").text(), chosen.FaceName);
        QCOMPARE(smallPreview().toPlainText(), chosen.FaceName);
        // Unlike the font name, the author field keeps its value when a font is chosen.
        QCOMPARE(edit("authorEdit").text(), QStringLiteral("VELDMARK"));

        // The whole sample takes the face at the size it had; colour, effects
        // and offset are reset; the caret goes to the start.
        QVERIFY(!largePreview().selection().hasSelection());
        QCOMPARE(largePreview().selection().position(), 0);
        largePreview().setSelectionLength(-1);
        const CharFormat large = GetSelectionFormat(largePreview());
        // The preview family is one registered with the font database, and it need not equal the
        // face name; a later test relies on that difference.
        QVERIFY(QFontDatabase::families().contains(large.FontName));
        QCOMPARE(large, (CharFormat{large.FontName, 20, 0, 0, AutomaticColor}));
        smallPreview().setSelectionLength(-1);
        QCOMPARE(GetSelectionFormat(smallPreview()), large);

        // The previews really draw the chosen file's glyphs: this font's
        // glyphs are solid blocks, which no other font draws.
        largePreview().setSelectionLength(0);
        const RgbImage after = *window->RenderPreview(LargePreview);
        // Solid-block glyphs must give more than three times the baseline's share of dark pixels.
        QVERIFY2(Ink(after) > 3 * Ink(before), qPrintable(QString("%1 vs %2").arg(Ink(after)).arg(Ink(before))));
        const double smallInk = Ink(*window->RenderPreview(SmallPreview));
        // Redraws the small preview in an installed face at the same size, so the ink of the
        // chosen file's glyphs can be compared with a normal font's.
        SetDefaultFormat(smallPreview(), {QStringLiteral("DejaVu Sans"), 20, 0, 0, AutomaticColor});
        QVERIFY2(smallInk > 2 * Ink(*window->RenderPreview(SmallPreview)), qPrintable(QString::number(smallInk)));
    }

    void choosingAFileThatIsNoFont()
    {
        // A file with a font's extension but no font data gets the failure message, with the file
        // name in its detail.
        chooseFont(FixturePath("not_a_font.ttf"));
        QCOMPARE(script->shownMessages.size(), std::size_t(1));
        QCOMPARE(script->shownMessages[0].text, QStringLiteral("失败啊"));
        QCOMPARE(script->shownMessages[0].style, MessageStyle::Plain);
        QCOMPARE(script->shownMessages[0].caption, QStringLiteral("信息："));
        QVERIFY(script->shownMessages[0].detail.contains(QStringLiteral("not_a_font.ttf")));
        // The path is kept even though loading failed, while the face name and all three text
        // fields are cleared.
        QCOMPARE(chosen.FontPath, FixturePath("not_a_font.ttf"));
        QCOMPARE(chosen.FaceName, QString());
        QCOMPARE(edit("faceNameEdit").text(), QString());
        QCOMPARE(edit("fontNameEdit").text(), QString());
        QCOMPARE(smallPreview().toPlainText(), QString());
        // The previews keep their font, and the whole sample stays selected,
        // so the next size change applies to all of it.
        const QTextCursor selection = largePreview().selection();
        QCOMPARE(selection.selectionStart(), 0);
        // characterCount counts the document's final paragraph separator, hence the minus one when
        // checking that the whole text is selected.
        QCOMPARE(selection.selectionEnd(), largePreview().document()->characterCount() - 1);
        QCOMPARE(GetSelectionFormat(largePreview()), CharFormat{});
    }

    void cancellingTheOpenDialogChangesNothing()
    {
        chooseFont(FixturePath("names.ttf"));
        // The queue is empty, so the scripted dialog cancels. Its proposed file name is still
        // recorded as the second entry.
        window->OnSelectFontClicked(); // no answer: the person cancels
        QCOMPARE(script->shownDialogs.size(), std::size_t(2));
        // Index 1 is the second dialog. It opens on the path chosen in the first.
        QCOMPARE(script->shownFileNames[1], QString::fromStdString(FixturePath("names.ttf"))); // the last chosen path
        QCOMPARE(chosen.FontPath, FixturePath("names.ttf"));
        QCOMPARE(chosen.FaceName, QStringLiteral("Quorvane Sample"));
    }

    void cancellingTheSaveDialogLeavesNothingStaged()
    {
        // A collection file. The save dialog proposes the name of its first face.
        chooseFont(FixturePath("pair.ttc"));
        // No answer is queued, so the save dialog cancels and the outcome is Cancelled, with no
        // message.
        const Outcome cancelled = window->OnGeneratePackageClicked();
        QCOMPARE(cancelled.kind, Outcome::Kind::Cancelled);
        QVERIFY(script->shownMessages.empty());
        QCOMPARE(script->shownDialogs.size(), std::size_t(2));
        QCOMPARE(script->shownDialogs[1].filter, QStringLiteral("*.mtz"));
        QCOMPARE(script->shownDialogs[1].defaultExtension, QStringLiteral("mtz"));
        QCOMPARE(script->shownFileNames[1], QStringLiteral("First Face"));
        QCOMPARE(script->shownDialogs[1].fileName, std::string("First Face"));
        // The staging copy of the font goes as soon as the generation ends.
        QVERIFY(!window->generator().staging());

        window->OnGeneratePackageClicked();
        // A cancelled save does not change what the next save dialog proposes.
        QCOMPARE(script->shownFileNames[2], QStringLiteral("First Face")); // the face name is proposed again
    }

    void generatingReportsSuccessAndFailure()
    {
        chooseFont(FixturePath("names.ttf"));
        const std::string package = *dir / "out.mtz";
        // The first queued answer went to the open dialog, so this one answers the save dialog.
        script->fileAnswers.push_back(package);
        QVERIFY(window->OnGeneratePackageClicked().done());
        QCOMPARE(script->shownMessages.size(), std::size_t(1));
        QCOMPARE(script->shownMessages[0].text, QStringLiteral("恭喜，MIUI专用字体包生成了，快去分享吧！"));
        QCOMPARE(script->shownMessages[0].style, MessageStyle::Information);
        QVERIFY(!window->generator().staging());
        // Reading the font, staging and archiving ran off the window's thread,
        // the archive with progress over all staged bytes.
        QCOMPARE(script->progressRuns.size(), std::size_t(3));
        const auto& archiving = script->progressRuns.back();
        QCOMPARE(archiving.done, archiving.total);
        // The archive's total covers every staged file, so it exceeds the font's own size.
        QVERIFY(archiving.total > fs::file_size(Fixture("names.ttf")));
        const ZipArchiveView view = ParseZip(ReadAll(package));
        // For the default target the font is stored under a fixed name in fonts/, whatever the
        // source file is called. Both preview pictures go in preview/.
        QCOMPARE(Names(view), (std::vector<std::string>{"description.xml", "fonts/", "fonts/Arial.ttf", "preview/",
                                                         "preview/preview_fonts_0.jpg",
                                                         "preview/preview_fonts_small_0.jpg"}));

        // The folder does not exist, so writing fails. The reason from the outcome becomes the
        // message's detail.
        script->fileAnswers.push_back(*dir / "missing/out.mtz");
        const Outcome failed = window->OnGeneratePackageClicked();
        QCOMPARE(failed.kind, Outcome::Kind::Failed);
        QCOMPARE(script->shownMessages.size(), std::size_t(2));
        QCOMPARE(script->shownMessages[1].text, QStringLiteral("晦气，居然失败了！"));
        QCOMPARE(script->shownMessages[1].style, MessageStyle::Information);
        QCOMPARE(script->shownMessages[1].detail, QString::fromStdString(failed.reason));
        QVERIFY(script->shownMessages[1].detail.contains(QStringLiteral("out.mtz")));
    }

    void theDescriptionHoldsTheFieldsAsTheyStoodAtTheClick()
    {
        chooseFont(FixturePath("names.ttf"));
        // Edited after the font choice and before the click. The archive's first entry,
        // description.xml, must carry these values.
        edit("authorEdit").setText(QStringLiteral("Ann"));
        edit("versionEdit").setText(QStringLiteral("2.0"));
        script->fileAnswers.push_back(*dir / "out.mtz");
        QVERIFY(window->OnGeneratePackageClicked().done());
        const ZipArchiveView view = ParseZip(ReadAll(*dir / "out.mtz"));
        const std::string description(view.entries[0].content.begin(), view.entries[0].content.end());
        // The title comes from the face name, not from the font name field.
        QVERIFY(description.find("<title>Quorvane Sample</title>") != std::string::npos);
        QVERIFY(description.find("<author>Ann</author>") != std::string::npos);
        QVERIFY(description.find("<uiVersion>2.0</uiVersion>") != std::string::npos);
    }

    void theTargetIsChosenBesideTheGenerateButton()
    {
        QComboBox& targets = Control<QComboBox>(*window, "targetList");
        QCOMPARE(Control<QLabel>(*window, "targetLabel").text(), QStringLiteral("适用系统"));
        QStringList names;
        for (int i = 0; i < targets.count(); ++i)
            names << targets.itemText(i);
        QCOMPARE(names, (QStringList{QStringLiteral("经典 MIUI (V5–V7)"), QStringLiteral("MIUI 8–14"),
                                     QStringLiteral("小米澎湃OS")}));
        // Index 0 is the classic target.
        QCOMPARE(targets.currentIndex(), 0); // classic at every start
        QCOMPARE(window->target(), PackageTarget::Classic);

        // Picked with the keyboard, as a person does; the package follows it.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        targets.setFocus();
        QTest::keyClick(&targets, Qt::Key_Down);
        QCOMPARE(window->target(), PackageTarget::Miui);
        QVERIFY(chooseFont(FixturePath("pair.ttc")).done());
        script->fileAnswers.push_back(*dir / "modern.mtz");
        QVERIFY(window->OnGeneratePackageClicked().done());
        const ZipArchiveView view = ParseZip(ReadAll(*dir / "modern.mtz"));
        // The second target names the font file differently and writes a different uiVersion into
        // the description.
        QCOMPARE(Names(view), (std::vector<std::string>{"description.xml", "fonts/", "fonts/Roboto-Regular.ttf",
                                                         "preview/", "preview/preview_fonts_0.jpg",
                                                         "preview/preview_fonts_small_0.jpg"}));
        const std::string description(view.entries[0].content.begin(), view.entries[0].content.end());
        QVERIFY(description.find("<uiVersion>10</uiVersion>") != std::string::npos);
        // One face of the collection, not the collection.
        QCOMPARE(std::string(view.entries[2].content.begin(), view.entries[2].content.begin() + 4),
                 std::string("\0\1\0\0", 4));

        // A new window starts at classic again.
        MainWindow again(chosen, *script);
        QCOMPARE(again.target(), PackageTarget::Classic);
    }

    void aFontOpenedByNameOrDroppedIsChosenAsFromTheDialog()
    {
        // By name, as "open with" passes it: relative to the current folder.
        const std::string font = *dir / "given.ttf";
        fs::copy_file(Fixture("names.ttf"), font);
        const fs::path before = fs::current_path();
        fs::current_path(dir->path());
        const Outcome chosenByName = window->chooseFontFile("given.ttf");
        // The working folder is restored before any check, so a failing QVERIFY, which returns
        // early, cannot leave it changed.
        fs::current_path(before);
        QVERIFY(chosenByName.done());
        // The relative name was resolved and stored as the absolute path.
        QCOMPARE(chosen.FontPath, font);
        QCOMPARE(edit("fontNameEdit").text(), QStringLiteral("Quorvane Sample"));
        // Nothing is queued, so the dialog cancels after recording the file name it proposed.
        window->OnSelectFontClicked(); // the next dialog opens with it, then is cancelled
        QCOMPARE(script->shownFileNames.back(), QString::fromStdString(font));

        // Dropped on the window: a font is taken; a bad one gets the dialog's answer.
        auto drop = [&](const std::string& path) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window.get(), &enter);
            if (!enter.isAccepted())
                return false;
            QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window.get(), &dropped);
            return dropped.isAccepted();
        };
        QVERIFY(drop(Fixture("pair.ttc")));
        // QTRY polls with the event loop running, because the dropped file may be handled after
        // sendEvent returns.
        QTRY_COMPARE(chosen.FaceName, QStringLiteral("First Face"));
        // Accepted at drop time because of its name, then refused when loaded, with the file name
        // in the message detail.
        QVERIFY(drop(Fixture("random.ttf")));
        QTRY_COMPARE(script->shownMessages.size(), std::size_t(1));
        QCOMPARE(script->shownMessages[0].text, kRegistrationFailedMessage);
        QVERIFY(script->shownMessages[0].detail.contains(QStringLiteral("random.ttf")));
        // Refused already at drag-enter, by its file name.
        QVERIFY(!drop(Fixture("layouts.txt"))); // not a font's name: not taken
    }

    // Also run at fractional scales: see tests/CMakeLists.txt.
    void everyLineIsDrawn()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The grab has the screen's device pixel ratio, so logical points are scaled by it before
        // reading pixels.
        const QImage shown = window->grab().toImage();
        const qreal scale = shown.devicePixelRatio();
        // Looks at a 5×5 square of device pixels around the scaled point, skipping pixels outside
        // the image. Any pixel with red above 200, green between 80 and 180 and blue below 80
        // counts as orange.
        auto orangeNear = [&](QPointF at) {
            const QPoint centre = (at * scale).toPoint();
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const QPoint p = centre + QPoint(dx, dy);
                    if (!shown.rect().contains(p))
                        continue;
                    const QColor c = shown.pixelColor(p);
                    if (c.red() > 200 && c.green() > 80 && c.green() < 180 && c.blue() < 80)
                        return true;
                }
            return false;
        };
        int lines = 0;
        for (QWidget* box : window->findChildren<QWidget*>()) {
            const QString name = box->objectName();
            // Only underline, heading rule and frame widgets are checked. Every other widget is
            // skipped.
            if (!name.endsWith(QLatin1String("Underline")) && !name.startsWith(QLatin1String("headingRule"))
                && !name.endsWith(QLatin1String("Frame")))
                continue;
            ++lines;
            const QRectF r(box->mapTo(window.get(), QPoint(0, 0)), box->size());
            // The middle of each edge, half a pixel in.
            const QPointF edges[] = {{r.center().x(), r.top() + 0.5}, {r.center().x(), r.bottom() - 0.5},
                                     {r.left() + 0.5, r.center().y()}, {r.right() - 0.5, r.center().y()}};
            for (const QPointF& edge : edges)
                QVERIFY2(orangeNear(edge), qPrintable(QStringLiteral("%1 at %2,%3, scale %4")
                                                          .arg(name).arg(edge.x()).arg(edge.y()).arg(scale)));
        }
        // The count guards against a renamed line slipping out of the check.
        QCOMPARE(lines, 11); // five rules, four underlines, two frames
    }

    void theSmallPreviewShowsTheStartOfTheFaceName()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(chooseFont(WQY_MICROHEI).done());
        PreviewEdit& small = smallPreview();
        QCOMPARE(small.toPlainText(), QStringLiteral("WenQuanYi Micro Hei"));
        // The scroll bar at its minimum means the start of the name is in view. A maximum above
        // zero shows the name overflows the box.
        QCOMPARE(small.horizontalScrollBar()->value(), small.horizontalScrollBar()->minimum());
        QVERIFY(small.horizontalScrollBar()->maximum() > 0); // the name is wider than the box
        // The picture holds the start: the first glyph's ink at the left edge.
        const RgbImage picture = *window->RenderPreview(SmallPreview);
        // The leftmost eight columns must be more than 2% ink, which they are only if the first
        // glyph sits at the left edge.
        const RgbImage left = Crop(picture, 0, 8);
        QVERIFY2(Ink(left) > 0.02, qPrintable(QString::number(Ink(left))));
    }

    void aFontNamedLikeAnInstalledOneIsDrawnFromItsOwnFile()
    {
        // The installed DejaVu Sans draws letters; the file of the same
        // family and style draws solid blocks.
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")));
        QVERIFY(chooseFont(FixturePath("dejavu_twin.ttf")).done());
        // The file carries the same family name as an installed font.
        QCOMPARE(chosen.FaceName, QStringLiteral("DejaVu Sans"));
        // The preview uses a different family name than the face name, so the installed font of
        // that name is not drawn in its place.
        QVERIFY(window->previewFamily() != QStringLiteral("DejaVu Sans"));
        const double blocks = Ink(*window->RenderPreview(LargePreview));
        largePreview().setSelectionLength(-1);
        CharFormat installed = GetSelectionFormat(largePreview());
        // Keeps every other attribute and switches only the family to the installed one, so the
        // two pictures differ only in where the glyphs come from.
        installed.FontName = QStringLiteral("DejaVu Sans");
        SetSelectionFormat(largePreview(), installed);
        const double letters = Ink(*window->RenderPreview(LargePreview));
        QVERIFY2(blocks > 2 * letters, qPrintable(QString("%1 vs %2").arg(blocks).arg(letters)));
    }

    void aFontRewrittenAfterChoosingIsNeitherDrawnNorPackaged()
    {
        const std::string font = *dir / "font.ttf";
        fs::copy_file(WQY_MICROHEI, font);
        QVERIFY(chooseFont(font).done());
        const RgbImage before = *window->RenderPreview(LargePreview);
        // Rewritten in place with other bytes, then cut short: the window
        // keeps drawing from its own copy.
        {
            // Overwrites 64 KiB starting at offset 4096 with other bytes, then cuts the file to a
            // third of its size.
            std::fstream file(font, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(4096);
            file.write(std::string(65536, 'x').data(), 65536);
        }
        fs::resize_file(font, fs::file_size(font) / 3);
        const RgbImage after = *window->RenderPreview(LargePreview);
        // The picture is unchanged byte for byte, so drawing does not read the file again.
        QVERIFY(after.pixels == before.pixels);
        script->fileAnswers.push_back(*dir / "out.mtz");
        const Outcome made = window->OnGeneratePackageClicked();
        QCOMPARE(made.kind, Outcome::Kind::Failed);
        // Generation reads the file as it is now and fails, naming it in the reason, and writes no
        // archive.
        QVERIFY(made.reason.find(font) != std::string::npos);
        QVERIFY(!fs::exists(*dir / "out.mtz"));
        // Chosen again, it is what it is now: cut short, and refused.
        QVERIFY(!chooseFont(font).done());
    }

    void sizeAndColourRestyleTheSelection()
    {
        PreviewEdit& large = largePreview();
        large.setSelectionLength(-1);
        // setCurrentIndex alone applies nothing, as the next test shows, so the handler is called
        // directly. Index 16 gives 34 points.
        sizeList().setCurrentIndex(16); // 初号
        window->OnSizeItemSelected();
        QCOMPARE(GetSelectionFormat(large).PointSize, 34);

        const std::uint32_t value = ColorPicker::paletteColors().at(5);
        // Picking from the picker runs the window's handler without a direct call.
        colorPicker().pickPaletteColor(5); // the picker's event reaches the handler
        QCOMPARE(GetSelectionFormat(large), (CharFormat{QStringLiteral("宋体"), 34, 0, 0, value}));
        colorPicker().pickAutomatic();
        QCOMPARE(GetSelectionFormat(large).TextColor, AutomaticColor);
        smallPreview().setSelectionLength(-1);
        // After a size and two colour changes, the small preview's format is still the default
        // one.
        QCOMPARE(GetSelectionFormat(smallPreview()), CharFormat{}); // the small preview is never restyled
    }

    void onlyAnItemPickedFromTheListAppliesASize()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        largePreview().setSelectionLength(-1);
        SizeList& sizes = sizeList();
        sizes.setFocus();
        QVERIFY(sizes.hasFocus());
        // Typed into the box, a size applies nothing, confirmed with Return
        // or by leaving with Tab; neither do the arrow keys.
        for (Qt::Key confirm : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab}) {
            sizes.setFocus();
            // Ctrl+A selects the box's text so the typed digits replace it.
            QTest::keyClick(&sizes, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(&sizes, QStringLiteral("24"));
            QTest::keyClick(&sizes, confirm);
            // The size stays at 9 points after each way of confirming typed text.
            QCOMPARE(GetSelectionFormat(largePreview()).PointSize, 9);
        }
        sizes.setFocus();
        QTest::keyClick(&sizes, Qt::Key_Up);
        QCOMPARE(GetSelectionFormat(largePreview()).PointSize, 9);

        // Picked from the open list, it applies.
        sizes.setFocus();
        // Only a choice made in the open list applies. QTRY waits for the popup to show, and then
        // for the choice to reach the preview.
        sizes.showPopup();
        QTRY_VERIFY(sizes.view()->isVisible());
        sizes.view()->setCurrentIndex(sizes.model()->index(16, 0)); // 初号
        QTest::keyClick(sizes.view(), Qt::Key_Return);
        QTRY_COMPARE(GetSelectionFormat(largePreview()).PointSize, 34);
    }

    void previewPicturesHaveTheirSizesAndShowTheText()
    {
        const RgbImage large = *window->RenderPreview(LargePreview);
        const RgbImage small = *window->RenderPreview(SmallPreview);
        // Picture sizes in pixels, fixed for each preview.
        QCOMPARE(QSize(large.width, large.height), QSize(425, 758));
        QCOMPARE(QSize(small.width, small.height), QSize(69, 25));
        QVERIFY(Ink(large) > 0.002); // the sample text is in the picture
        // Exactly zero: the empty small preview draws no dark pixel at all.
        QCOMPARE(Ink(small), 0.0); // the small preview is empty until a font is chosen
    }

    void longWorkShowsProgressAndTakesNoInput()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The real interaction, whose progress dialog is modal and appears only after
        // kProgressDelayMs.
        QtInteraction real(window.get());
        bool progressShown = false;
        std::atomic<bool> looked{false};
        // Both input events fire at 100 ms, while the work runs, to check that the modal display
        // swallows them.
        QTimer::singleShot(100, [&] { QTest::mouseClick(&Control<QPushButton>(*window, "generateButton"), Qt::LeftButton); });
        QTimer::singleShot(100, [&] { QTest::keyClick(window.get(), Qt::Key_Escape); });
        // Checked 300 ms after the delay at which the progress dialog should have appeared.
        QTimer::singleShot(QtInteraction::kProgressDelayMs + 300, [&] {
            progressShown = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget()) != nullptr;
            // looked is atomic because the work function reads it on another thread, while the
            // timer writes it on the window's thread.
            looked = true;
        });
        // The work lasts until the display has been looked for, however slow the machine.
        WorkProgress progress;
        progress.total = 100;
        int result = 0;
        real.runWithProgress(QStringLiteral("working"), progress, [&](WorkProgress& work) {
            // Ends as soon as the check has run, or after about ten seconds. done stays capped at
            // the total of 100.
            for (int i = 0; i < 1000 && !looked; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                work.done = std::min<std::uint64_t>(100, work.done + 1);
            }
            result = 7;
        });
        // The work function ran to its end, and runWithProgress returned only after it.
        QCOMPARE(result, 7);
        QVERIFY(progressShown);
        // Neither the click nor Escape cancelled the work.
        QVERIFY(!progress.cancel);
        // No modal widget remains open after the work returns.
        QVERIFY(!QApplication::activeModalWidget());
        // Neither the click nor Esc reached the window while it worked.
        QVERIFY(script->shownMessages.empty());
        QVERIFY(window->isVisible());
    }

    void closingTheWindowDuringWorkCancelsItThenCloses()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QtInteraction real(window.get());
        // The close request arrives while the work runs. It must set cancel instead of closing at
        // once.
        QTimer::singleShot(100, [&] { window->close(); });
        WorkProgress progress;
        bool stoppedByCancel = false;
        real.runWithProgress(QStringLiteral("working"), progress, [&](WorkProgress& work) {
            // Polls cancel for up to twenty seconds, so a close that never cancelled would show up
            // as stoppedByCancel false.
            for (int i = 0; i < 2000 && !work.cancel; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stoppedByCancel = work.cancel;
        });
        QVERIFY(stoppedByCancel);
        QVERIFY(window->isVisible()); // not while the work ran
        // The close happens only after the work returns, so QTRY waits for it.
        QTRY_VERIFY(!window->isVisible());
    }

    void closingTheWindowDuringAGenerationLeavesNothing()
    {
        const std::string font = *dir / "font.ttf";
        fs::copy_file(UMING, font);
        chooseFont(font);
        script->fileAnswers.push_back(*dir / "out.mtz");
        // The person closes the window as the work starts.
        script->duringWork = [](WorkProgress& work) { work.cancel = true; };
        const Outcome made = window->OnGeneratePackageClicked();
        QCOMPARE(made.kind, Outcome::Kind::Cancelled);
        QVERIFY(script->shownMessages.empty());
        // A cancelled generation leaves no staging copy and no archive.
        QVERIFY(!window->generator().staging());
        QVERIFY(!fs::exists(*dir / "out.mtz"));
    }

    void theSystemsDialogsAsTheyAreShown()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QtInteraction real(window.get());
        // The window's own dialog settings, as the scripted seam saw them.
        window->OnSelectFontClicked();
        QVERIFY(chooseFont(FixturePath("names.ttf")).done());
        // A queued nullopt cancels the save dialog, recorded as shownDialogs[2].
        script->fileAnswers.push_back(std::nullopt);
        window->OnGeneratePackageClicked();
        QCOMPARE(script->shownDialogs.size(), std::size_t(3));
        const FileDialog open = script->shownDialogs[0];
        const FileDialog save = script->shownDialogs[2];

        // The open dialog offers exactly "*.ttf" and "*.ttc".
        QStringList types;
        // The timer fires inside the dialog's modal loop. fileTypeCombo is the name of the file
        // type list in Qt's own widget-based file dialog.
        QTimer::singleShot(200, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
                for (int i = 0; i < combo->count(); ++i)
                    types << combo->itemText(i);
            dialog->reject();
        });
        // chooseFile returns no path when the dialog is rejected.
        QVERIFY(!real.chooseFile(open));
        QCOMPARE(types, (QStringList{QStringLiteral("*.ttf"), QStringLiteral("*.ttc")}));

        // The save dialog refuses a name in a folder that does not exist, and stays open.
        QString warning;
        bool stayedOpen = false;
        QTimer::singleShot(200, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // The inner timers run after the Return below: first the warning box is accepted, then
            // the test checks the dialog is still open before rejecting it.
            QTimer::singleShot(200, [&, dialog] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    warning = box->text();
                    box->accept();
                }
                QTimer::singleShot(100, [&, dialog] {
                    stayedOpen = dialog->isVisible();
                    dialog->reject();
                });
            });
            // Typed into the name box and confirmed, as a person does.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name)
                return dialog->reject();
            name->setText(QString::fromStdString(*dir / "no/such/folder/out.mtz"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        QVERIFY(!real.chooseFile(save));
        // The warning text is in English because Qt's translations are loaded only by a later
        // test.
        QVERIFY2(warning.contains(QStringLiteral("Directory not found")), qPrintable(warning));
        QVERIFY(stayedOpen);

        // The message box is the system's: owned by no window, the reason under the message.
        QString detail;
        QWidget* parent = window.get();
        // Reads the text under the message and the parent widget before accepting the box.
        QTimer::singleShot(200, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                detail = box->informativeText();
                parent = box->parentWidget();
                box->accept();
            }
        });
        real.showMessage(kPackageFailedMessage, MessageStyle::Information, kDefaultCaption, QStringLiteral("why"));
        QCOMPARE(detail, QStringLiteral("why"));
        // The box has no parent widget, even though the interaction was given the window.
        QCOMPARE(parent, nullptr);
    }

    void escapeClosesTheWindow()
    {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        edit("authorEdit").setFocus();
        // Escape is sent to a line edit that has focus, and the window still closes.
        QTest::keyClick(&edit("authorEdit"), Qt::Key_Escape);
        QVERIFY(!window->isVisible());
    }

    void creditLinesOpenTheAuthorsPages()
    {
        // Clicked twice: each click opens the link again. The banner click below opens nothing.
        QTest::mouseClick(&Control<QLabel>(*window, "creditLink"), Qt::LeftButton);
        QTest::mouseClick(&Control<QLabel>(*window, "creditLink"), Qt::LeftButton);
        QTest::mouseClick(&Control<QLabel>(*window, "homePageLink"), Qt::LeftButton);
        QTest::mouseClick(&Control<QWidget>(*window, "banner"), Qt::LeftButton);
        QCOMPARE(script->openedUrls,
                 (std::vector<QUrl>{QUrl(kForumProfileUrl), QUrl(kForumProfileUrl), QUrl(kHomePageUrl)}));
        QVERIFY(script->shownMessages.empty());
    }

    // Each row gives a filter string and the expected flat list of display and pattern pairs. The
    // rows cover an extra trailing separator, trailing white space, a single piece with no
    // pattern, and empty or blank input.
    void filterList_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected"); // display, pattern, display, pattern…
        QTest::newRow("fonts") << "*.ttf|*.ttf|*.ttc|*.ttc" << QStringList{"*.ttf", "*.ttf", "*.ttc", "*.ttc"};
        QTest::newRow("already ended") << "*.ttf|*.ttf|*.ttc|*.ttc||" << QStringList{"*.ttf", "*.ttf", "*.ttc", "*.ttc"};
        QTest::newRow("white space") << "*.ttf|*.ttf|*.ttc|*.ttc  \t" << QStringList{"*.ttf", "*.ttf", "*.ttc", "*.ttc"};
        QTest::newRow("package") << "*.mtz" << QStringList{"*.mtz", ""};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("only space") << "   " << QStringList{};
    }

    void filterList()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QStringList got;
        // Flattens each entry into display then pattern, the same shape as the expected list.
        for (const FilterEntry& entry : FilterList(filter))
            got << entry.display << entry.pattern;
        QCOMPARE(got, expected);
    }

    void longProposalsAreCut()
    {
        FileDialog dialog;
        // Characters are cut, not bytes: 300 Chinese characters are 900 bytes.
        dialog.fileName.clear();
        for (int i = 0; i < 300; ++i)
            dialog.fileName += "字";
        // The proposal is cut to 259 characters, not 259 bytes.
        QCOMPARE(InitialFileName(dialog), QString(259, QChar(0x5B57)));
        // The queue is empty, so the dialog cancels and its setting is left as it was.
        QVERIFY(!ShowFileDialog(*script, dialog));
        QCOMPARE(dialog.fileName.size(), std::size_t(900)); // a cancelled dialog keeps the setting
    }

    void fileNamesFromFaceNames()
    {
        // Slash, backslash, colon and tab each become an underscore.
        QCOMPARE(FileNameFromFaceName(QStringLiteral("A/B\\C:D\tE")), QStringLiteral("A_B_C_D_E"));
        // Chinese characters are kept as they are.
        QCOMPARE(FileNameFromFaceName(QStringLiteral("文泉驿微米黑")), QStringLiteral("文泉驿微米黑"));
    }

    // Late: it leaves Qt speaking Chinese, and no test after it reads Qt's texts.
    void qtSpeaksTheUsersLanguage()
    {
        // Loads Qt's own translations for the Chinese locale into the running application.
        QVERIFY(LoadQtTranslations(*qApp, QLocale(QStringLiteral("zh_CN"))));
        QMessageBox box(QMessageBox::Information, kDefaultCaption, kPackageWrittenMessage, QMessageBox::Ok);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        QFileDialog dialog;
        // The widget-based dialog is used so its buttons can be found and read.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Open)->text(), QStringLiteral("打开(&O)"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
        // The same dialog switched to save mode relabels its accept button.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QCOMPARE(buttons->button(QDialogButtonBox::Save)->text(), QStringLiteral("保存(&S)"));
    }

    void bannerIsShrunkToFitAndCentred()
    {
        // FitPicture(box, picture) scales the picture down to fit and centres it. 574×57 into
        // 592×48 scales by 48/57, giving 483 wide and x = (592 − 483) / 2 = 54.
        QCOMPARE(FitPicture({592, 48}, {574, 57}), QRect(54, 0, 483, 48));
        // A picture that already fits is not enlarged: 20×18 in 24×19 is only centred, at x = 2
        // and y = 0.
        QCOMPARE(FitPicture({24, 19}, {20, 18}), QRect(2, 0, 20, 18));
        // The smaller ratio wins: min(24/25, 19/20) = 0.95 turns 25×20 into 23×19, at x = 0.
        QCOMPARE(FitPicture({24, 19}, {25, 20}), QRect(0, 0, 23, 19));
    }
};

// Makes the application and runs the private slots in declaration order, which is why the
// translation test sits late. The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
