#pragma once
// The character format of the preview boxes: one record through which the
// program reads and sets face, size, offset, effects and colour, and the only
// place that talks to QTextCharFormat.

#include <QColor>
#include <QString>
#include <QTextCharFormat>

#include <cstdint>

namespace quorvane {

class PreviewEdit;

// Text drawn in the window-text colour of the box rather than a colour of its own.
inline constexpr std::uint32_t AutomaticColor = 0xFF000000;

enum CharEffect : std::uint32_t {
    EffectBold = 1,
    EffectItalic = 2,
    EffectUnderline = 4,
    EffectStrikeOut = 8,
    EffectProtected = 16,
    EffectsMask = 31,
};

struct CharFormat {
    QString FontName = QStringLiteral("宋体");
    std::int32_t PointSize = 9;
    std::int32_t Offset = 0; // points; positive raises
    std::uint32_t Effects = 0;
    std::uint32_t TextColor = AutomaticColor; // 0x00BBGGRR or AutomaticColor

    bool operator==(const CharFormat&) const = default;
};

// Colour values 0x00BBGGRR to and from QColor.
QColor ColorFromValue(std::uint32_t value);
std::uint32_t ValueFromColor(const QColor& color);

// A format that sets all nine attributes at once: an effect whose bit is 0 is
// switched off, and the automatic colour is a format without a foreground.
QTextCharFormat ToTextCharFormat(const CharFormat& format);
// Back again, with sizes and offsets in whole points truncated toward zero.
CharFormat FromTextCharFormat(const QTextCharFormat& format);

// The format of the box's selection (its first character), or of the caret
// when nothing is selected.
CharFormat GetSelectionFormat(const PreviewEdit& box);
// The selected characters take the format; with nothing selected, only text
// typed next at the caret does.
void SetSelectionFormat(PreviewEdit& box, const CharFormat& format);
// The box's default format, which all its text without a format of its own shows.
void SetDefaultFormat(PreviewEdit& box, const CharFormat& format);

} // namespace quorvane
