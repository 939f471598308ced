// The web panels in their places: the "Contact Us" work area holds WebBrowser1, and each page's side box
// its own panel.

#include <QGroupBox>

#include "console/window/console_window.h"
#include "console/window/pages/contact_us.h"
#include "console/window/web_panels.h"

namespace pexa::console {

void ConsoleWindow::BuildWebPanels() {
  const auto side = [this](Page page) -> QWidget* { return panelBoxes_.at(static_cast<std::size_t>(page)); };
  panels_ = std::make_unique<WebPanels>(options_.siteUrl,
                                        std::array<QWidget*, kPanelCount>{
                                            contactPage_->PanelPlace(),
                                            side(kScanSystemPage),
                                            side(kUpdateManagerPage),
                                            side(kSettingsPage),
                                            side(kSubmitSamplePage),
                                            side(kViewLogPage),
                                            side(kContactUsPage),
                                            side(kThreatNetPage),
                                        },
                                        nullptr);
}

}  // namespace pexa::console
