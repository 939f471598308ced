#pragma once
// The desktop programs' windows have fixed client areas on which every control has its fixed place, and
// each control carries the name its window's code and the tests know it by. Places and sizes are given
// as designed; they grow with the application's font by the layout factor (see layout_scale.h).

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <utility>

#include "common/qt/layout_scale.h"

namespace pexa::qt {

// A control owned by `parent`, named and placed at its design place scaled by the layout factor.
template <typename Widget, typename... Args>
Widget* Make(QWidget* parent, const char* name, QRect geometry, Args&&... args) {
  auto* widget = new Widget(std::forward<Args>(args)..., parent);  // owned by its parent, as Qt does
  widget->setObjectName(name);
  widget->setGeometry(Scaled(geometry));
  return widget;
}

// A fixed frame around a client area of this design size (scaled): no resizing and no maximise button.
void FixFrame(QWidget& window, QSize clientSize);

// A window whose fixed client area (of this design size, scaled) is larger than the free area of its
// screen shrinks to that area, and its controls scroll inside it; a window that fits is left alone. Called
// once its controls are made.
void FitFrameToScreen(QWidget& window, QSize clientSize);
// The same against a given free area of a screen.
void FitFrameInto(QWidget& window, QSize clientSize, const QRect& available);

// Where a window frame of `frame` size goes in a screen's free area: in the middle, but never above or
// left of the area, so that the title bar stays in reach when the window is larger than the screen.
QPoint CenteredInside(const QRect& available, QSize frame);

// Moves a window to the middle of its screen's free area (see CenteredInside).
void CenterOnScreen(QWidget& window);

// An SVG picture of the program's resources drawn at `size` for a screen of the given pixel ratio.
QPixmap RenderSvg(const QString& resource, QSize size, qreal scale = 1.0);

}  // namespace pexa::qt
