// The controls of the scan window, placed as the product's window has always placed them: a fixed
// client area, so every control has its fixed place. Places, sizes and column widths are the design's;
// the layout factor scales them all.

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include "common/qt/placed_widgets.h"
#include "scanner/window/pages/scan_results.h"
#include "scanner/window/pages/scanner_logs.h"
#include "scanner/window/pages/suspicious_files.h"
#include "scanner/window/path_label.h"
#include "scanner/window/scan_window.h"
#include "scanner/window/skin.h"

namespace pexa::scanner {
namespace {

constexpr int kTickMs = 100;

using qt::Make;

}  // namespace

void TForm1::BuildControls() {
  setObjectName("Form1");
  setWindowTitle(kWindowCaption);
  setWindowIcon(ApplicationIcon());
  qt::FixFrame(*this, {kClientWidth, kClientHeight});

  GroupBox1 = Make<QGroupBox>(this, "GroupBox1", {8, 4, 688, 58}, "Scan Mode");
  RadioButton1 = Make<QRadioButton>(GroupBox1, "RadioButton1", {18, 26, 110, 22}, "Quick Scan");
  RadioButton2 = Make<QRadioButton>(GroupBox1, "RadioButton2", {138, 26, 120, 22}, "Custom Scan");
  RadioButton3 = Make<QRadioButton>(GroupBox1, "RadioButton3", {268, 26, 110, 22}, "Full Scan");
  RadioButton2->setChecked(true);
  Button1 = Make<QPushButton>(GroupBox1, "Button1", {438, 18, 120, 30}, "Scan Now");
  Button_stop = Make<QPushButton>(GroupBox1, "Button_stop", {562, 18, 120, 30}, "Stop Scan");
  Button1->setDefault(true);

  BuildStatusBand();
  BuildPages();

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(kTickMs);
}

void TForm1::BuildStatusBand() {
  Image1 = Make<QLabel>(this, "Image1", {16, 74, 60, 60});
  Image1->setPixmap(ScannerPicture());

  ProgressBar1 = Make<QProgressBar>(this, "ProgressBar1", {88, 72, 300, 22});
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(1);
  ProgressBar1->setTextVisible(true);
  ProgressBar1->setFormat("%p%");

  Memo2 = Make<QPlainTextEdit>(this, "Memo2", {88, 100, 300, 98});
  Memo2->setPlainText("Please select your choices...");
  Memo2->setEnabled(false);  // a message area: the user reads it, nothing more

  Label_Path = Make<PathLabel>(this, "Label_Path", {88, 204, 300, 22}, ".....");

  const auto caption = [this](const char* name, int y, const char* text) {
    Make<QLabel>(this, name, {404, y, 116, 20}, text)->setProperty("role", "caption");
  };
  caption("Label_zongshu_caption", 72, "Objects Scanned:");
  Label_zongshu = Make<QLabel>(this, "Label_zongshu", {522, 72, 170, 20}, "0");
  caption("Label_per_caption", 94, "Total Progress:");
  Label_per = Make<QLabel>(this, "Label_per", {522, 94, 170, 20}, "0%");
  caption("Label_spy_caption", 116, "Infections : ");
  Label_spy = Make<QLabel>(this, "Label_spy", {522, 116, 170, 20}, "0");
  Label_yijing = Make<QLabel>(this, "Label_yijing", {548, 50, 60, 20}, "0");
  Label_yijing->hide();

  GroupBox2 = Make<QGroupBox>(this, "GroupBox2", {396, 138, 300, 90}, "Scan Speed");
  RadioButton_gaosu = Make<QRadioButton>(GroupBox2, "RadioButton_gaosu", {12, 20, 284, 20}, "High-speed");
  RadioButton_putong = Make<QRadioButton>(GroupBox2, "RadioButton_putong", {12, 42, 284, 20}, "Normal");
  RadioButton_disu = Make<QRadioButton>(GroupBox2, "RadioButton_disu", {12, 64, 284, 20},
                                        "Lower Scan priority to reduce CPU usage");
  RadioButton_gaosu->setChecked(true);
}

void TForm1::BuildPages() {
  PageControl1 = Make<QTabWidget>(this, "PageControl1", {8, 234, 688, 304});
  PageControl1->setDocumentMode(false);

  resultsPage_ = new ScanResultsPage(Results(), driver_);
  suspiciousPage_ = new SuspiciousFilesPage(Results(), [this] { return RadioButton1->isChecked(); });
  logsPage_ = new ScannerLogsPage(source_.programDir);

  PageControl1->addTab(resultsPage_, "Scan Results");
  PageControl1->addTab(suspiciousPage_, "Suspicious File");
  const int logPage = PageControl1->addTab(logsPage_, "Scanner Logs");
  PageControl1->setTabVisible(logPage, false);  // reached by code only
  PageControl1->setCurrentIndex(0);
}

void TForm1::ConnectHandlers() {
  connect(RadioButton1, &QRadioButton::toggled, this, &TForm1::suitempRadioButton1Click);
  connect(RadioButton2, &QRadioButton::toggled, this, &TForm1::suitempRadioButton2Click);
  connect(RadioButton3, &QRadioButton::toggled, this, &TForm1::suitempRadioButton3Click);
  // The workers read the speed at every file, so a change takes effect during a scan.
  const auto speed = [this](QRadioButton* button, engine::ScanSpeed value) {
    connect(button, &QRadioButton::toggled, this, [this, value](bool checked) {
      if (checked) {
        state_.speed = value;
      }
    });
  };
  speed(RadioButton_gaosu, engine::ScanSpeed::HighSpeed);
  speed(RadioButton_putong, engine::ScanSpeed::Normal);
  speed(RadioButton_disu, engine::ScanSpeed::Lower);

  connect(Button1, &QPushButton::clicked, this, &TForm1::suitempButton1Click);
  connect(Button_stop, &QPushButton::clicked, this, &TForm1::suitempButton10Click);
  connect(PageControl1, &QTabWidget::currentChanged, this, &TForm1::suitempPageControl1Change);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
}

}  // namespace pexa::scanner
