#pragma once
// The two preview boxes: white, borderless rich-text edits that take pasted
// text as plain text and hide their selection while they do not have the
// focus. The selection itself stays: the program restyles it from the size
// list and the colour picker, which take the focus away.

#include <QTextCursor>
#include <QTextEdit>

namespace quorvane {

// Text laid out in one paragraph costs time that grows with the square of
// its length; a megabyte on one line would take minutes. Lines longer than
// this are broken into paragraphs of this length, far beyond what either
// box can show at any size.
inline constexpr int kMaxLineLength = 8192;
QString BreakLongLines(QString text, int maxLength = kMaxLineLength);

class PreviewEdit : public QTextEdit {
public:
    enum class Lines { Single, Multiple };
    PreviewEdit(Lines lines, QWidget* parent);

    // The box's selection, whether it is shown or hidden.
    QTextCursor selection() const;
    void setSelection(const QTextCursor& cursor);
    // -1 selects the whole text; 0 places the caret at the start with nothing selected.
    void setSelectionLength(int length);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Lines lines_;
    QTextCursor hidden_; // the selection while the box is unfocused
    bool hiding_ = true; // a new box does not have the focus
};

} // namespace quorvane
