/*
 * Places a 118-wide caption and a 180-wide value label on one row; the value starts 120 right of
 * x, which leaves a gap of 2 between them.
 */
#include "console/window/caption_value.h"

#include <QByteArray>
#include <QLabel>

#include "common/qt/placed_widgets.h"

namespace pexa::console {

QLabel* CaptionAndValue(QWidget* parent, const char* valueName, const char* caption, int x, int y) {
  qt::Make<QLabel>(parent, (QByteArray(valueName) + "_caption").constData(), {x, y, 118, 20}, caption)
      ->setProperty("role", "caption");
  auto* value = qt::Make<QLabel>(parent, valueName, {x + 120, y, 180, 20});
  value->setProperty("role", "value");
  return value;
}

}  // namespace pexa::console
