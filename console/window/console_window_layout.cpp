// The controls of the console window, each at its fixed place in a fixed client area: the top band, the
// page control and, on every page, the work area on the left and the web panel's group box on the right.
// Places, sizes and column widths are the design's; the layout factor scales them all.

#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>

#include "common/qt/link_label.h"
#include "common/qt/placed_widgets.h"
#include "console/window/caption_value.h"
#include "console/window/console_window.h"
#include "console/window/pages/contact_us.h"
#include "console/window/pages/scan_system.h"
#include "console/window/pages/settings.h"
#include "console/window/pages/submit_sample.h"
#include "console/window/pages/threat_net.h"
#include "console/window/pages/update_manager.h"
#include "console/window/pages/view_log.h"
#include "console/window/report_view.h"
#include "console/window/skin.h"

namespace pexa::console {
namespace {

constexpr QRect kWebPanelBox{454, 1, 276, 401};

using qt::Make;

}  // namespace

void ConsoleWindow::BuildControls() {
  setObjectName("Form1");
  setWindowTitle(kWindowCaption);
  setWindowIcon(ApplicationIcon());
  qt::FixFrame(*this, {kClientWidth, kClientHeight});

  BuildBand();
  pages_ = Make<QTabWidget>(this, "PageControl1", {8, 100, 743, 441});
  pages_->setIconSize(qt::Scaled(QSize(16, 16)));
  // Each page is a widget of its own and comes named; the frame puts the web panel's group box on each.
  const auto page = [this](QWidget* sheet, const char* caption, const char* icon) {
    const int index =
        icon != nullptr ? pages_->addTab(sheet, TabIcon(icon), caption) : pages_->addTab(sheet, caption);
    panelBoxes_.at(static_cast<std::size_t>(index)) = Make<QGroupBox>(
        sheet, (QByteArray("WebPanelBox") + QByteArray::number(index)).constData(), kWebPanelBox);
  };
  page(scanPage_ = new ScanSystemPage, "Scan System", "tab-scan.svg");
  page(threatNetPage_ = new ThreatNetPage(options_.programDir, drives_, *upload_), "Threat Net", nullptr);
  page(submitPage_ = new SubmitSamplePage(drives_, *upload_), "Submit Sample", "tab-submit.svg");
  page(updatePage_ = new UpdateManagerPage(options_.programDir), "Update Manager", "tab-update.svg");
  page(settingsPage_ = new SettingsPage(files_, options_.installationDir), "Settings", "tab-settings.svg");
  page(logPage_ = new ViewLogPage(options_.programDir), "View Log", "tab-log.svg");
  page(contactPage_ = new ContactUsPage, "Contact Us", "tab-contact.svg");
  pages_->setStyleSheet("QTabWidget::pane { background: white; }");
}

void ConsoleWindow::BuildBand() {
  logo_ = Make<QLabel>(this, "Image2", {8, 8, 241, 55});
  logo_->setPixmap(LogoPicture());
  logo_->setAccessibleName(kApplicationTitle);
  siteLink_ = Make<QLabel>(this, "suiURLLabel1", {kClientWidth - 268, 12, 260, 20}, options_.siteUrl);
  siteLink_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  qt::MakeLink(*siteLink_, *this);
  // The address is shown as text and opened by our own click, never followed as markup.
  siteLink_->setTextFormat(Qt::PlainText);
  // Without a site there is nothing to follow: no empty link takes the focus.
  siteLink_->setVisible(!options_.siteUrl.isEmpty());
}

}  // namespace pexa::console
