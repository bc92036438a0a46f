/*
 * Fills the size list from the parsed size table, keeping each item's points as its user data. The
 * two handlers restyle the large preview's selection with a fresh format that carries over only
 * the fields they leave unchanged.
 */
#include "font/styling.h"

#include "font/char_format.h"
#include "font/color_picker.h"
#include "font/font_size_table.h"
#include "font/preview_edit.h"

#include <QComboBox>

namespace quorvane {

void OnMainWindowCreated(QComboBox& sizeList)
{
    for (const FontSizeItem& item : ParseFontSizeTable(FontSizeTable))
        sizeList.addItem(item.text, item.points);
    // Only shown: setting the index programmatically raises no item-picked
    // signal (activated), so the preview keeps its format.
    sizeList.setCurrentIndex(sizeList.count() - 5);
}

void OnSizeItemSelected(PreviewEdit& largePreview, const QComboBox& sizeList)
{
    const CharFormat selected = GetSelectionFormat(largePreview);
    CharFormat format;
    format.FontName = selected.FontName;
    format.TextColor = selected.TextColor;
    const int index = sizeList.currentIndex();
    // The item's user data is the point count that addItem stored in OnMainWindowCreated. With no
    // current item (index -1), the size sent is -1.
    format.PointSize = index >= 0 && index < sizeList.count()
                           ? sizeList.itemData(index, Qt::UserRole).toInt()
                           : -1;
    SetSelectionFormat(largePreview, format);
}

void OnColorPicked(PreviewEdit& largePreview, const ColorPicker& picker)
{
    CharFormat format;
    format.FontName = GetSelectionFormat(largePreview).FontName;
    format.PointSize = GetSelectionFormat(largePreview).PointSize;
    format.TextColor = picker.currentColor();
    SetSelectionFormat(largePreview, format);
}

} // namespace quorvane
