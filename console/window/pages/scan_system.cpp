/*
 * Lays out two blocks of caption and value rows above three picture buttons and turns the user's
 * clicks into signals. The constructor builds the widgets once; ShowDatabase and ShowLastScan then
 * only replace the text of the value labels, so the caller supplies finished strings. Requests
 * leave as ScanRequested from the buttons and as UpdateCheckRequested from eventFilter.
 */
#include "console/window/pages/scan_system.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>

#include "common/qt/link_label.h"
#include "common/qt/placed_widgets.h"
#include "console/window/caption_value.h"
#include "console/window/picture_button.h"
#include "console/window/skin.h"

namespace pexa::console {

using qt::Make;

ScanSystemPage::ScanSystemPage(QWidget* parent) : QWidget(parent) {
  setObjectName("TabSheet1");
  auto* group = Make<QGroupBox>(this, "GroupBox_scan", {8, 1, 436, 401});
  databaseVersion_ = CaptionAndValue(group, "Label_data_1", "Database Version:", 16, 14);
  databaseDate_ = CaptionAndValue(group, "Label_data_time_1", "Last Update:", 16, 36);
  checkForUpdatesLink_ = Make<QLabel>(group, "Label_Up_Check", {16, 58, 160, 20}, "Check for Updates");
  // A QLabel has no clicked signal, so the page itself is passed along and eventFilter picks the
  // link's events out by this pointer.
  qt::MakeLink(*checkForUpdatesLink_, *this);
  auto* separator = Make<QFrame>(group, "Image_separator", {16, 84, 404, 2});
  separator->setFrameShape(QFrame::HLine);
  lastScanDate_ = CaptionAndValue(group, "Label_Scan_date", "Last Scan Date:", 16, 92);
  lastScanMode_ = CaptionAndValue(group, "Label_Scan_mode", "Last Scan Mode:", 16, 114);
  // The buttons differ only in name, row, caption, picture stem and mode. Rows lie 86 apart and a
  // button is 81 high, which leaves a gap of 5: the first ends at 140 + 81 = 221, the second
  // starts at 226.
  const auto button = [this, group](const char* name, int y, const char* caption, const QString& stem,
                                    common::ScanMode mode) {
    auto* made = new PictureButton(caption, Picture(stem + ".svg", {361, 81}),
                                   Picture(stem + "-hover.svg", {361, 81}), group);
    made->setObjectName(name);
    made->setGeometry(qt::Scaled(QRect(37, y, 361, 81)));
    // The mode is captured by value because the click comes long after this helper and its
    // arguments are gone.
    connect(made, &PictureButton::clicked, this, [this, mode] { emit ScanRequested(mode); });
    return made;
  };
  quickScanButton_ = button("suiImageButton1", 140, "Quick Scan", "quick-scan", common::ScanMode::Quick);
  fullScanButton_ = button("suiImageButton2", 226, "Full Scan", "full-scan", common::ScanMode::Full);
  customScanButton_ = button("suiImageButton3", 312, "Custom Scan", "custom-scan", common::ScanMode::Custom);
}

void ScanSystemPage::ShowDatabase(const QString& version, const QString& date) {
  databaseVersion_->setText(version);
  databaseDate_->setText(date);
}

void ScanSystemPage::ShowLastScan(const QString& date, const QString& mode) {
  lastScanDate_->setText(date);
  lastScanMode_->setText(mode);
}

bool ScanSystemPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == checkForUpdatesLink_ && qt::LinkFollowed(*event)) {
    emit UpdateCheckRequested();
    // Returning true ends the event here, so the label does not handle it as well.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace pexa::console
