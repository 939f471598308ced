/*
 * Paints one of two pixmaps as the whole button; the enter and leave handlers set the hover flag
 * and request the repaint.
 */
#include "console/window/picture_button.h"

#include <QPainter>

namespace pexa::console {

PictureButton::PictureButton(const QString& caption, QPixmap normal, QPixmap hover, QWidget* parent)
    : QAbstractButton(parent), normal_(std::move(normal)), hover_(std::move(hover)) {
  setText(caption);
  setAccessibleName(caption);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
}

void PictureButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // isDown() also covers a press from the keyboard, when the mouse may be elsewhere.
  const QPixmap& picture = hovered_ || isDown() ? hover_ : normal_;
  painter.drawPixmap(rect(), picture);
  if (hasFocus()) {
    painter.setPen(QPen(QColor(0x0B, 0x3A, 0x6E), 1, Qt::DotLine));
    // The outline reaches one pixel past the rectangle's right and bottom, hence -3 against 2.
    painter.drawRoundedRect(rect().adjusted(2, 2, -3, -3), 6, 6);
  }
}

void PictureButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace pexa::console
