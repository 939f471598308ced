#include "common/qt/placed_widgets.h"

#include <QPainter>
#include <QPoint>
#include <QScreen>
#include <QSvgRenderer>

namespace pexa::qt {

void FixFrame(QWidget& window, QSize clientSize) {
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  window.setFixedSize(clientSize);
}

void CenterOnScreen(QWidget& window) {
  if (const QScreen* screen = window.screen()) {
    const QRect frame = window.frameGeometry();
    window.move(screen->availableGeometry().center() - QPoint(frame.width() / 2, frame.height() / 2));
  }
}

QPixmap RenderSvg(const QString& resource, QSize size, qreal scale) {
  QPixmap pixmap(size * scale);
  pixmap.setDevicePixelRatio(scale);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(resource);
  QPainter painter(&pixmap);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

}  // namespace pexa::qt
