// The controls of the console window, each at its fixed place in a fixed client area: the top band, the
// page control and, on every page, the work area on the left and the web panel's group box on the right.
// Places, sizes and column widths are the design's; the layout factor scales them all.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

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

void TForm1::BuildControls() {
  setObjectName("Form1");
  setWindowTitle(kWindowCaption);
  setWindowIcon(ApplicationIcon());
  qt::FixFrame(*this, {kClientWidth, kClientHeight});

  BuildBand();
  PageControl1 = Make<QTabWidget>(this, "PageControl1", {8, 100, 743, 441});
  PageControl1->setIconSize(qt::Scaled(QSize(16, 16)));
  // A page that its own class makes comes named; the frame puts the web panel's group box on each.
  const auto page = [this](QWidget*& sheet, const char* name, const char* caption, const char* icon) {
    if (sheet == nullptr) {
      sheet = new QWidget;
      sheet->setObjectName(name);
    }
    const int index = icon != nullptr ? PageControl1->addTab(sheet, TabIcon(icon), caption)
                                      : PageControl1->addTab(sheet, caption);
    WebPanelBox.at(static_cast<std::size_t>(index)) = Make<QGroupBox>(
        sheet, (QByteArray("WebPanelBox") + QByteArray::number(index)).constData(), kWebPanelBox);
  };
  TabSheet1 = scanPage_ = new ScanSystemPage;
  page(TabSheet1, "TabSheet1", "Scan System", "tab-scan.svg");
  TabSheet7 = threatNetPage_ = new ThreatNetPage(options_.programDir, drives_, *upload_);
  page(TabSheet7, "TabSheet7", "Threat Net", nullptr);
  TabSheet5 = submitPage_ = new SubmitSamplePage(drives_, *upload_);
  page(TabSheet5, "TabSheet5", "Submit Sample", "tab-submit.svg");
  TabSheet2 = updatePage_ = new UpdateManagerPage(options_.programDir);
  page(TabSheet2, "TabSheet2", "Update Manager", "tab-update.svg");
  TabSheet6 = settingsPage_ = new SettingsPage(files_, options_.installationDir);
  page(TabSheet6, "TabSheet6", "Settings", "tab-settings.svg");
  TabSheet3 = logPage_ = new ViewLogPage(options_.programDir);
  page(TabSheet3, "TabSheet3", "View Log", "tab-log.svg");
  TabSheet4 = contactPage_ = new ContactUsPage;
  page(TabSheet4, "TabSheet4", "Contact Us", "tab-contact.svg");
  PageControl1->setStyleSheet("QTabWidget::pane { background: white; }");
}

void TForm1::BuildBand() {
  Image2 = Make<QLabel>(this, "Image2", {8, 8, 241, 55});
  Image2->setPixmap(LogoPicture());
  suiURLLabel1 = Make<QLabel>(this, "suiURLLabel1", {kClientWidth - 268, 12, 260, 20}, options_.siteUrl);
  suiURLLabel1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  suiURLLabel1->setCursor(Qt::PointingHandCursor);
  // The address is shown as text and opened by our own click, never followed as markup.
  suiURLLabel1->setTextFormat(Qt::PlainText);
}

}  // namespace pexa::console
