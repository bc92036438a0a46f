/*
 * A colour chooser drawn as a non-editable combo box. Each opening builds a fresh QMenu holding a
 * grid of palette swatches, an automatic entry and an entry for the colour dialog. Mouse and key
 * presses lead to showDropDown. Every choice, whether from the menu or from a direct call, ends in
 * pick, which stores the value in current_, repaints and emits colorPicked. Colours are kept as
 * 0x00BBGGRR values shared with char_format, with AutomaticColor meaning no colour of its own.
 */
#include "font/color_picker.h"

#include "font/char_format.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolButton>
#include <QWidgetAction>

namespace quorvane {
namespace {

// The forty palette entries fill five rows of this many swatches.
constexpr int kPaletteColumns = 8;

// Packs a colour the same way as ValueFromColor, with red in the low byte: Rgb(0xFF, 0x66, 0x00)
// gives 0x000066FF.
constexpr std::uint32_t Rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return red | green << 8 | blue << 16;
}

QIcon SwatchIcon(std::uint32_t value)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(ColorFromValue(value));
    QPainter painter(&pixmap);
    painter.setPen(QColor(128, 128, 128));
    // The border is shrunk by one pixel at the right and bottom so that a 1-pixel pen stays inside
    // the 12×12 pixmap.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

} // namespace

ColorPicker::ColorPicker(ColorDialog chooseOther, QWidget* parent)
    : QWidget(parent), chooseOther_(std::move(chooseOther)), current_(AutomaticColor)
{
    // Strong focus lets the keys handled in keyPressEvent open the drop-down after tabbing in, and
    // hover lets the style repaint the frame under the mouse.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

QSize ColorPicker::sizeHint() const
{
    return QSize(111, 20);
}

void ColorPicker::setCurrentColor(std::uint32_t value)
{
    current_ = value;
    // Repaints only; unlike pick, it emits no signal.
    update();
}

const std::vector<std::uint32_t>& ColorPicker::paletteColors()
{
    // Dark shades on top, light ones below, greys in the last column.
    static const std::vector<std::uint32_t> colors = {
        Rgb(0x00, 0x00, 0x00), Rgb(0x99, 0x33, 0x00), Rgb(0x33, 0x33, 0x00), Rgb(0x00, 0x33, 0x00),
        Rgb(0x00, 0x33, 0x66), Rgb(0x00, 0x00, 0x80), Rgb(0x33, 0x33, 0x99), Rgb(0x33, 0x33, 0x33),
        Rgb(0x80, 0x00, 0x00), Rgb(0xFF, 0x66, 0x00), Rgb(0x80, 0x80, 0x00), Rgb(0x00, 0x80, 0x00),
        Rgb(0x00, 0x80, 0x80), Rgb(0x00, 0x00, 0xFF), Rgb(0x66, 0x66, 0x99), Rgb(0x80, 0x80, 0x80),
        Rgb(0xFF, 0x00, 0x00), Rgb(0xFF, 0x99, 0x00), Rgb(0x99, 0xCC, 0x00), Rgb(0x33, 0x99, 0x66),
        Rgb(0x33, 0xCC, 0xCC), Rgb(0x33, 0x66, 0xFF), Rgb(0x80, 0x00, 0x80), Rgb(0x96, 0x96, 0x96),
        Rgb(0xFF, 0x00, 0xFF), Rgb(0xFF, 0xCC, 0x00), Rgb(0xFF, 0xFF, 0x00), Rgb(0x00, 0xFF, 0x00),
        Rgb(0x00, 0xFF, 0xFF), Rgb(0x00, 0xCC, 0xFF), Rgb(0x99, 0x33, 0x66), Rgb(0xC0, 0xC0, 0xC0),
        Rgb(0xFF, 0x99, 0xCC), Rgb(0xFF, 0xCC, 0x99), Rgb(0xFF, 0xFF, 0x99), Rgb(0xCC, 0xFF, 0xCC),
        Rgb(0xCC, 0xFF, 0xFF), Rgb(0x99, 0xCC, 0xFF), Rgb(0xCC, 0x99, 0xFF), Rgb(0xFF, 0xFF, 0xFF),
    };
    return colors;
}

void ColorPicker::pickPaletteColor(int index)
{
    const auto& colors = paletteColors();
    // Indices outside the palette are ignored and emit nothing.
    if (index >= 0 && index < static_cast<int>(colors.size()))
        pick(colors[static_cast<std::size_t>(index)]);
}

void ColorPicker::pickAutomatic()
{
    pick(AutomaticColor);
}

void ColorPicker::pickOther()
{
    // The dialog opens on white when no colour is set, since the automatic value is not a real
    // colour.
    const QColor initial = current_ == AutomaticColor ? QColor(Qt::white) : ColorFromValue(current_);
    std::optional<QColor> chosen;
    if (chooseOther_) {
        chosen = chooseOther_(initial);
    } else {
        // getColor returns an invalid colour on cancel, which leaves chosen empty.
        const QColor color = QColorDialog::getColor(initial, this);
        if (color.isValid())
            chosen = color;
    }
    // A cancelled or invalid choice keeps the current colour and emits nothing.
    if (chosen && chosen->isValid())
        pick(ValueFromColor(*chosen));
}

void ColorPicker::pick(std::uint32_t value)
{
    setCurrentColor(value);
    emit colorPicked();
}

void ColorPicker::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    option.initFrom(this);
    option.editable = false;
    option.frame = true;
    painter.drawComplexControl(QStyle::CC_ComboBox, option);

    // The colour fills the combo's edit field, inset by a few pixels so the frame and arrow drawn
    // above stay visible.
    const QRect field =
        style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this)
            .adjusted(1, 3, -2, -3);
    if (current_ == AutomaticColor) {
        painter.setPen(palette().color(QPalette::ButtonText));
        painter.drawText(field, Qt::AlignCenter, QStringLiteral("透明"));
    } else {
        painter.fillRect(field, ColorFromValue(current_));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(field.adjusted(0, 0, -1, -1));
    }
}

