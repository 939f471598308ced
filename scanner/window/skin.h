#pragma once
// The product's own look: colours, buttons, tabs and lists drawn by one style sheet, and the product's
// icon and picture drawn from its vector sources.

#include <QIcon>
#include <QPixmap>

class QApplication;

namespace pexa::scanner {

// Puts the style sheet on the whole application, so every window and dialog of the program (the folder
// picker, message boxes) shares it.
void ApplySkin(QApplication& application);

QIcon ApplicationIcon();
QPixmap ScannerPicture();  // 60 × 60
// The picture of a scan that did not cover what it was asked to: no shield of a clean result.
QPixmap IncompletePicture();  // 60 × 60

}  // namespace pexa::scanner
