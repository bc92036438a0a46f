#pragma once
// The handlers that restyle the large preview from the size list and the
// colour picker, and the filling of the size list.

class QComboBox;

namespace quorvane {

class ColorPicker;
class PreviewEdit;

// Fills the size list from its stored table and selects "五号" (item count
// minus 5) without applying it.
void OnMainWindowCreated(QComboBox& sizeList);

// The selection of the large preview takes the picked size, keeping its face
// and colour; offset and effects are cleared.
void OnSizeItemSelected(PreviewEdit& largePreview, const QComboBox& sizeList);

// The selection of the large preview takes the picked colour, keeping its face
// and size; offset and effects are cleared.
void OnColorPicked(PreviewEdit& largePreview, const ColorPicker& picker);

} // namespace quorvane
