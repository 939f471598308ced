#pragma once
// The product's colours for everything its style sheets leave to the palette: inputs, drop-downs, lists,
// check and radio marks, selections, tooltips. The sheets set dark text on a light page; a desktop's
// dark palette under them would put that text on dark fields, so the skin brings its own palette.

class QApplication;
class QPalette;

namespace pexa::qt {

QPalette ProductPalette();

// Puts the product's palette on the application, over whatever the desktop chose.
void ApplyProductPalette(QApplication& application);

}  // namespace pexa::qt
