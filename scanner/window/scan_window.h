#pragma once
// The scanner's window: a frame that owns the scan session and its progress tick, the scan controls
// above, and the result pages below (threats, suspicious files, the hidden log page), each of which owns
// its controls and what they do. The frame starts, pauses and stops the scan when the controls ask,
// shows what happened to the work on the window's thread and ends the scan when the window goes.

#include <QStringList>
#include <QWidget>
#include <memory>

#include "common/database/database_set.h"
#include "common/path_tokens.h"
#include "common/product_version.h"
#include "common/qt/start_up_form.h"
#include "common/scan_mode.h"
#include "platform/drive_map.h"
#include "scanner/engine/driver_control.h"
#include "scanner/engine/job_state.h"
#include "scanner/engine/scan_coverage.h"
#include "scanner/engine/scan_session.h"
#include "scanner/window/pages/results_context.h"

class QTabWidget;
class QTimer;

namespace pexa::qt {
class FolderPicker;
}

namespace pexa::scanner {

class ResultListModel;
class ScanControls;
class ScanResultsPage;
class ScannerLogsPage;
class SuspiciousFilesPage;

inline constexpr const char* kWindowCaption = kProductCaption;
// The program's own name beside the console's: its taskbar text, its window class, its name to screen
// readers, so a desktop tells the scanner from the console whose caption it shares.
inline constexpr const char* kProgramName = "PexaScanner";
// The desktop entry it is started from (the window class names it too).
inline constexpr const char* kDesktopEntry = "org.pexa.VazaZaruzir.Scanner";
inline constexpr int kClientWidth = 704;
inline constexpr int kClientHeight = 546;

// The scanner's window (the form TForm1 of the scanner): a frame holding the scan controls, the
// threat list, the suspicious list and the log.
class ScanWindow : public qt::StartUpForm {
  Q_OBJECT

 public:
  // `source`: the program directory and the keys of its vendor.ini. `arguments`: the scan requests of
  // the command line, handled when the window is first activated.
  ScanWindow(database::DatabaseSource source, QStringList arguments, QWidget* parent = nullptr);
  ScanWindow(const ScanWindow&) = delete;
  ScanWindow& operator=(const ScanWindow&) = delete;
  ~ScanWindow() override;

  // The scan's part of the window; the folder picker's "Scan Now" runs StartScan too. The job walks
  // path.ls as it stands: the mode's choice or whoever asked for the scan wrote it.
  void StartScan();
  // A scan asked for on the command line: its mode's targets are written (Quick, Full; Custom uses the
  // list the console wrote), then it starts. False when the targets could not be written.
  bool StartScanOf(common::ScanMode mode);
  void PauseScan();
  void ResumeScan();

  // The result lists' rows; the actions on the results work on these.
  [[nodiscard]] ResultListModel& ThreatRows() const;
  [[nodiscard]] ResultListModel& SuspiciousRows() const;
  [[nodiscard]] JobState& State() { return session_->State(); }
  [[nodiscard]] qt::FolderPicker& Picker() const { return *picker_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Writes the targets of the mode (nothing for Custom); says why when that fails.
  bool WriteTargets(common::ScanMode mode);
  void BuildControls();
  void BuildPages();
  void ConnectHandlers();

  // The folder table, the databases and the session the controls and pages work on; what went wrong
  // loading the databases, if anything.
  [[nodiscard]] std::optional<std::string> LoadScanData();
  void FinishStartUp(const std::optional<std::string>& loadError);
  void ShutDown();
  void FirstActivation() override;

  void StopScan();
  void OnPageChanged(int page);

  void OnProgressTick();
  void TakeJobEvents();
  void OnJobEvent(const JobEvent& event);
  void ShowEnd(const JobEvent& event);
  // The summary of the scan that ended, and its verdict: "Scan complete.", or what it did not cover
  // (also as the summary's first line and in a box that says what to do). `failure`: why the job
  // itself could not be done, when it could not.
  void ShowSummary(const JobState& state, const std::optional<std::string>& failure);

  // What the result pages work on: the window's own drives, databases and job state.
  [[nodiscard]] ResultsContext Results();

  database::DatabaseSource source_;
  QStringList arguments_;
  platform::DriveMap drives_;
  // Destroyed in reverse order: the session (the job, its workers and the state they share) first, then
  // the folder table, the driver, and the databases last.
  database::DatabaseSet databases_;
  DriverControl driver_;
  common::FolderTable folders_;
  std::unique_ptr<ScanSession> session_;
  ScanCoverage coverage_;  // of the last start

  ScanControls* controls_ = nullptr;
  QTabWidget* pages_ = nullptr;
  ScanResultsPage* resultsPage_ = nullptr;
  SuspiciousFilesPage* suspiciousPage_ = nullptr;
  ScannerLogsPage* logsPage_ = nullptr;
  QTimer* progressTick_ = nullptr;  // the progress tick
  qt::FolderPicker* picker_ = nullptr;
};

}  // namespace pexa::scanner
