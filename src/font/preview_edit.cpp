#include "font/preview_edit.h"

#include "font/char_format.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QScrollBar>

#include <algorithm>

namespace quorvane {
namespace {

// Showing or hiding the selection must not scroll: the box may be captured
// as the user last saw it.
void SetCursorKeepingView(QTextEdit& box, const QTextCursor& cursor)
{
    const int across = box.horizontalScrollBar()->value();
    const int down = box.verticalScrollBar()->value();
    box.setTextCursor(cursor);
    box.horizontalScrollBar()->setValue(across);
    box.verticalScrollBar()->setValue(down);
}

} // namespace

QString BreakLongLines(QString text, int maxLength)
{
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            run = 0;
            continue;
        }
        // Never between the two halves of a character beyond the BMP.
        if (++run > maxLength && !c.isLowSurrogate()) {
            text.insert(i, u'\n');
            run = 0;
        }
    }
    return text;
}

PreviewEdit::PreviewEdit(Lines lines, QWidget* parent) : QTextEdit(parent), lines_(lines)
{
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    // Both boxes are stops of the window's tab order, not places to type tabs.
    setTabChangesFocus(true);
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::white);
    colors.setColor(QPalette::Window, Qt::white);
    setPalette(colors);

    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (lines_ == Lines::Single) {
        // Without a scroll bar the box still scrolls sideways to the caret.
        setLineWrapMode(NoWrap);
        setWordWrapMode(QTextOption::NoWrap);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        setLineWrapMode(WidgetWidth);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }

    hidden_ = textCursor();
    SetDefaultFormat(*this, CharFormat{});
}

QTextCursor PreviewEdit::selection() const
{
    if (hiding_ && hidden_.document() == document())
        return hidden_;
    return textCursor();
}

void PreviewEdit::setSelection(const QTextCursor& cursor)
{
    if (cursor.isNull() || cursor.document() != document())
        return;
    if (!hiding_) {
        setTextCursor(cursor);
        return;
    }
    hidden_ = cursor;
    // The caret shown stays where the selection is, so that the view scrolls
    // as it would with the selection shown.
    QTextCursor caret = cursor;
    caret.clearSelection();
    setTextCursor(caret);
}

void PreviewEdit::setSelectionLength(int length)
{
    QTextCursor cursor(document());
    if (length < 0) {
        cursor.select(QTextCursor::Document);
    } else {
        cursor.movePosition(QTextCursor::End);
        cursor.setPosition(std::min(length, cursor.position()));
        cursor.setPosition(0, QTextCursor::KeepAnchor);
    }
    setSelection(cursor);
}

void PreviewEdit::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    if (!hiding_)
        return;
    hiding_ = false;
    const QTextCursor restored = hidden_;
    hidden_ = QTextCursor();
    if (restored.document() == document())
        SetCursorKeepingView(*this, restored);
}

void PreviewEdit::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    // The box's own context menu works on the selection shown.
    if (hiding_ || event->reason() == Qt::PopupFocusReason)
        return;
    hidden_ = textCursor();
    hiding_ = true;
    QTextCursor caret = hidden_;
    caret.clearSelection();
    SetCursorKeepingView(*this, caret);
}

void PreviewEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText())
        return;
    QString text = source->text();
    if (lines_ == Lines::Single) {
        // Like a one-line edit, keep the first line of the text only.
        const auto end = std::find_if(text.cbegin(), text.cend(), [](QChar c) {
            return c == u'\r' || c == u'\n' || c == QChar::ParagraphSeparator ||
                   c == QChar::LineSeparator;
        });
        text.truncate(end - text.cbegin());
    }
    // Plain text takes the format at the caret, as typed text does.
    insertPlainText(BreakLongLines(text));
    ensureCursorVisible();
}

void PreviewEdit::keyPressEvent(QKeyEvent* event)
{
    if (lines_ == Lines::Single &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->ignore();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

} // namespace quorvane
