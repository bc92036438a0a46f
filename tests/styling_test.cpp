// The preview boxes, their character format, the size list and the colour
// picker, on the offscreen platform.

#include "font/char_format.h"
#include "font/color_picker.h"
#include "font/font_size_table.h"
#include "font/preview_edit.h"
#include "font/styling.h"

#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

#include <optional>

using namespace quorvane;

// Tests the styling code of the main window: converting between CharFormat and QTextCharFormat,
// parsing the stored size table, and the handlers that fill the size list and apply a size or
// colour to a preview box. They also test the PreviewEdit boxes and the ColorPicker widget. Each
// `_data` slot fills rows that QtTest feeds one at a time to the slot of the same name. The three
// Q_DECLARE_METATYPE lines let those rows carry the types through QVariant. Most tests build a
// Window, call a handler with its controls, and then read each character's format back through
// FormatAt to check which characters changed.
Q_DECLARE_METATYPE(quorvane::CharFormat)
Q_DECLARE_METATYPE(QTextCharFormat)
Q_DECLARE_METATYPE(quorvane::PreviewEdit::Lines)

namespace quorvane {

// Readable failure messages for QCOMPARE.
char* toString(const CharFormat& format)
{
    return qstrdup(QStringLiteral("{%1, %2 pt, offset %3, effects %4, colour %5}")
                       .arg(format.FontName)
                       .arg(format.PointSize)
                       .arg(format.Offset)
                       .arg(format.Effects)
                       .arg(format.TextColor, 8, 16, QLatin1Char('0'))
                       .toUtf8()
                       .constData());
}

} // namespace quorvane

