#pragma once
// A write of the console's state files from a window: a failure is shown in a message box over it.

#include <functional>

class QWidget;

namespace pexa::console {

// Runs `write`; a file it cannot write is reported over `parent`'s window. False when `write` failed.
bool WriteStateFile(QWidget& parent, const std::function<void()>& write);

}  // namespace pexa::console
