#pragma once
// The size list: an editable combo box whose typed text applies nothing.
// Only an item picked from its drop-down list raises itemPicked; Qt's own
// activated() also fires when a typed text matching an item is confirmed
// with Return or by leaving the box with Tab, and when the arrow keys step
// through the items of the closed box.

#include <QComboBox>

namespace quorvane {

class SizeList final : public QComboBox {
    Q_OBJECT
public:
    explicit SizeList(QWidget* parent);

signals:
    void itemPicked();

protected:
    bool event(QEvent* event) override;

private:
    bool typing_ = false; // inside a key or focus event of the box itself
};

} // namespace quorvane