namespace {

// The size list as it must appear, in order.
const std::vector<std::pair<QString, int>> kExpectedSizes = {
    {"8", 8},     {"9", 9},     {"10", 10},   {"11", 11},   {"12", 12},   {"14", 14},
    {"16", 16},   {"18", 18},   {"20", 20},   {"22", 22},   {"24", 24},   {"26", 26},
    {"28", 28},   {"36", 36},   {"48", 48},   {"72", 72},   {"初号", 34}, {"小初", 36},
    {"一号", 26}, {"小一", 24}, {"二号", 22}, {"小二", 18}, {"三号", 16}, {"小三", 15},
    {"四号", 14}, {"小四", 12}, {"五号", 11}, {"小五", 9},  {"六号", 7},  {"七号", 6},
    {"八号", 5},
};

// The arguments are in a different order from the struct's fields: the effects come before the
// offset.
CharFormat Format(const QString& name, int points, std::uint32_t effects, int offset,
                  std::uint32_t color)
{
    CharFormat format;
    format.FontName = name;
    format.PointSize = points;
    format.Effects = effects;
    format.Offset = offset;
    format.TextColor = color;
    return format;
}

// The format the character at position has of its own.
QTextCharFormat RawFormatAt(const PreviewEdit& box, int position)
{
    QTextCursor cursor(box.document());
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

CharFormat FormatAt(const PreviewEdit& box, int position)
{
    return FromTextCharFormat(RawFormatAt(box, position));
}

// The anchor is at start and the cursor at end, so the range selects [start, end).
QTextCursor Range(const PreviewEdit& box, int start, int end)
{
    QTextCursor cursor(box.document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    return cursor;
}

// The alpha byte is masked off because images read back as ARGB may carry a full alpha that the
// compared colour lacks. Only the RGB parts are compared.
int CountPixels(const QImage& image, QRgb color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
    return count;
}

// The controls of the main window that take part, with a scripted colour dialog.
struct Window {
    QWidget top;
    PreviewEdit large{PreviewEdit::Lines::Multiple, &top};
    PreviewEdit small{PreviewEdit::Lines::Single, &top};
    QComboBox sizes{&top};
    std::optional<QColor> dialogAnswer;
    std::vector<QColor> dialogInitials;
    // The callback stands in for the colour dialog. It records each initial colour it is given and
    // returns dialogAnswer, where std::nullopt acts as a cancelled dialog.
    ColorPicker picker{[this](const QColor& initial) {
                           dialogInitials.push_back(initial);
                           return dialogAnswer;
                       },
                       &top};

    Window()
    {
        // The two boxes and the picker get fixed sizes, so render() produces images of known size
        // in the pixel tests.
        large.setGeometry(0, 0, 258, 200);
        small.setGeometry(0, 210, 88, 25);
        sizes.setGeometry(100, 210, 120, 20);
        picker.setGeometry(100, 240, 111, 20);
        top.resize(300, 270);
    }

    // Focus changes only take effect in an active window. Tests that move focus therefore QVERIFY
    // this and stop if activation times out.
    bool showActive()
    {
        top.show();
        top.activateWindow();
        return QTest::qWaitForWindowActive(&top);
    }
};

// Picks a picker entry in the data tables. colorPicked sends both Other values to pickOther and
// always confirms there, so OtherCancelled only matters in pickerChoices.
enum class Choice { Palette, Automatic, OtherConfirmed, OtherCancelled };

} // namespace

Q_DECLARE_METATYPE(Choice)

class StylingTest : public QObject {
    Q_OBJECT

private slots:
    void toTextCharFormat_data()
    {
        QTest::addColumn<CharFormat>("format");
        QTest::addColumn<QStringList>("families");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("underline");
        QTest::addColumn<bool>("strikeOut");
        // An invalid QColor in this column means the converted format must have no ForegroundBrush
        // property at all.
        QTest::addColumn<QColor>("foreground"); // invalid: none
        QTest::addColumn<double>("baselineOffset");

        const QStringList song{"宋体"};
        // CharFormat{} converts to the 宋体 family, with no effects, no brush and no baseline
        // offset.
        QTest::newRow("defaults")
            << CharFormat{} << song << false << false << false << false << QColor() << 0.0;
        // The colour packs red in the low byte: 0x000080FF gives red 255, green 128 and blue 0.
        QTest::newRow("colour") << Format("宋体", 9, 0, 0, 0x000080FF) << song << false << false
                                << false << false << QColor(255, 128, 0) << 0.0;
        // Zero is a real colour, black, and gets a brush. Only AutomaticColor leaves the brush
        // out.
        QTest::newRow("black is a colour") << Format("宋体", 9, 0, 0, 0) << song << false << false
                                           << false << false << QColor(0, 0, 0) << 0.0;
        QTest::newRow("bold") << Format("宋体", 9, EffectBold, 0, AutomaticColor) << song << true
                              << false << false << false << QColor() << 0.0;
        QTest::newRow("italic") << Format("宋体", 9, EffectItalic, 0, AutomaticColor) << song
                                << false << true << false << false << QColor() << 0.0;
        QTest::newRow("underline") << Format("宋体", 9, EffectUnderline, 0, AutomaticColor)
                                   << song << false << false << true << false << QColor() << 0.0;
        QTest::newRow("strike-out") << Format("宋体", 9, EffectStrikeOut, 0, AutomaticColor)
                                    << song << false << false << false << true << QColor() << 0.0;
        // EffectProtected sets none of the four font flags, yet it survives the round trip at the
        // end of the test.
        QTest::newRow("protected") << Format("宋体", 9, EffectProtected, 0, AutomaticColor)
                                   << song << false << false << false << false << QColor() << 0.0;
        // The offset is in points and becomes a percentage of the point size: 3 at 12 points gives
        // 25.0, and -2 at 10 points gives -20.0.
        QTest::newRow("raised") << Format("Face", 12, 0, 3, AutomaticColor) << QStringList{"Face"}
                                << false << false << false << false << QColor() << 25.0;
        QTest::newRow("lowered") << Format("Face", 10, 0, -2, 0x00FF0000) << QStringList{"Face"}
                                 << false << false << false << false << QColor(0, 0, 255)
                                 << -20.0;
        // An empty name gives an empty family list instead of a list holding "". EffectsMask turns
        // on all four font flags.
        QTest::newRow("no face") << Format("", 9, EffectsMask, 0, AutomaticColor) << QStringList{}
                                 << true << true << true << true << QColor() << 0.0;
    }

    void toTextCharFormat()
    {
        QFETCH(CharFormat, format);
        QFETCH(QStringList, families);
        QFETCH(QColor, foreground);
        QFETCH(double, baselineOffset);

        const QTextCharFormat converted = ToTextCharFormat(format);
        QCOMPARE(converted.property(QTextFormat::FontFamilies).toStringList(), families);
        QCOMPARE(converted.fontPointSize(), double(format.PointSize));
        QTEST(converted.fontWeight() == QFont::Bold, "bold");
        QTEST(converted.fontItalic(), "italic");
        QTEST(converted.fontUnderline(), "underline");
        QTEST(converted.fontStrikeOut(), "strikeOut");
        QCOMPARE(converted.hasProperty(QTextFormat::ForegroundBrush), foreground.isValid());
        if (foreground.isValid())
            QCOMPARE(converted.foreground().color(), foreground);
        QCOMPARE(converted.baselineOffset(), baselineOffset);

        // Every row must also convert back to exactly the CharFormat it started from.
        QCOMPARE(FromTextCharFormat(converted), format);
    }

    void fromTextCharFormat_data()
    {
        QTest::addColumn<QTextCharFormat>("format");
        QTest::addColumn<CharFormat>("expected");

        QTextCharFormat half;
        half.setFontFamilies({"Face"});
        half.setFontPointSize(10.5);
        // Fractional sizes are truncated, so 10.5 points becomes 10.
        QTest::newRow("10.5 points") << half << Format("Face", 10, 0, 0, AutomaticColor);

        // A format with nothing set reads as an empty name, 0 points, no effects and the automatic
        // colour.
        QTest::newRow("nothing set") << QTextCharFormat() << Format("", 0, 0, 0, AutomaticColor);

        QTextCharFormat two;
        two.setFontFamilies({"First", "Second"});
        two.setFontPointSize(9);
        // Only the first family becomes FontName.
        QTest::newRow("first family") << two << Format("First", 9, 0, 0, AutomaticColor);

        QTextCharFormat colored;
        colored.setForeground(QColor(0x12, 0x34, 0x56));
        // QColor(0x12, 0x34, 0x56) packs to 0x00563412, with red in the low byte.
        QTest::newRow("colour") << colored << Format("", 0, 0, 0, 0x00563412);

        QTextCharFormat noBrush;
        noBrush.setForeground(QBrush(Qt::NoBrush));
        // A brush with Qt::NoBrush reads as automatic, the same as having no brush at all.
        QTest::newRow("no brush") << noBrush << Format("", 0, 0, 0, AutomaticColor);

        QTextCharFormat styled;
        styled.setFontWeight(QFont::Bold);
        styled.setFontItalic(true);
        styled.setFontUnderline(true);
        styled.setFontStrikeOut(true);
        // Bold, italic, underline and strike-out together give the effects value 15.
        QTest::newRow("effects") << styled << Format("", 0, 15, 0, AutomaticColor);

        QTextCharFormat raised;
        raised.setFontPointSize(12);
        raised.setBaselineOffset(50);
        // A baseline offset set directly on a QTextCharFormat is also read back in points: 50
        // percent of 12 points gives 6.
        QTest::newRow("offset of Qt's own") << raised << Format("", 12, 0, 6, AutomaticColor);
    }

    void fromTextCharFormat()
    {
        QFETCH(QTextCharFormat, format);
        QTEST(FromTextCharFormat(format), "expected");
    }

    void parseStoredTable()
    {
        // The built-in FontSizeTable must parse to exactly kExpectedSizes, item by item.
        const std::vector<FontSizeItem> items = ParseFontSizeTable(FontSizeTable);
        QCOMPARE(items.size(), kExpectedSizes.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i].text, kExpectedSizes[i].first);
            QCOMPARE(items[i].points, kExpectedSizes[i].second);
        }
    }

