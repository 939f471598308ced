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
#include "console/window/contact_edit.h"
#include "console/window/pages/contact_us.h"
#include "console/window/pages/scan_system.h"
#include "console/window/pages/settings.h"
#include "console/window/pages/update_manager.h"
#include "console/window/pages/view_log.h"
#include "console/window/report_view.h"
#include "console/window/skin.h"

namespace pexa::console {
namespace {

constexpr QRect kWebPanelBox{454, 1, 276, 401};

using qt::Make;

// "Please wait...." over a page's list while a transfer runs.
QGroupBox* MakeWaitBox(QWidget* parent, const char* name, QRect geometry, const char* labelName,
                       const char* barName, QProgressBar*& bar) {
  auto* box = Make<QGroupBox>(parent, name, geometry);
  Make<QLabel>(box, labelName, {16, 22, 200, 20}, "Please wait....");
  bar = Make<QProgressBar>(box, barName, {8, 48, 241, 22});
  bar->setTextVisible(true);
  return box;
}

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
  page(TabSheet7, "TabSheet7", "Threat Net", nullptr);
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

  BuildThreatNetPage();
  BuildSubmitSamplePage();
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

void TForm1::BuildThreatNetPage() {
  Label17 = Make<QLabel>(TabSheet7, "Label17", {13, 8, 430, 20},
                         "Detecting malware like worms, trojans and viruses, or spyware...");
  Label16 = Make<QLabel>(TabSheet7, "Label16", {12, 33, 200, 20}, "Suspicious Files :");
  CheckListBox2 = Make<QListWidget>(TabSheet7, "CheckListBox2", {8, 55, 433, 221});
  Label12 = Make<QLabel>(TabSheet7, "Label12", {12, 283, 430, 20}, ".......");
  Label14 =
      Make<QLabel>(TabSheet7, "Label14", {12, 305, 430, 20}, "Your Contact E-mail (if you need a reply)");
  Edit_Email_1 = Make<ContactEdit>(TabSheet7, "Edit_Email_1", QRect{10, 330, 429, 19});
  CheckBox_tance1 = Make<QCheckBox>(TabSheet7, "CheckBox_tance1", {7, 369, 80, 20}, "Select All");
  CheckBox_tance1->setChecked(true);
  Button_tance_star_1 = Make<QPushButton>(TabSheet7, "Button_tance_star_1", {90, 365, 80, 27}, "Start");
  Button_tance_Sub_4 = Make<QPushButton>(TabSheet7, "Button_tance_Sub_4", {199, 365, 80, 27}, "Submit");
  Button_tance_clean_6 =
      Make<QPushButton>(TabSheet7, "Button_tance_clean_6", {308, 365, 80, 27}, "Clear All");
  GroupBox_tance_1 = MakeWaitBox(TabSheet7, "GroupBox_tance_1", {67, 113, 265, 85}, "Label13",
                                 "ProgressBar_tance_1", ProgressBar_tance_1);
}

void TForm1::BuildSubmitSamplePage() {
  Label9 = Make<QLabel>(TabSheet5, "Label9", {10, 16, 200, 20}, "File to Submit:");
  CheckListBox1 = Make<QListWidget>(TabSheet5, "CheckListBox1", {8, 38, 433, 243});
  Label15 =
      Make<QLabel>(TabSheet5, "Label15", {9, 294, 430, 20}, "Your Contact E-mail (if you need a reply)");
  Edit_email_FTP1 = Make<ContactEdit>(TabSheet5, "Edit_email_FTP1", QRect{10, 316, 431, 19});
  Button_FTP_Open = Make<QPushButton>(TabSheet5, "Button_FTP_Open", {40, 358, 90, 25}, "Browse...");
  Button_FTP_del = Make<QPushButton>(TabSheet5, "Button_FTP_del", {140, 358, 128, 25}, "Delete Selected");
  Button_FTP_Up = Make<QPushButton>(TabSheet5, "Button_FTP_Up", {278, 358, 80, 25}, "Submit");
  GroupBox_FTP =
      MakeWaitBox(TabSheet5, "GroupBox_FTP", {67, 96, 265, 85}, "Label1", "ProgressBar_FTP", ProgressBar_FTP);
}

}  // namespace pexa::console
