#pragma once
// The product's look, one for all its programs: the palette, the layout's scale, the style sheets and
// the product's icon. Each program names its client area and its own sheets.

#include <QIcon>
#include <QSize>
#include <QString>
#include <initializer_list>

class QApplication;

namespace pexa::qt {

// The style sheet of the product's windows (a resource).
inline constexpr const char* kProductSheet = ":/pexa/product/product.qss";

// Puts the palette, the `sheets` (resources, joined in order) and the product's icon on the whole
// application, so that the folder picker and the message boxes share them, and sets the layout factor
// from the application's font for a window whose client area is `clientArea` at design size (see
// layout_scale.h).
void ApplyProductSkin(QApplication& application, QSize clientArea, std::initializer_list<QString> sheets);

// The product's icon, drawn from its vector source at the sizes window managers ask for.
QIcon ProductIcon();

}  // namespace pexa::qt
