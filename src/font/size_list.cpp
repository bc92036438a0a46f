#include "font/size_list.h"

#include <QEvent>

namespace quorvane {

SizeList::SizeList(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // The drop-down delivers its choice outside the box's own key and focus
    // events, so what activated() reports then is a pick from the list.
    connect(this, &QComboBox::activated, this, [this] {
        if (!typing_)
            emit itemPicked();
    });
}

bool SizeList::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::FocusOut:
    case QEvent::InputMethod: {
        const bool outer = typing_;
        typing_ = true;
        const bool handled = QComboBox::event(event);
        typing_ = outer;
        return handled;
    }
    default:
        return QComboBox::event(event);
    }
}

} // namespace quorvane
