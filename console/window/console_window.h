#pragma once
// The console's main window: seven pages in a fixed frame, the tray icon with its menu, the messages the
// console's pages share, and every way the program ends.

#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/path_tokens.h"
#include "console/engine/sample_submission.h"
#include "console/engine/scan_request.h"
#include "console/engine/state_files.h"
#include "console/engine/update_run.h"
#include "platform/drive_map.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSocketNotifier;
class QTabWidget;
class QTableWidget;
class QPlainTextEdit;

namespace pexa::qt {
class TForm2;
}

namespace pexa::console {

class ConsoleTray;
class PictureButton;
class WebPanels;

inline constexpr const char* kWindowCaption = "Pexa VazaZaruzir 4.0";
inline constexpr const char* kApplicationTitle = "Pexa VazaZaruzir";
inline constexpr int kClientWidth = 758;
inline constexpr int kClientHeight = 552;

// Page indices of PageControl1, in tab order.
enum Page : int {
  kScanSystemPage = 0,
  kThreatNetPage = 1,
  kSubmitSamplePage = 2,
  kUpdateManagerPage = 3,
  kSettingsPage = 4,
  kViewLogPage = 5,
  kContactUsPage = 6,
};

struct ConsoleOptions {
  std::filesystem::path programDir;
  std::filesystem::path installationDir;  // where the console's program lies; the autostart entry starts it
  QString siteUrl;             // [Web] SiteUrl of vendor.ini
  QString siteName;            // [Web] SiteName
  bool startInTray = false;    // the command line held an argument
  bool trayAvailable = false;  // a system tray exists to hold the icon
};

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(ConsoleOptions options, QWidget* parent = nullptr);
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;
  ~TForm1() override;

  // Whether the window stays hidden at start: a start with an argument where a tray holds the icon.
  [[nodiscard]] bool StartsHidden() const { return inTrayMode_; }
  [[nodiscard]] ConsoleTray& Tray() const { return *tray_; }
  [[nodiscard]] qt::TForm2& Form2() const { return *picker_; }
  [[nodiscard]] bool HasEnded() const { return ended_; }
  [[nodiscard]] WebPanels& Panels() const { return *panels_; }

  // The return from the tray: the window shown in the state it had when it was hidden, in front.
  void ShowMainWindow();
  // A completion message of a page; the "Scan System" page is shown once it is closed.
  void ShowInformation(const QString& caption, const QString& text);
  // A failure message of a page; the page stays.
  void ShowWarning(const QString& caption, const QString& text);
  void OpenUrl(const QString& address);

  // Every end of the program comes here: the tray's "Exit", the close of the window outside tray mode,
  // the session's end and SIGTERM. Long work of the pages (transfers, Threat Net runs) must end when this
  // runs; it runs once.
  void EndProgram();
  // The session ends (log-out, shutdown, SIGTERM): the program ends at once, without a question.
  void SessionEnd();

 signals:
  // The program is to end now; main() ends the application's event loops on it.
  void ProgramEnding();

 public:
  // Top band.
  QLabel* Image2 = nullptr;
  QLabel* suiURLLabel1 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;  // "Scan System"
  QWidget* TabSheet7 = nullptr;  // "Threat Net"
  QWidget* TabSheet5 = nullptr;  // "Submit Sample"
  QWidget* TabSheet2 = nullptr;  // "Update Manager"
  QWidget* TabSheet6 = nullptr;  // "Settings"
  QWidget* TabSheet3 = nullptr;  // "View Log"
  QWidget* TabSheet4 = nullptr;  // "Contact Us"
  // The right-hand group box of each page, in page order, where that page's web panel goes.
  std::array<QGroupBox*, 7> WebPanelBox{};
  // The work area of "Contact Us", which its web panel fills.
  QGroupBox* ContactPanelBox = nullptr;

  // "Scan System".
  QLabel* Label_data_1 = nullptr;
  QLabel* Label_data_time_1 = nullptr;
  QLabel* Label_Up_Check = nullptr;
  QLabel* Label_Scan_date = nullptr;
  QLabel* Label_Scan_mode = nullptr;
  PictureButton* suiImageButton1 = nullptr;  // Quick
  PictureButton* suiImageButton2 = nullptr;  // Full
  PictureButton* suiImageButton3 = nullptr;  // Custom

  // "Threat Net" (its run comes with its own work).
  QLabel* Label17 = nullptr;
  QLabel* Label16 = nullptr;
  QListWidget* CheckListBox2 = nullptr;
  QLabel* Label12 = nullptr;
  QLabel* Label14 = nullptr;
  QLineEdit* Edit_Email_1 = nullptr;
  QCheckBox* CheckBox_tance1 = nullptr;
  QPushButton* Button_tance_star_1 = nullptr;
  QPushButton* Button_tance_Sub_4 = nullptr;
  QPushButton* Button_tance_clean_6 = nullptr;
  QGroupBox* GroupBox_tance_1 = nullptr;
  QProgressBar* ProgressBar_tance_1 = nullptr;

  // "Submit Sample".
  QLabel* Label9 = nullptr;
  QListWidget* CheckListBox1 = nullptr;
  QLabel* Label15 = nullptr;
  QLineEdit* Edit_email_FTP1 = nullptr;
  QPushButton* Button_FTP_Open = nullptr;
  QPushButton* Button_FTP_del = nullptr;
  QPushButton* Button_FTP_Up = nullptr;
  QGroupBox* GroupBox_FTP = nullptr;
  QProgressBar* ProgressBar_FTP = nullptr;

