#include "common/qt/error_box.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <iostream>

#include "common/product_version.h"

namespace pexa::qt {

// Every program's boxes carry the product's name: the application's name is the program's own, which
// the desktop tells its windows apart by.
void ShowError(QWidget* parent, const QString& text) {
  QMessageBox::critical(parent, kProductName, text);
}

void ShowErrorLater(QWidget* parent, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Critical, kProductName, text, QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void LogFailure(std::string_view what, std::string_view reason) {
  std::cerr << QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() << ": " << what
            << ": " << (reason.empty() ? std::string_view("no reason given") : reason) << std::endl;
}

}  // namespace pexa::qt