void ColorPicker::mousePressEvent(QMouseEvent* event)
{
    // Only the left button opens the drop-down; other buttons keep the default handling.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    showDropDown();
}

void ColorPicker::keyPressEvent(QKeyEvent* event)
{
    const bool alt = event->modifiers() & Qt::AltModifier;
    const int key = event->key();
    // These are the same keys that open a combo box's list.
    if (key == Qt::Key_Space || key == Qt::Key_F4 ||
        (alt && (key == Qt::Key_Down || key == Qt::Key_Up))) {
        showDropDown();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ColorPicker::showDropDown()
{
    auto* menu = new QMenu(this);
    // The menu deletes itself once hidden, so every opening builds a new one from current_ and no
    // stale check marks remain.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);

    auto* grid = new QWidget(menu);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(1);
    const auto& colors = paletteColors();
    for (int index = 0; index < static_cast<int>(colors.size()); ++index) {
        const std::uint32_t value = colors[static_cast<std::size_t>(index)];
        auto* swatch = new QToolButton(grid);
        swatch->setAutoRaise(true);
        swatch->setCheckable(true);
        swatch->setChecked(value == current_);
        swatch->setIcon(SwatchIcon(value));
        swatch->setIconSize(QSize(12, 12));
        swatch->setToolTip(ColorFromValue(value).name());
        // The swatch is a plain button inside the menu's grid, so it closes the menu itself. The
        // queued pick connected after it captures the index, and pickPaletteColor looks the colour
        // up again.
        connect(swatch, &QToolButton::clicked, menu, &QMenu::close);
        // Queued, as are the entries below: the choice takes effect once the
        // popup is gone, and the colour dialog does not open from inside it.
        connect(
            swatch, &QToolButton::clicked, this, [this, index] { pickPaletteColor(index); },
            Qt::QueuedConnection);
        // Row and column come from the index: index 13 with eight columns goes to row 1, column 5.
        layout->addWidget(swatch, index / kPaletteColumns, index % kPaletteColumns);
    }
    auto* gridAction = new QWidgetAction(menu);
    gridAction->setDefaultWidget(grid);
    menu->addAction(gridAction);
    menu->addSeparator();

    QAction* automatic = menu->addAction(QStringLiteral("透明"));
    automatic->setCheckable(true);
    automatic->setChecked(current_ == AutomaticColor);
    connect(automatic, &QAction::triggered, this, &ColorPicker::pickAutomatic,
            Qt::QueuedConnection);
    QAction* other = menu->addAction(QStringLiteral("其它颜色..."));
    connect(other, &QAction::triggered, this, &ColorPicker::pickOther, Qt::QueuedConnection);

    // Opens just below the picker's left edge, without blocking.
    menu->popup(mapToGlobal(QPoint(0, height())));
}

} // namespace quorvane