    void parseSplitting_data()
    {
        QTest::addColumn<QByteArray>("stored");
        // Each parsed item is written as "text=points" so a whole row can be compared in one
        // QCOMPARE.
        QTest::addColumn<QStringList>("items"); // text=points

        // The separator is the full-width "；". A trailing separator adds no empty item.
        QTest::newRow("trailing separator") << QByteArray("1；2；") << QStringList{"1=1", "2=2"};
        QTest::newRow("no trailing separator")
            << QByteArray("1；2") << QStringList{"1=1", "2=2"};
        // An empty piece between two separators still yields an item, with empty text and 0
        // points.
        QTest::newRow("empty middle piece")
            << QByteArray("1；；2；") << QStringList{"1=1", "=0", "2=2"};
        // "|" separates the shown text from the point size. A piece without "|" uses its own text
        // as the size.
        QTest::newRow("named") << QByteArray("小五|9；") << QStringList{"小五=9"};
        // With more than two parts, the expected item is text "5" with 5 points.
        QTest::newRow("three parts") << QByteArray("5|x|7；") << QStringList{"5=5"};
        // Text that is not a number gives 0 points; both "abc" and "x|y" give 0.
        QTest::newRow("not numbers") << QByteArray("abc；x|y；") << QStringList{"abc=0", "x=0"};
        // The ASCII ";" is not a separator. "1;2" stays one item, and its size reads as 1.
        QTest::newRow("ASCII semicolon") << QByteArray("1;2；") << QStringList{"1;2=1"};
        // Empty input yields no items at all, not one empty item.
        QTest::newRow("empty") << QByteArray() << QStringList{};
    }

    void parseSplitting()
    {
        QFETCH(QByteArray, stored);
        QStringList items;
        for (const FontSizeItem& item :
             ParseFontSizeTable(std::string_view(stored.constData(), stored.size())))
            items << QStringLiteral("%1=%2").arg(item.text).arg(item.points);
        QTEST(items, "items");
    }

    void mainWindowCreated()
    {
        Window w;
        w.large.setPlainText("MIUI");
        QSignalSpy picked(&w.sizes, &QComboBox::activated);
        // The spy shows that filling the list and choosing its current entry does not emit
        // activated, so nothing is applied to a box at this point.
        OnMainWindowCreated(w.sizes);

        QCOMPARE(std::size_t(w.sizes.count()), kExpectedSizes.size());
        for (int i = 0; i < w.sizes.count(); ++i) {
            QCOMPARE(w.sizes.itemText(i), kExpectedSizes[std::size_t(i)].first);
            QCOMPARE(w.sizes.itemData(i, Qt::UserRole).toInt(), kExpectedSizes[std::size_t(i)].second);
        }
        // Index 26 is 五号, which is 11 points in the table. The large box still reports 9 points,
        // so creating the list leaves the box's format alone.
        QCOMPARE(w.sizes.currentIndex(), 26);
        QCOMPARE(w.sizes.currentText(), QString("五号"));
        QCOMPARE(picked.count(), 0);
        QCOMPARE(GetSelectionFormat(w.large).PointSize, 9);
        QCOMPARE(FormatAt(w.large, 0).PointSize, 9);
    }

