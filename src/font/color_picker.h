#pragma once
// The colour picker beside the size list: a drop-down of palette colours,
// "透明" (the automatic colour) and "其它颜色..." (the colour dialog).

#include <QColor>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace quorvane {

class ColorPicker : public QWidget {
    Q_OBJECT
public:
    // chooseOther shows the colour dialog: the chosen colour, or nullopt when
    // cancelled. Without one, QColorDialog is used.
    using ColorDialog = std::function<std::optional<QColor>(const QColor& initial)>;
    ColorPicker(ColorDialog chooseOther, QWidget* parent);

    // A colour value 0x00BBGGRR, or AutomaticColor.
    std::uint32_t currentColor() const { return current_; }
    void setCurrentColor(std::uint32_t value);

    // What the user can do with the drop-down, also for scripts and tests:
    // a palette entry by index, the "透明" entry, or the colour dialog.
    static const std::vector<std::uint32_t>& paletteColors();
    void pickPaletteColor(int index);
    void pickAutomatic();
    void pickOther();

    QSize sizeHint() const override;

signals:
    // A choice was confirmed, also when it is the colour it already had.
    void colorPicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void pick(std::uint32_t value);
    void showDropDown();

    ColorDialog chooseOther_;
    std::uint32_t current_;
};

} // namespace quorvane
