/*
 * Turns a FileOpenError from the given write into a message box and a false result; other
 * exceptions pass through to the caller.
 */
#include "console/window/state_write.h"

#include <QString>
#include <QWidget>

#include "common/file_error.h"
#include "common/qt/error_box.h"

namespace pexa::console {

bool WriteStateFile(QWidget& parent, const std::function<void()>& write) {
  try {
    write();
    return true;
  } catch (const common::FileOpenError& error) {
    qt::ShowError(parent.window(), QString::fromStdString(error.what()));
    return false;
  }
}

}  // namespace pexa::console
