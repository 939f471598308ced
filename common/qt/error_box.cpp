#include "common/qt/error_box.h"

#include <QApplication>
#include <QMessageBox>

namespace pexa::qt {

void ShowError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, QApplication::applicationName(), text);
}

void ShowErrorLater(QWidget* parent, const QString& text) {
  auto* box =
      new QMessageBox(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace pexa::qt
