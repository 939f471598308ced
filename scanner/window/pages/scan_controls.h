#pragma once
// The top of the scan window: the scan mode, "Scan Now" / "Pause Scan" / "Resume Scan" and "Stop Scan",
// the scan speed, and the status band that shows the job's progress and log. The buttons ask the window
// for what the job does; the window reports back the phase the job is in, from which the buttons take
// their captions and what they ask for next.

#include <QString>
#include <QWidget>

#include "common/path_tokens.h"
#include "common/scan_mode.h"
#include "platform/drive_map.h"
#include "scanner/engine/job_state.h"
#include "scanner/engine/progress.h"
#include "scanner/engine/scan_job.h"

class QGroupBox;
class QLabel;
class QPixmap;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace pexa::scanner {

class PathLabel;

class ScanControls : public QWidget {
  Q_OBJECT

 public:
  // `drives` and `folders` are what the log of a start names; `state` takes the speed. The window owns
  // them and outlives the controls.
  ScanControls(const platform::DriveMap& drives, const common::FolderTable& folders, JobState& state,
               QWidget* parent = nullptr);

  [[nodiscard]] common::ScanMode ChosenMode() const;
  [[nodiscard]] bool QuickScanChosen() const { return ChosenMode() == common::ScanMode::Quick; }
  // Checks the mode's button for a start from the command line: Custom opens the folder picker when it
  // was not checked; Quick and Full only mark the choice (the start writes their targets).
  void ChooseMode(common::ScanMode mode);

  // What the job did, as the user sees it.
  void ShowScanStarted(common::ScanMode mode);
  // The scan button's caption and what it asks for.
  void ShowPhase(JobPhase phase);
  // "Stop Scan" was pressed: said where the path stands, and the button is disabled until the next start.
  void ShowStopped();
  void ShowScanOver();
  // The end of a scan that did not cover what it was asked to: the reason where "Scan complete." would
  // stand, and the picture of an unfinished job.
  void ShowIncomplete(const QString& reason);
  void ShowProgress(const Progress& progress);
  void ShowThreatCount(int threats);
  // A line at the end of the scan's log, scrolled into view.
  void AppendLog(const QString& line);
  void ShowPath(const QString& path);

 signals:
  void ScanRequested();
  void PauseRequested();
  void ResumeRequested();
  void StopRequested();
  void CustomFoldersRequested();
  // The user picked Quick or Full where another mode was chosen: its targets are to be written.
  void TargetsChosen(common::ScanMode mode);

 private:
  void BuildStatusBand();
  void OnCustomToggled(bool checked);
  // A click on Quick or Full.
  void ModeClicked(common::ScanMode mode);
  void OnScanButtonClicked();
  [[nodiscard]] QRadioButton* ModeButton(common::ScanMode mode) const;
  void ShowPicture(const QPixmap& picture, const QString& says);

  const platform::DriveMap& drives_;
  const common::FolderTable& folders_;
  JobState& state_;
  JobPhase phase_ = JobPhase::Idle;                     // the phase the buttons show
  common::ScanMode chosen_ = common::ScanMode::Custom;  // the checked mode button
  int runs_ = 0;                                        // scans started, each opening its lines in the log

  // Scan mode group.
  QGroupBox* modeGroup_ = nullptr;
  QRadioButton* quickButton_ = nullptr;   // "Quick Scan"
  QRadioButton* customButton_ = nullptr;  // "Custom Scan"
  QRadioButton* fullButton_ = nullptr;    // "Full Scan"
  QPushButton* scanButton_ = nullptr;     // "Scan Now" / "Pause Scan" / "Resume Scan"
  QPushButton* stopButton_ = nullptr;
  // Status band.
  QLabel* picture_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
  QLabel* filesCounted_ = nullptr;
  QLabel* filesWalked_ = nullptr;  // hidden
  QLabel* percentDone_ = nullptr;
  QLabel* infections_ = nullptr;
  PathLabel* currentPath_ = nullptr;
  QGroupBox* speedGroup_ = nullptr;
  QRadioButton* highSpeedButton_ = nullptr;    // "High-speed"
  QRadioButton* normalSpeedButton_ = nullptr;  // "Normal"
  QRadioButton* lowerSpeedButton_ = nullptr;   // "Lower Scan priority to reduce CPU usage"
};

}  // namespace pexa::scanner
