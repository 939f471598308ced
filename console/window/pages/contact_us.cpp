/*
 * Builds a single group box owned by the page and hands it out through PanelPlace as a parent for
 * other content.
 */
#include "console/window/pages/contact_us.h"

#include <QGroupBox>

#include "common/qt/placed_widgets.h"

namespace pexa::console {

ContactUsPage::ContactUsPage(QWidget* parent) : QWidget(parent) {
  setObjectName("TabSheet4");
  panelBox_ = qt::Make<QGroupBox>(this, "ContactPanelBox", {8, 1, 436, 401});
}

QWidget* ContactUsPage::PanelPlace() const {
  return panelBox_;
}

}  // namespace pexa::console
