#include "common/qt/error_box.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <iostream>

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

void LogFailure(std::string_view what, std::string_view reason) {
  std::cerr << QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString() << ": " << what
            << ": " << (reason.empty() ? std::string_view("no reason given") : reason) << std::endl;
}

}  // namespace pexa::qt
