#pragma once
// The top of the scan window: the scan mode (each choice writes the folders a scan walks), "Scan Now" /
// "Pause Scan" / "Resume Scan" and "Stop Scan", the scan speed, and the status band that shows the
// job's progress and log. The buttons ask the window for what the job does; the window reports back
// what the job did.

#include <QString>
#include <QWidget>
#include <filesystem>

#include "common/path_tokens.h"
#include "platform/drive_map.h"
#include "scanner/engine/job_state.h"
#include "scanner/engine/progress.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace pexa::scanner {

class PathLabel;

class ScanControls : public QWidget {
  Q_OBJECT

 public:
  // `folders` and `drives` give the folders of the Quick and Full scans; `state` takes the speed. The
  // window owns them and outlives the controls.
  ScanControls(std::filesystem::path programDir, const platform::DriveMap& drives, const common::FolderTable& folders,
               JobState& state, QWidget* parent = nullptr);

  [[nodiscard]] bool QuickScanChosen() const;
  // A scan request of the command line: "A" a Quick scan, "B" a Custom one, anything else a Full one.
  void ChooseMode(const QString& request);

  // What the job did, as the user sees it.
  void ShowScanStarted();
  void ShowPaused();
  void ShowResumed();
  void ShowStopped();
  void ShowProgress(const Progress& progress, bool knownFilesPass);
  void ShowThreatCount(int threats);
  void AppendLog(const QString& line);
  void ShowPath(const QString& path);
  void SetScanButtonCaption(const QString& caption);

 signals:
  void ScanRequested();
  void PauseRequested();
  void ResumeRequested();
  void StopRequested();
  void CustomFoldersRequested();

 private:
  void BuildStatusBand();
  void suitempRadioButton1Click(bool checked);
  void suitempRadioButton2Click(bool checked);
  void suitempRadioButton3Click(bool checked);
  void suitempButton1Click();
  [[nodiscard]] QString CheckedModeCaption() const;

  std::filesystem::path programDir_;
  const platform::DriveMap& drives_;
  const common::FolderTable& folders_;
  JobState& state_;

  // Scan mode group.
  QGroupBox* GroupBox1 = nullptr;
  QRadioButton* RadioButton1 = nullptr;  // "Quick Scan"
  QRadioButton* RadioButton2 = nullptr;  // "Custom Scan"
  QRadioButton* RadioButton3 = nullptr;  // "Full Scan"
  QPushButton* Button1 = nullptr;        // "Scan Now" / "Pause Scan" / "Resume Scan"
  QPushButton* Button_stop = nullptr;
  // Status band.
  QLabel* Image1 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPlainTextEdit* Memo2 = nullptr;
  QLabel* Label_zongshu = nullptr;  // files counted
  QLabel* Label_yijing = nullptr;   // files walked (hidden)
  QLabel* Label_per = nullptr;
  QLabel* Label_spy = nullptr;
  PathLabel* Label_Path = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QRadioButton* RadioButton_gaosu = nullptr;   // "High-speed"
  QRadioButton* RadioButton_putong = nullptr;  // "Normal"
  QRadioButton* RadioButton_disu = nullptr;    // "Lower Scan priority to reduce CPU usage"
};

}  // namespace pexa::scanner
