/*
 * Sizes, centres and draws the programs' windows and pictures; sizes pass through the layout
 * factor only in FixFrame, while centring works on the frame as it stands.
 */
#include "common/qt/placed_widgets.h"

#include <QPainter>
#include <QPoint>
#include <QScreen>
#include <QSvgRenderer>
#include <algorithm>

namespace pexa::qt {

void FixFrame(QWidget& window, QSize clientSize) {
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  window.setFixedSize(Scaled(clientSize));
}

QPoint CenteredInside(const QRect& available, QSize frame) {
  // In an area 1920 wide, an 800 wide frame starts 560 in; a 2000 wide one would give -40, which
  // becomes 0.
  return available.topLeft() + QPoint(std::max(0, (available.width() - frame.width()) / 2),
                                      std::max(0, (available.height() - frame.height()) / 2));
}

void CenterOnScreen(QWidget& window) {
  if (const QScreen* screen = window.screen()) {
    window.move(CenteredInside(screen->availableGeometry(), window.frameGeometry().size()));
  }
}

QPixmap RenderSvg(const QString& resource, QSize size, qreal scale) {
  QPixmap pixmap(size * scale);
  pixmap.setDevicePixelRatio(scale);
  // A new pixmap holds undefined pixels, which would show wherever the picture leaves gaps.
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(resource);
  QPainter painter(&pixmap);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

}  // namespace pexa::qt
