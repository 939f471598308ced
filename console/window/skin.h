#pragma once
// The console's look: the product's common style sheet with the console's own parts, and its pictures
// drawn from their vector sources.

#include <QIcon>
#include <QPixmap>
#include <QString>

class QApplication;

namespace pexa::console {

// Puts the style sheet on the whole application, so the picker and the message boxes share it, and sets
// the layout factor from the application's font (see layout_scale.h).
void ApplySkin(QApplication& application);

QIcon ApplicationIcon();
QPixmap LogoPicture();  // 241 × 55
// A picture of the resources at its design size in pixels, scaled by the layout factor (device pixels
// follow the screen's ratio).
QPixmap Picture(const QString& name, QSize size);
QIcon TabIcon(const QString& name);

}  // namespace pexa::console
