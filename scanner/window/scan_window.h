#pragma once
// The scanner's window: the scan mode and speed, the scan's start, pause and stop, its progress, the
// two result lists that the progress tick fills from the job's results, and what the user does with the
// results: removal, the history log page, the hand-off to the submitter and the lists' context menus.

#include <QStringList>
#include <QWidget>
#include <array>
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
#include "scanner/window/result_actions.h"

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
class ScannerLogsPage;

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
  [[nodiscard]] ResultListModel& ThreatRows() const { return *threatRows_; }
  [[nodiscard]] ResultListModel& SuspiciousRows() const { return *suspiciousRows_; }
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
  QWidget* TabSheet1 = nullptr;
  QTableView* ListView1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;     // "Select All"
  QPushButton* Button3 = nullptr;     // "Remove"
  QPushButton* Button4 = nullptr;     // "Quit"
  QPushButton* suiButton1 = nullptr;  // "Force Remove", never shown
  QWidget* suiTabSheet1 = nullptr;
  QLabel* Label4 = nullptr;
  QTableView* ListView_sfile_1 = nullptr;
  QPushButton* suiButton2 = nullptr;  // "Submit Sample"
  QPushButton* suiButton3 = nullptr;  // "Clear All"
  // Non-visual parts.
  QTimer* Timer1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QMenu* PopupMenu2 = nullptr;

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
  void suitempButton4Click();
  void suitempCheckBox1Click(bool checked);
  void suiButton3Click();
  void suitempPageControl1Change(int page);

  // Removal of the checked threats.
  void suitempButton3Click();
  void suiButton1Click();
  void RemoveCheckedThreats(engine::RemovalKind kind);

  // The hand-off to the submitter.
  void suiButton2Click();
  void ReportFalsePositive1Click();

  // The result lists' context menus.
  void BuildMenus();
  void PopupMenu1Popup();
  void PopupMenu2Popup();
  void SearchThreat(int engine);
  void SearchSuspicious(int engine);
  void ifListView1ItemsCount0then1Click();
  void N11Click();
  void N21Click();
  void N31Click();
  void N41Click();
  void Open1Click();
  void Open2Click();
  void Search(const QString& path, int engine);
  void OpenFileLocation(const QString& path);
  // The file of the selected row: the "Path" column of the threat list, the row's text in the
  // suspicious list. Nothing without a selected row.
  [[nodiscard]] std::optional<QString> SelectedThreatPath() const;
  [[nodiscard]] std::optional<QString> SelectedSuspiciousPath() const;
  void Timer1Timer();
  void SyncThreatView();
  void SyncSuspiciousView();
  void OnJobEvent(const engine::JobEvent& event);

  [[nodiscard]] QString CheckedModeCaption() const;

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

  ResultListModel* threatRows_ = nullptr;
  ResultListModel* suspiciousRows_ = nullptr;
  ScannerLogsPage* logsPage_ = nullptr;
  // How many of the job's threat results the view has taken: the view loses rows to removals, so its
  // row count cannot say where the results not yet shown begin.
  std::size_t threatsTaken_ = 0;
  std::array<QAction*, kSearchEngines> threatSearchItems_{};
  std::array<QAction*, kSearchEngines> suspiciousSearchItems_{};
  qt::TForm2* picker_ = nullptr;
};

}  // namespace pexa::scanner