  // "Update Manager" (its run comes with its own work).
  QLabel* Label_data = nullptr;
  QLabel* Label_data_time = nullptr;
  QLabel* Label_soft = nullptr;
  QLabel* Label_soft_time = nullptr;
  QLabel* suiURLLabel2 = nullptr;
  QTableWidget* ListView_Up = nullptr;
  QProgressBar* ProgressBar_Updata = nullptr;
  QPushButton* Button_Up_Check = nullptr;

  // "Settings".
  QCheckBox* CheckBoxValue1 = nullptr;
  QCheckBox* CheckBoxValue2 = nullptr;
  QCheckBox* CheckBoxValue3 = nullptr;
  QCheckBox* CheckBoxValue4 = nullptr;
  QCheckBox* CheckBoxValue5 = nullptr;
  QCheckBox* CheckBoxValue6 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBoxValue7 = nullptr;
  QCheckBox* CheckBoxValue8 = nullptr;
  QCheckBox* CheckBoxValue9 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QPushButton* suiButton1 = nullptr;  // "Save"
  QPushButton* suiButton2 = nullptr;  // "Reset"

  // "View Log".
  QTableWidget* ListView1 = nullptr;
  QPushButton* Button2 = nullptr;  // "Refresh"
  QPushButton* Button3 = nullptr;  // "Copy To Clipboard"
  QPushButton* Button4 = nullptr;  // "Clear All"
  QPlainTextEdit* Memo1 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void BuildBand();
  void BuildScanSystemPage();
  void BuildThreatNetPage();
  void BuildSubmitSamplePage();
  void BuildUpdateManagerPage();
  void BuildSettingsPage();
  void BuildViewLogPage();
  void BuildContactUsPage();
  void BuildWebPanels();
  void ConnectHandlers();
  void WatchSessionEnd();

  void FormCreate();
  bool FormCloseQuery();
  void N3Click();  // tray "Exit"
  void ShowPage(int page);

  // Settings and state files.
  void ShowVersionLabels();
  void ShowScanLabels();
  void LoadSettings();
  void SetAutoStart(bool on);
  bool UpdateReminder();
  void suiButton1Click();
  void suiButton2Click();
  // Reports a failed write of a state file; false when `write` failed.
  bool WriteStateFile(const std::function<void()>& write);

  // The scan launcher.
  void ScanFromPage(ScanMode mode);
  void LaunchScan(ScanMode mode);
  void StartScanner(ScanMode mode);
  void Label_Up_CheckClick();

  // "Submit Sample".
  void suitempButton_FTP_OpenClick();
  void suitempCheckListBox1Click();
  void suitempButton_FTP_delClick();
  void suitempButton_FTP_UpClick();
  // Appends files (native paths) as checked items in Windows form; a file on no mapped drive is refused
  // with a message. Then every item is checked.
  void AppendSampleFiles(const QStringList& natives);

 public:
  // For tests and the "Browse..." dialog alike: the files the dialog returned, in its order.
  void AddSampleFiles(const QStringList& natives) { AppendSampleFiles(natives); }
  [[nodiscard]] bool SubmittingSamples() const { return submittingSamples_; }
  // A Threat Net run is on the stack (running, or stopped and winding down).
  [[nodiscard]] bool ThreatNetActive() const { return threatNetActive_; }

 private:
  // "Threat Net".
  void ConnectThreatNetPage();
  void Button_tance_star_1Click();
  void RunThreatNet();
  void CheckBox_tance1Click();
  void Button_tance_clean_6Click();
  void Button_tance_Sub_4Click();

  // Both pages that send samples: the upload with the page's progress bar, then its outcome's message
  // (on success the list is emptied).
  SampleSubmissionResult UploadSamples(const std::vector<archive::PackSource>& files, const QString& contact,
                                       QProgressBar& bar);
  void ReportSampleUpload(const SampleSubmissionResult& result, QGroupBox& waitBox, QListWidget& list);

  // "Update Manager".
  void suitempButton_Up_CheckClick();
  void AddUpdateRow(const QString& caption);
  void ShowUpdateMessage(const UpdateMessage& message);

 public:
  [[nodiscard]] bool Updating() const { return updating_; }

 private:
  // The log view.
  void LoadHistoryView();
  void suitempButton2Click();
  void suitempButton3Click();
  void suitempButton4Click();

  ConsoleOptions options_;
  StateFiles files_;
  platform::DriveMap drives_;
  bool inTrayMode_ = false;
  bool sessionEnding_ = false;
  bool ended_ = false;
  bool shownOnce_ = false;
  bool submittingSamples_ = false;  // a submission waits on the network; a second one is refused
  bool updating_ = false;           // an update run waits on the network; a second one is refused
  UpdateSession updateSession_;

  // "Threat Net": the run flag is cleared by "Stop" and by the program's end; a run is active from its
  // start until it has wound down; a submission of the page waits on the network.
  std::atomic<bool> threatNetRunning_{false};
  bool threatNetActive_ = false;
  bool submittingThreatNet_ = false;
  Qt::WindowStates hiddenState_ = Qt::WindowNoState;  // the state the window had when last hidden
  ConsoleTray* tray_ = nullptr;
  std::unique_ptr<WebPanels> panels_;
  qt::TForm2* picker_ = nullptr;
  QSocketNotifier* terminationNotifier_ = nullptr;
};

}  // namespace pexa::console
