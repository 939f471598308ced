#pragma once
// What screen readers are shown of a container: only the parts a user can meet. A control the window
// keeps hidden for good (the never shown "Force Remove" button, the hidden counter, the page reached by
// code only) is left out of the accessible tree altogether, so a screen reader neither reads it nor lets
// the user press it. Controls that are merely out of sight for now (those on a page not in front) stay
// in it, marked as not showing, as every toolkit marks them.

class QWidget;

namespace pexa::scanner {

// Lists to screen readers only the children of `container` that are not hidden on their own. Called in
// the container's constructor, before anything has asked for its accessible interface. A top-level
// container is reported as a window (a frame), not as a filler.
void ExposeShownPartsOnly(QWidget& container);

}  // namespace pexa::scanner
