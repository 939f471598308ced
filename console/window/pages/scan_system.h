#pragma once
// The "Scan System" page: the database's version and date, the last scan's date and mode, the link to
// an update run and the three scan buttons. What a scan or an update run does is the frame's: the page
// asks for them.

#include <QWidget>

#include "console/engine/scan_request.h"

class QLabel;

namespace pexa::console {

class PictureButton;

class ScanSystemPage : public QWidget {
  Q_OBJECT

 public:
  explicit ScanSystemPage(QWidget* parent = nullptr);

  void ShowDatabase(const QString& version, const QString& date);
  void ShowLastScan(const QString& date, const QString& mode);

 signals:
  // A scan button was clicked.
  void ScanRequested(pexa::common::ScanMode mode);
  // "Check for Updates" was clicked.
  void UpdateCheckRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* databaseVersion_ = nullptr;
  QLabel* databaseDate_ = nullptr;
  QLabel* checkForUpdatesLink_ = nullptr;
  QLabel* lastScanDate_ = nullptr;
  QLabel* lastScanMode_ = nullptr;
  PictureButton* quickScanButton_ = nullptr;
  PictureButton* fullScanButton_ = nullptr;
  PictureButton* customScanButton_ = nullptr;
};

}  // namespace pexa::console
