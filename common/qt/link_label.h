#pragma once
// A label that acts as a link ("Check for Updates", the site's address): it shows the hand under the
// mouse, takes focus by Tab like a button, and is followed by a click or by Enter, Return or Space while
// it has the focus. Screen readers know it as a link, which their "press" follows as Enter does. The
// label's owner filters its events and asks LinkFollowed which of them follow it.

#include <QEvent>
#include <QLabel>

namespace pexa::qt {

// Makes `label` a link whose events `filter` watches.
void MakeLink(QLabel& label, QObject& filter);

// Whether `event`, sent to a link, follows it: a release of the left mouse button, or a key that
// presses a focused button.
[[nodiscard]] bool LinkFollowed(const QEvent& event);

}  // namespace pexa::qt
