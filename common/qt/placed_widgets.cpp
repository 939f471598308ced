#include "common/qt/placed_widgets.h"

#include <QApplication>
#include <QPainter>
#include <QPoint>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QSvgRenderer>
#include <algorithm>

namespace pexa::qt {

void FixFrame(QWidget& window, QSize clientSize) {
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  window.setFixedSize(Scaled(clientSize));
}

void FitFrameToScreen(QWidget& window, QSize clientSize) {
  if (const QScreen* screen = window.screen()) {
    FitFrameInto(window, clientSize, screen->availableGeometry());
  }
}

void FitFrameInto(QWidget& window, QSize clientSize, const QRect& available) {
  const QSize client = Scaled(clientSize);
  const QSize room = available.size() - kFrameReserve;
  if (client.width() <= room.width() && client.height() <= room.height()) {
    return;
  }
  // The controls move, as they are, onto a canvas of the design's size that scrolls in the window.
  auto* area = new QScrollArea(&window);  // owned by the window, as Qt does
  area->setObjectName("qt_fit_scroll_area");
  area->setFrameShape(QFrame::NoFrame);
  area->setFocusPolicy(Qt::NoFocus);  // the controls take the focus, not their frame
  auto* canvas = new QWidget;
  canvas->setObjectName("qt_fit_canvas");
  canvas->setFixedSize(client);
  for (QWidget* control : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control == area || control->isWindow()) {
      continue;
    }
    const bool hidden = control->isHidden();
    const QRect place = control->geometry();
    control->setParent(canvas);
    control->setGeometry(place);
    control->setVisible(!hidden);
  }
  area->setWidget(canvas);
  // A scroll bar takes its width from the other side; that side grows by it where the screen has room.
  const int bar = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
  const bool scrollsDown = client.height() > room.height();
  const bool scrollsAcross = client.width() + (scrollsDown ? bar : 0) > room.width();
  const QSize shown(std::min(client.width() + (scrollsDown ? bar : 0), room.width()),
                    std::min(client.height() + (scrollsAcross ? bar : 0), room.height()));
  window.setFixedSize(shown);
  area->setGeometry(QRect(QPoint(0, 0), shown));
  area->show();  // a child made after its window was shown stays hidden until told
  // Tab moves through the controls and each one it reaches scrolls into view.
  QObject::connect(qApp, &QApplication::focusChanged, area, [area, canvas](QWidget*, QWidget* now) {
    if (now != nullptr && canvas->isAncestorOf(now)) {
      area->ensureWidgetVisible(now);
    }
  });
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
