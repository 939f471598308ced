#pragma once
// Names for screen readers. A window's controls carry their captions where they have one (a button, a
// check box); the rest (lists, tables, edits, drop-downs, progress bars) are named here by the caption a
// sighted user reads them by: the label on their left on the same line, or else the one right above them
// (the label then points the keyboard's focus at them as their buddy), or else the page or the box they
// lie on. A name given already stays.

class QWidget;

namespace pexa::qt {

// Names the controls of `window`; called once its controls are made.
void NameForScreenReaders(QWidget& window);

}  // namespace pexa::qt