    void sizeItemSelected_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("points");
        QTest::newRow("初号") << "初号" << 34;
        QTest::newRow("小初") << "小初" << 36;
        QTest::newRow("五号") << "五号" << 11;
        QTest::newRow("八号") << "八号" << 5;
        QTest::newRow("72") << "72" << 72;
    }

    void sizeItemSelected()
    {
        QFETCH(QString, item);
        QFETCH(int, points);
        Window w;
        w.large.setPlainText("abcdef");
        w.small.setPlainText("Face");
        // The starting format has effects, an offset and a colour, so the test can see which of
        // these the size handler keeps.
        const CharFormat before = Format("Face A", 12, EffectBold | EffectItalic | EffectUnderline,
                                         2, 0x0000FF00);
        // A length of -1 selects the whole text, so `before` goes to all six characters before the
        // real selection [1, 4) is set.
        w.large.setSelectionLength(-1);
        SetSelectionFormat(w.large, before);
        w.large.setSelection(Range(w.large, 1, 4));
        const QString smallBefore = w.small.document()->toHtml();
        OnMainWindowCreated(w.sizes);
        // The selected entry's Qt::UserRole data supplies the size; for example, 小初 gives 36
        // points, not the largest numeric entry.
        w.sizes.setCurrentIndex(w.sizes.findText(item));

        OnSizeItemSelected(w.large, w.sizes);

        // Inside the selection the size is replaced and the effects and offset are cleared. The
        // name and colour are kept. Characters outside [1, 4) keep `before`, and the small box's
        // HTML stays unchanged.
        const CharFormat after = Format("Face A", points, 0, 0, 0x0000FF00);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(FormatAt(w.large, i), i >= 1 && i < 4 ? after : before);
        QCOMPARE(w.small.document()->toHtml(), smallBefore);
    }

    void colorPicked_data()
    {
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<uint>("color");
        QTest::newRow("first palette entry") << Choice::Palette << 0x00000000u;
        QTest::newRow("透明") << Choice::Automatic << uint(AutomaticColor);
        QTest::newRow("其它颜色...") << Choice::OtherConfirmed << 0x00030201u;
    }

    void colorPicked()
    {
        QFETCH(Choice, choice);
        QFETCH(uint, color);
        Window w;
        w.large.setPlainText("abcdef");
        w.small.setPlainText("Face");
        // As pasted rich text might carry it: half a point and bold.
        QTextCharFormat pasted;
        pasted.setFontFamilies({"Face B"});
        pasted.setFontPointSize(10.5);
        pasted.setFontWeight(QFont::Bold);
        pasted.setForeground(QColor(0, 255, 0));
        // All six characters get the pasted format, then only the first three are selected.
        Range(w.large, 0, 6).setCharFormat(pasted);
        w.large.setSelection(Range(w.large, 0, 3));
        const QString smallBefore = w.small.document()->toHtml();
        // The picker starts at a different colour than the one picked, so the handler must read
        // the picker's new colour.
        w.picker.setCurrentColor(0x00123456);
        w.dialogAnswer = QColor(1, 2, 3);

        switch (choice) {
        case Choice::Palette: w.picker.pickPaletteColor(0); break;
        case Choice::Automatic: w.picker.pickAutomatic(); break;
        // Both Other values land here; with dialogAnswer set, the dialog confirms (1, 2, 3), which
        // packs to 0x00030201.
        default: w.picker.pickOther(); break;
        }
        OnColorPicked(w.large, w.picker);

        for (int i = 0; i < 3; ++i) {
            // Applying a colour also clears the bold and truncates the 10.5 points to 10 in the
            // selected range.
            QCOMPARE(FormatAt(w.large, i), Format("Face B", 10, 0, 0, color));
            // Choosing the automatic colour removes the ForegroundBrush property entirely instead
            // of storing some brush.
            QCOMPARE(RawFormatAt(w.large, i).hasProperty(QTextFormat::ForegroundBrush),
                     color != AutomaticColor);
        }
        // The fourth character is outside the selection and keeps its pasted bold and green.
        // QColor(0, 255, 0) reads as 0x0000FF00.
        QCOMPARE(FormatAt(w.large, 3), Format("Face B", 10, EffectBold, 0, 0x0000FF00));
        QCOMPARE(w.small.document()->toHtml(), smallBefore);
    }

    // Only text typed next at the caret takes the new format, also after the
    // focus went to the list and back.
    void restyleWithoutSelection_data()
    {
        QTest::addColumn<bool>("size");
        QTest::addColumn<CharFormat>("typed");
        QTest::newRow("size") << true << Format("宋体", 34, 0, 0, AutomaticColor);
        QTest::newRow("colour") << false << Format("宋体", 9, 0, 0, 0x00030201);
    }

    void restyleWithoutSelection()
    {
        QFETCH(bool, size);
        QFETCH(CharFormat, typed);
        Window w;
        QVERIFY(w.showActive());
        w.large.setPlainText("abc");
        OnMainWindowCreated(w.sizes);
        w.large.setFocus();
        // A length of 0 leaves only a caret at position 0, so the typed text later goes before
        // "abc".
        w.large.setSelectionLength(0);
        // Moving focus to the list first checks that the pending format survives the box losing
        // focus.
        w.sizes.setFocus();

        if (size) {
            w.sizes.setCurrentIndex(w.sizes.findText("初号"));
            OnSizeItemSelected(w.large, w.sizes);
        } else {
            w.picker.setCurrentColor(0x00030201);
            OnColorPicked(w.large, w.picker);
        }
        // With no selection, the handlers must not restyle the existing text.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(FormatAt(w.large, i), CharFormat{});

        w.large.setFocus();
        QTest::keyClicks(&w.large, "xy");
        QCOMPARE(w.large.toPlainText(), QString("xyabc"));
        // Only the two typed characters carry the new format: 初号 gives 34 points, and the colour
        // row gives 0x00030201.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(FormatAt(w.large, i), i < 2 ? typed : CharFormat{});
    }

    void defaultFormat_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::newRow("empty box") << "";
        QTest::newRow("styled text") << "abc";
    }

    void defaultFormat()
    {
        QFETCH(QString, initial);
        Window w;
        QVERIFY(w.showActive());
        w.small.setPlainText(initial);
        // A format of the text's own, or of the caret only.
        if (!initial.isEmpty())
            w.small.setSelection(Range(w.small, 1, 2));
        // With text, this gives character 1 a format of its own. With an empty box, only the caret
        // gets it. Both cases must be overridden below.
        SetSelectionFormat(w.small, Format("Other", 20, EffectBold, 0, 0x000000FF));
        const CharFormat format = Format("Face", 14, 0, 0, 0x00FF0000);

        // SetDefaultFormat must replace the format of every existing character and of the caret.
        // Otherwise the "Other" format would show up in the checks that follow.
        SetDefaultFormat(w.small, format);
        for (int i = 0; i < initial.size(); ++i)
            QCOMPARE(FormatAt(w.small, i), format);
        w.small.setFocus();
        // Key_End moves the caret to the end, so the typed text follows the existing text and must
        // also take `format`.
        QTest::keyClick(&w.small, Qt::Key_End);
        QTest::keyClicks(&w.small, "xy");
        const QString text = w.small.toPlainText();
        QCOMPARE(text, initial + "xy");
        for (int i = 0; i < text.size(); ++i)
            QCOMPARE(FormatAt(w.small, i), format);

        w.sizes.setFocus();
        // Replacing the text while another control has focus must still give the new text the
        // default format.
        w.small.setPlainText("Face name");
        QCOMPARE(FormatAt(w.small, 0), format);
        // A font given to the window later does not reach the box.
        w.top.setFont(QFont("Window", 30));
        QCOMPARE(w.small.document()->defaultFont().family(), QString("Face"));
        QCOMPARE(w.small.document()->defaultFont().pointSize(), 14);
    }

    // Setting the format the text already has changes nothing on screen.
    void defaultFormatKeepsTextDrawn()
    {
        PreviewEdit box(PreviewEdit::Lines::Multiple, nullptr);
        box.resize(258, 100);
        box.setPlainText("Just for Android fans.");
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QImage before(box.size(), QImage::Format_RGB32);
        box.render(&before);
        SetDefaultFormat(box, CharFormat{});
        QImage after(box.size(), QImage::Format_RGB32);
        box.render(&after);
        // The before image must contain some non-white pixels, which shows text was drawn.
        // Otherwise the equality below would pass on two blank images.
        QVERIFY(CountPixels(before, qRgb(255, 255, 255)) < before.width() * before.height());
        QCOMPARE(after, before);
    }

    // Text without a format of its own shows, and reports, the default one.
    void unformattedTextReportsDefault()
    {
        PreviewEdit box(PreviewEdit::Lines::Multiple, nullptr);
        const CharFormat format = Format("Face", 14, EffectItalic, 0, AutomaticColor);
        SetDefaultFormat(box, format);
        // The text is inserted with an empty format, so the characters have no format of their
        // own.
        QTextCursor(box.document()).insertText("abc", QTextCharFormat());
        // The raw character format is empty, which reads as an empty name and 0 points.
        QCOMPARE(FormatAt(box, 0), Format("", 0, 0, 0, AutomaticColor));
        box.setSelection(Range(box, 0, 2));
        // GetSelectionFormat fills what the characters lack from the box's default format, so the
        // selection reports `format`.
        QCOMPARE(GetSelectionFormat(box), format);
    }

    void previewSettings_data()
    {
        QTest::addColumn<PreviewEdit::Lines>("lines");
        QTest::addColumn<int>("wrap");
        QTest::addColumn<int>("verticalBar");
        QTest::newRow("single") << PreviewEdit::Lines::Single << int(QTextEdit::NoWrap)
                                << int(Qt::ScrollBarAlwaysOff);
        QTest::newRow("multiple") << PreviewEdit::Lines::Multiple << int(QTextEdit::WidgetWidth)
                                  << int(Qt::ScrollBarAsNeeded);
    }

    void previewSettings()
    {
        QFETCH(PreviewEdit::Lines, lines);
        QWidget top;
        PreviewEdit box(lines, &top);
        QCOMPARE(box.frameShape(), QFrame::NoFrame);
        QCOMPARE(box.palette().color(QPalette::Base), QColor(Qt::white));
        QVERIFY(!box.acceptRichText());
        QTEST(int(box.lineWrapMode()), "wrap");
        QTEST(int(box.verticalScrollBarPolicy()), "verticalBar");
        QCOMPARE(box.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // A new box reports CharFormat{} for its selection, and its document's default font is 宋体
        // at 9 points.
        QCOMPARE(GetSelectionFormat(box), CharFormat{});
        QCOMPARE(box.document()->defaultFont().family(), QString("宋体"));
        QCOMPARE(box.document()->defaultFont().pointSize(), 9);
    }

    void enterKey_data()
    {
        QTest::addColumn<PreviewEdit::Lines>("lines");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("single") << PreviewEdit::Lines::Single << "ab" << false;
        QTest::newRow("multiple") << PreviewEdit::Lines::Multiple << "a\nb" << true;
    }

    void enterKey()
    {
        QFETCH(PreviewEdit::Lines, lines);
        QWidget top;
        PreviewEdit box(lines, &top);
        top.show();
        top.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&top));
        box.setFocus();
        QTest::keyClicks(&box, "a");
        // The event is sent directly instead of through QTest so that its accepted flag can be
        // read afterwards.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(&box, &enter);
        QTest::keyClicks(&box, "b");
        QTEST(box.toPlainText(), "text");
        // The single-line box leaves Return unaccepted and inserts nothing, so "a" and "b" join
        // into "ab". The multi-line box accepts it and starts a new line.
        QTEST(enter.isAccepted(), "accepted");
    }

    void selectionHiddenButKept()
    {
        Window w;
        QVERIFY(w.showActive());
        w.large.setPlainText("abcdef");
        w.large.setFocus();
        w.large.setSelection(Range(w.large, 1, 4));
        QCOMPARE(w.large.textCursor().selectedText(), QString("bcd"));

        w.sizes.setFocus();
        // When focus leaves, the visible selection disappears, but selection() still holds the
        // range.
        QVERIFY(!w.large.textCursor().hasSelection());
        QCOMPARE(w.large.selection().selectedText(), QString("bcd"));

        // The remembered selection follows edits made meanwhile, and takes a format.
        QTextCursor(w.large.document()).insertText("XY");
        // The remembered range moves with the text: inserting "XY" shifts [1, 4) to [3, 6).
        QCOMPARE(w.large.selection().selectionStart(), 3);
        SetSelectionFormat(w.large, Format("宋体", 20, 0, 0, AutomaticColor));
        for (int i = 0; i < 8; ++i)
            QCOMPARE(FormatAt(w.large, i).PointSize, i >= 3 && i < 6 ? 20 : 9);

        w.large.setFocus();
        // Returning focus makes the remembered range the visible selection again, at its new
        // place.
        QCOMPARE(w.large.textCursor().selectionStart(), 3);
        QCOMPARE(w.large.textCursor().selectedText(), QString("bcd"));
        QCOMPARE(w.large.selection().selectedText(), QString("bcd"));
    }

    void focusChangesKeepTheView()
    {
        Window w;
        QVERIFY(w.showActive());
        w.large.setPlainText(QString("line\n").repeated(100));
        w.large.setFocus();
        // Range [5, 9) is "line" on the second line, near the top, while the view is scrolled to
        // the bottom.
        w.large.setSelection(Range(w.large, 5, 9));
        QScrollBar* bar = w.large.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());

        w.sizes.setFocus();
        // Focus changes in either direction must not scroll back to the remembered selection.
        QCOMPARE(bar->value(), bar->maximum());
        w.large.setFocus();
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(w.large.textCursor().selectedText(), QString("line"));
    }

    // A popup such as the box's context menu works on the selection shown.
    void popupKeepsSelectionShown()
    {
        Window w;
        QVERIFY(w.showActive());
        w.large.setPlainText("abcdef");
        w.large.setFocus();
        w.large.setSelection(Range(w.large, 1, 4));
        QMenu popup;
        popup.addAction("Copy");
        // The popup takes focus from the box, like the box's own context menu.
        popup.popup(w.large.mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(popup.isVisible());
        // The selection stays visible both while the popup is open and after it closes.
        QCOMPARE(w.large.textCursor().selectedText(), QString("bcd"));
        popup.close();
        QCOMPARE(w.large.textCursor().selectedText(), QString("bcd"));
    }

    void selectionLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        // A length of -1 selects everything, 0 leaves a caret at the start, and lengths past the
        // end are clamped to the text length (6).
        QTest::newRow("whole text") << -1 << 0 << 6;
        QTest::newRow("caret at the start") << 0 << 0 << 0;
        QTest::newRow("first three") << 3 << 0 << 3;
        QTest::newRow("beyond the end") << 10 << 0 << 6;
    }

    void selectionLength()
    {
        QFETCH(int, length);
        PreviewEdit box(PreviewEdit::Lines::Multiple, nullptr);
        box.setPlainText("abcdef");
        // The earlier selection [2, 4) is replaced, not extended; every row starts at 0.
        box.setSelection(Range(box, 2, 4));
        box.setSelectionLength(length);
        QTEST(box.selection().selectionStart(), "start");
        QTEST(box.selection().selectionEnd(), "end");
        // The box has no focus here, so the length sets only the remembered selection, not the
        // visible one.
        QVERIFY(!box.textCursor().hasSelection());
    }

    void plainPaste_data()
    {
        QTest::addColumn<PreviewEdit::Lines>("lines");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pasted");
        QTest::newRow("bold dropped") << PreviewEdit::Lines::Multiple << "<b>x</b>" << "x" << "x";
        QTest::newRow("lines kept") << PreviewEdit::Lines::Multiple << "" << "ab\ncd" << "ab\ncd";
        // A single-line box keeps only the text before the first line break, including a "\r\n"
        // break.
        QTest::newRow("first line only") << PreviewEdit::Lines::Single << "" << "ab\r\ncd" << "ab";
    }

    void plainPaste()
    {
        QFETCH(PreviewEdit::Lines, lines);
        QFETCH(QString, html);
        QFETCH(QString, text);
        QFETCH(QString, pasted);
        PreviewEdit box(lines, nullptr);
        auto* mime = new QMimeData;
        if (!html.isEmpty())
            mime->setHtml(html);
        mime->setText(text);
        // The clipboard takes ownership of `mime`, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(mime);
        box.paste();
        QCOMPARE(box.toPlainText(), pasted);
        // Pasted characters get the default format even when the clipboard offers HTML. Newlines
        // are skipped because the check reads the format of a block separator, not of pasted text.
        for (int i = 0; i < pasted.size(); ++i)
            if (pasted[i] != u'\n')
                QCOMPARE(FormatAt(box, i), CharFormat{});
    }

    void unfocusedRenderShowsNoHighlight()
    {
        Window w;
        QVERIFY(w.showActive());
        // Magenta is used as the highlight colour so that counting its pixels detects whether the
        // selection is drawn.
        const QColor highlight(255, 0, 255);
        QPalette colors = w.large.palette();
        colors.setColor(QPalette::Highlight, highlight);
        colors.setColor(QPalette::HighlightedText, QColor(0, 0, 255));
        w.large.setPalette(colors);
        w.large.setPlainText("MIUI\nJust for Android fans.");
        w.large.setFocus();
        w.large.setSelectionLength(-1);

        QImage shown(w.large.size(), QImage::Format_RGB32);
        w.large.render(&shown);
        QVERIFY(CountPixels(shown, highlight.rgb()) > 0);

        w.sizes.setFocus();
        QImage hidden(w.large.size(), QImage::Format_RGB32);
        w.large.render(&hidden);
        // Without focus the selection is not drawn, yet it is still kept in selection().
        QCOMPARE(CountPixels(hidden, highlight.rgb()), 0);
        QVERIFY(w.large.selection().hasSelection());
    }

    void paletteColors()
    {
        const auto& colors = ColorPicker::paletteColors();
        QCOMPARE(colors.size(), std::size_t(40));
        for (std::size_t i = 0; i < colors.size(); ++i) {
            // Each palette entry fits in 24 bits, entries are distinct, and black and white each
            // appear exactly once.
            QVERIFY(colors[i] <= 0x00FFFFFFu);
            for (std::size_t j = 0; j < i; ++j)
                QVERIFY(colors[i] != colors[j]);
        }
        QVERIFY(std::count(colors.begin(), colors.end(), 0x00000000u) == 1);
        QVERIFY(std::count(colors.begin(), colors.end(), 0x00FFFFFFu) == 1);
    }

    // Every confirmed choice is reported, also one that changes nothing; a
    // cancelled dialog is no choice.
    void pickerChoices_data()
    {
        QTest::addColumn<Choice>("choice");
        QTest::addColumn<uint>("color");
        QTest::addColumn<int>("signals");
        // Each choice is made twice. A confirmed pick signals both times, even when the second one
        // changes nothing.
        QTest::newRow("palette") << Choice::Palette << 0x00FFFFFFu << 2;
        QTest::newRow("透明") << Choice::Automatic << uint(AutomaticColor) << 2;
        QTest::newRow("其它颜色...") << Choice::OtherConfirmed << 0x00030201u << 2;
        // A cancelled dialog leaves the colour at 0x00123456 and emits nothing.
        QTest::newRow("cancelled") << Choice::OtherCancelled << 0x00123456u << 0;
    }

    void pickerChoices()
    {
        QFETCH(Choice, choice);
        Window w;
        QCOMPARE(w.picker.currentColor(), AutomaticColor);
        w.picker.setCurrentColor(0x00123456);
        w.dialogAnswer = choice == Choice::OtherConfirmed ? std::optional(QColor(1, 2, 3))
                                                          : std::nullopt;
        // The index of white is found in the palette instead of being hard-coded, so the test does
        // not depend on the palette order.
        const int white = int(std::find(ColorPicker::paletteColors().begin(),
                                        ColorPicker::paletteColors().end(), 0x00FFFFFFu) -
                              ColorPicker::paletteColors().begin());
        QSignalSpy picked(&w.picker, &ColorPicker::colorPicked);
        for (int round = 0; round < 2; ++round) {
            switch (choice) {
            case Choice::Palette: w.picker.pickPaletteColor(white); break;
            case Choice::Automatic: w.picker.pickAutomatic(); break;
            default: w.picker.pickOther(); break;
            }
        }
        QTEST(w.picker.currentColor(), "color");
        QTEST(int(picked.count()), "signals");
        if (choice == Choice::OtherConfirmed || choice == Choice::OtherCancelled) {
            // The dialog starts from the current colour.
            const QColor second = choice == Choice::OtherConfirmed ? QColor(1, 2, 3)
                                                                  : QColor(0x56, 0x34, 0x12);
            // The first dialog opens with the current colour, 0x00123456 as QColor(0x56, 0x34,
            // 0x12). The second opens with whatever the first one left.
            QCOMPARE(w.dialogInitials, (std::vector<QColor>{QColor(0x56, 0x34, 0x12), second}));
        }
    }

    void dialogStartsWhiteForAutomatic()
    {
        Window w;
        // dialogAnswer is empty here, so the dialog cancels and the colour stays automatic.
        w.picker.pickOther();
        // An automatic colour has no RGB value, so the dialog opens at white.
        QCOMPARE(w.dialogInitials, std::vector<QColor>{QColor(Qt::white)});
        QCOMPARE(w.picker.currentColor(), AutomaticColor);
    }

    void dropDown_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<uint>("color");
        QTest::newRow("click, swatch") << "click" << "swatch" << 0x00FFFFFFu;
        QTest::newRow("space, 透明") << "space" << "透明" << uint(AutomaticColor);
        QTest::newRow("alt+down, 其它颜色...") << "alt+down" << "其它颜色..." << 0x00030201u;
    }

    void dropDown()
    {
        QFETCH(QString, open);
        QFETCH(QString, entry);
        Window w;
        QVERIFY(w.showActive());
        w.picker.setCurrentColor(0x00123456);
        w.dialogAnswer = QColor(1, 2, 3);
        QSignalSpy picked(&w.picker, &ColorPicker::colorPicked);
        w.picker.setFocus();
        // The drop-down must open by mouse click, by Space and by Alt+Down.
        if (open == "click")
            QTest::mouseClick(&w.picker, Qt::LeftButton);
        else if (open == "space")
            QTest::keyClick(&w.picker, Qt::Key_Space);
        else
            QTest::keyClick(&w.picker, Qt::Key_Down, Qt::AltModifier);

        QPointer<QMenu> menu = w.picker.findChild<QMenu*>();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        const QList<QToolButton*> swatches = menu->findChildren<QToolButton*>();
        // The menu holds one QToolButton swatch per palette colour, in palette order, so white's
        // palette index also picks its swatch.
        QCOMPARE(swatches.size(), 40);
        if (entry == "swatch") {
            const auto& colors = ColorPicker::paletteColors();
            const auto white = std::find(colors.begin(), colors.end(), 0x00FFFFFFu);
            QTest::mouseClick(swatches[int(white - colors.begin())], Qt::LeftButton);
        } else {
            QAction* action = nullptr;
            for (QAction* candidate : menu->actions())
                if (candidate->text() == entry)
                    action = candidate;
            QVERIFY(action);
            // The text entries are actions, clicked at the centre of their geometry inside the
            // menu.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        }
        QTRY_COMPARE(picked.count(), 1);
        QTEST(w.picker.currentColor(), "color");
        // The menu is deleted after a choice. The QPointer turns null once that happens, and QTRY
        // waits for it.
        QTRY_VERIFY(menu.isNull());
    }

    void pickerShowsCurrentColor_data()
    {
        QTest::addColumn<uint>("value");
        QTest::addColumn<QColor>("color");
        QTest::newRow("red") << 0x000000FFu << QColor(255, 0, 0);
        QTest::newRow("blue") << 0x00FF0000u << QColor(0, 0, 255);
    }

    void pickerShowsCurrentColor()
    {
        QFETCH(uint, value);
        QFETCH(QColor, color);
        Window w;
        // The size hint matches the geometry the Window gives the picker.
        QCOMPARE(w.picker.sizeHint(), QSize(111, 20));
        QImage before(w.picker.size(), QImage::Format_RGB32);
        w.picker.render(&before);
        // Before a colour is set, the test colour appears nowhere in the rendering. After setting
        // it, more than 50 pixels must show it.
        QCOMPARE(CountPixels(before, color.rgb()), 0);
        w.picker.setCurrentColor(value);
        QImage after(w.picker.size(), QImage::Format_RGB32);
        w.picker.render(&after);
        QVERIFY(CountPixels(after, color.rgb()) > 50);
    }
};

// QTEST_MAIN creates the application and runs each private slot. The .moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(StylingTest)
#include "styling_test.moc"
