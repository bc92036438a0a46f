#include "font/char_format.h"

#include "font/preview_edit.h"

#include <QBrush>
#include <QFont>
#include <QTextDocument>

#include <cmath>
#include <limits>

namespace quorvane {
namespace {

// Attributes that QTextCharFormat has no place for.
constexpr int kProtectedProperty = QTextFormat::UserProperty + 1;
constexpr int kOffsetProperty = QTextFormat::UserProperty + 2; // points

// Sizes come back as floating point; a stray NaN or huge value must not make
// the conversion to int undefined.
std::int32_t TruncatePoints(double value)
{
    if (!(value > std::numeric_limits<std::int32_t>::min() &&
          value < std::numeric_limits<std::int32_t>::max()))
        return 0;
    return static_cast<std::int32_t>(value);
}

// The format as the box shows it: what the text does not set itself comes
// from the document's default font, as with a rich-edit default format.
QTextCharFormat Resolved(const PreviewEdit& box, const QTextCharFormat& own)
{
    QTextCharFormat resolved;
    resolved.setFont(box.document()->defaultFont(), QTextCharFormat::FontPropertiesAll);
    resolved.merge(own);
    return resolved;
}

} // namespace

QColor ColorFromValue(std::uint32_t value)
{
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

std::uint32_t ValueFromColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return static_cast<std::uint32_t>(rgb.red()) | static_cast<std::uint32_t>(rgb.green()) << 8 |
           static_cast<std::uint32_t>(rgb.blue()) << 16;
}

QTextCharFormat ToTextCharFormat(const CharFormat& format)
{
    QTextCharFormat result;
    if (!format.FontName.isEmpty())
        result.setFontFamilies({format.FontName});
    // A size of 0 or less has no meaning for a font; the text then shows the
    // default size.
    if (format.PointSize > 0)
        result.setFontPointSize(format.PointSize);
    result.setFontWeight((format.Effects & EffectBold) ? QFont::Bold : QFont::Normal);
    result.setFontItalic(format.Effects & EffectItalic);
    result.setFontUnderline(format.Effects & EffectUnderline);
    result.setFontStrikeOut(format.Effects & EffectStrikeOut);
    result.setProperty(kProtectedProperty, bool(format.Effects & EffectProtected));
    result.setProperty(kOffsetProperty, format.Offset);
    // Qt raises text by a percentage of the font height.
    result.setBaselineOffset(format.PointSize > 0 ? format.Offset * 100.0 / format.PointSize
                                                  : 0.0);
    if (format.TextColor == AutomaticColor)
        result.clearForeground();
    else
        result.setForeground(QBrush(ColorFromValue(format.TextColor)));
    return result;
}

CharFormat FromTextCharFormat(const QTextCharFormat& format)
{
    CharFormat result;
    const QStringList families = format.property(QTextFormat::FontFamilies).toStringList();
    result.FontName = families.isEmpty() ? format.property(QTextFormat::FontFamily).toString()
                                         : families.first();
    result.PointSize = TruncatePoints(format.fontPointSize());
    if (format.hasProperty(kOffsetProperty))
        result.Offset = format.intProperty(kOffsetProperty);
    else
        result.Offset = TruncatePoints(format.baselineOffset() * format.fontPointSize() / 100.0);
    result.Effects = 0;
    if (format.fontWeight() > QFont::Medium)
        result.Effects |= EffectBold;
    if (format.fontItalic())
        result.Effects |= EffectItalic;
    if (format.fontUnderline())
        result.Effects |= EffectUnderline;
    if (format.fontStrikeOut())
        result.Effects |= EffectStrikeOut;
    if (format.boolProperty(kProtectedProperty))
        result.Effects |= EffectProtected;
    const bool hasColor = format.hasProperty(QTextFormat::ForegroundBrush) &&
                          format.foreground().style() != Qt::NoBrush;
    result.TextColor = hasColor ? ValueFromColor(format.foreground().color()) : AutomaticColor;
    return result;
}

CharFormat GetSelectionFormat(const PreviewEdit& box)
{
    const QTextCursor selection = box.selection();
    if (!selection.hasSelection())
        return FromTextCharFormat(Resolved(box, selection.charFormat()));
    // A cursor reports the format of the character before it.
    QTextCursor first(box.document());
    first.setPosition(selection.selectionStart() + 1);
    return FromTextCharFormat(Resolved(box, first.charFormat()));
}

void SetSelectionFormat(PreviewEdit& box, const CharFormat& format)
{
    QTextCursor selection = box.selection();
    selection.setCharFormat(ToTextCharFormat(format));
    // Without a selection the format belongs to the caret, which must carry
    // it until the next typed text.
    if (!selection.hasSelection())
        box.setSelection(selection);
}

void SetDefaultFormat(PreviewEdit& box, const CharFormat& format)
{
    const QTextCharFormat textFormat = ToTextCharFormat(format);
    // The widget font feeds the document's default font, so it is set too:
    // otherwise a later font change of the window would undo this one.
    box.setFont(textFormat.font());
    box.document()->setDefaultFont(textFormat.font());

    QTextCursor all(box.document());
    all.select(QTextCursor::Document);
    all.setCharFormat(textFormat);
    // Text typed into an empty box takes the block's format.
    all.setBlockCharFormat(textFormat);
    // After that change Qt draws a text of a single block no more until it
    // is laid out anew.
    box.document()->markContentsDirty(0, box.document()->characterCount());

    // A caret with a format of its own would type in that one.
    QTextCursor selection = box.selection();
    if (!selection.hasSelection()) {
        selection.setCharFormat(textFormat);
        box.setSelection(selection);
    }
}

} // namespace quorvane
