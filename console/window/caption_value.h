#pragma once
// A caption and, beside it, the value the state files fill: the pages' version and scan lines.

class QLabel;
class QWidget;

namespace pexa::console {

// Makes both labels at the design place (x, y); the caption is named `valueName` + "_caption". Returns
// the value's label.
QLabel* CaptionAndValue(QWidget* parent, const char* valueName, const char* caption, int x, int y);

}  // namespace pexa::console
