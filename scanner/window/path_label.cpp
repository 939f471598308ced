/*
 * Paints the label's style background and then its text, shortened to the current contents width
 * at each paint, so a resize needs no extra work and text() stays whole.
 */
#include "scanner/window/path_label.h"

#include <QPainter>
#include <QStyleOption>

namespace pexa::scanner {

void PathLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  QStyleOption option;
  option.initFrom(this);
  // Replacing QLabel's painting also drops its style sheet background and border, so they are
  // drawn here, beneath the text.
  style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
  const QRect area = contentsRect();
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width());
  style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                        foregroundRole());
}

}  // namespace pexa::scanner
