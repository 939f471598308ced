#pragma once
// The scanner's window: the scan mode and speed, the scan's start, pause and stop, its progress, the
// two result lists that the progress tick fills from the job's results, and what the user does with the
// results: removal, the history log page, the hand-off to the submitter and the lists' context menus.

#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

#include "common/database/database_set.h"
#include "common/path_tokens.h"
#include "common/qt/start_up_form.h"
#include "platform/drive_map.h"
#include "scanner/engine/driver_control.h"
#include "scanner/engine/job_state.h"
#include "scanner/engine/removal.h"
#include "scanner/engine/scan_job.h"
#include "scanner/window/pages/results_context.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QTimer;

namespace pexa::qt {
class TForm2;
}

namespace pexa::scanner {

class PathLabel;
class ResultListModel;
class ScanResultsPage;
class ScannerLogsPage;
class SuspiciousFilesPage;

inline constexpr const char* kWindowCaption = "Pexa VazaZaruzir 4.0";
inline constexpr int kClientWidth = 704;
inline constexpr int kClientHeight = 546;

class TForm1 : public qt::StartUpForm {
  Q_OBJECT

 public:
  // `source`: the program directory and the keys of its vendor.ini. `arguments`: the scan requests of
  // the command line, handled when the window is first activated.
  TForm1(DatabaseSource source, QStringList arguments, QWidget* parent = nullptr);
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;
  ~TForm1() override;

  // The job's part of the window; the folder picker's "Scan Now" runs StartScan too.
  void StartScan();
  void PauseScan();
  void ResumeScan();

  // The result lists' rows; the actions on the results work on these.
  [[nodiscard]] ResultListModel& ThreatRows() const;
  [[nodiscard]] ResultListModel& SuspiciousRows() const;
  [[nodiscard]] engine::JobState& State() { return state_; }
  [[nodiscard]] const engine::ScanJob& Job() const { return *job_; }
  [[nodiscard]] qt::TForm2& Form2() const { return *picker_; }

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
  // Pages.
  QTabWidget* PageControl1 = nullptr;
  // Non-visual parts.
  QTimer* Timer1 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void BuildStatusBand();
  void BuildPages();
  void ConnectHandlers();

  void FormCreate();
  void FormDestroy();
  void FirstActivation() override;

  void suitempRadioButton1Click(bool checked);
  void suitempRadioButton2Click(bool checked);
  void suitempRadioButton3Click(bool checked);
  void suitempButton1Click();
  void suitempButton10Click();
  void suitempPageControl1Change(int page);

  void Timer1Timer();
  void OnJobEvent(const engine::JobEvent& event);

  [[nodiscard]] QString CheckedModeCaption() const;
  // What the result pages work on: the window's own drives, databases and job state.
  [[nodiscard]] ResultsContext Results();

  DatabaseSource source_;
  QStringList arguments_;
  platform::DriveMap drives_;
  // Destroyed in reverse order: the job and its workers first, then the state they share, then the
  // folder table, the driver, and the databases last.
  DatabaseSet databases_;
  engine::DriverControl driver_;
  FolderTable folders_;
  engine::JobState state_;
  std::unique_ptr<engine::ScanJob> job_;

  ScanResultsPage* resultsPage_ = nullptr;
  SuspiciousFilesPage* suspiciousPage_ = nullptr;
  ScannerLogsPage* logsPage_ = nullptr;
  qt::TForm2* picker_ = nullptr;
};

}  // namespace pexa::scanner
