/*
 * Builds one fixed light palette and installs it for the whole application. The two-colour
 * constructor first fills the roles of every colour group; explicit calls then replace chosen
 * roles, for active and inactive windows together and after that for disabled widgets.
 */
#include "common/qt/product_palette.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace pexa::qt {

QPalette ProductPalette() {
  const QColor page("#F1F7FD");
  const QColor text("#1B2B44");
  const QColor field("#FFFFFF");
  QPalette palette(QColor("#E4EEF9"), page);  // button and window; the shades are derived from them
  // Both groups get the same colours, so a window keeps its look, selection included, when it
  // loses the focus.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::Base, field);
    palette.setColor(group, QPalette::AlternateBase, QColor("#F4F9FF"));
    palette.setColor(group, QPalette::Highlight, QColor("#1C5FB0"));
    palette.setColor(group, QPalette::HighlightedText, field);
    palette.setColor(group, QPalette::ToolTipBase, QColor("#FFFFE1"));
    palette.setColor(group, QPalette::ToolTipText, text);
    palette.setColor(group, QPalette::PlaceholderText, QColor("#5C6F88"));
    palette.setColor(group, QPalette::Link, QColor("#0645AD"));
    palette.setColor(group, QPalette::LinkVisited, QColor("#551A8B"));
    palette.setColor(group, QPalette::BrightText, field);
  }
  // Despite its name, this colour goes to the Disabled group, not to QPalette::Inactive. Roles not
  // set below, such as HighlightedText, keep for disabled widgets what the constructor derived.
  const QColor inactiveText("#7A8AA0");
  palette.setColor(QPalette::Disabled, QPalette::WindowText, inactiveText);
  palette.setColor(QPalette::Disabled, QPalette::Text, inactiveText);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, inactiveText);
  palette.setColor(QPalette::Disabled, QPalette::Base, page);
  palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor("#B9CADF"));
  return palette;
}

void ApplyProductPalette(QApplication& /*application*/) {  // the palette is the application's own
  QApplication::setPalette(ProductPalette());
}

}  // namespace pexa::qt
