#pragma once
// The console's main window: seven pages in a fixed frame, the tray icon with its menu, the messages the
// console's pages share, and every way the program ends.

#include <QString>
#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>

#include "common/path_tokens.h"
#include "common/product_version.h"
#include "console/engine/scan_request.h"
#include "console/engine/state_files.h"
#include "console/engine/update_run.h"
#include "console/window/program_name.h"
#include "platform/drive_map.h"

class QGroupBox;
class QLabel;
class QSocketNotifier;
class QTabWidget;

namespace pexa::qt {
class FolderPicker;
}

namespace pexa::console {

class ConsoleTray;
class ContactUsPage;
class SampleUpload;
class ScanSystemPage;
class SettingsPage;
class SubmitSamplePage;
class ThreatNetPage;
class UpdateManagerPage;
class ViewLogPage;
class WebPanels;

inline constexpr const char* kWindowCaption = kProductCaption;
inline constexpr const char* kApplicationTitle = kProductName;
inline constexpr int kClientWidth = 758;
inline constexpr int kClientHeight = 552;

// Page indices of the page control, in tab order.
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
  QString siteUrl;                        // [Web] SiteUrl of vendor.ini
  QString siteName;                       // [Web] SiteName
  bool startInTray = false;               // the command line held an argument
  bool trayAvailable = false;             // a system tray exists to hold the icon
};

// The console's window (the form TForm1 of the console): a frame holding one widget per page.
class ConsoleWindow : public QWidget {
  Q_OBJECT

 public:
  explicit ConsoleWindow(ConsoleOptions options, QWidget* parent = nullptr);
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;
  ~ConsoleWindow() override;

  // Whether the window stays hidden at start: a start with an argument where a tray holds the icon.
  [[nodiscard]] bool StartsHidden() const { return inTrayMode_; }
  [[nodiscard]] ConsoleTray& Tray() const { return *tray_; }
  [[nodiscard]] qt::FolderPicker& Picker() const { return *picker_; }
  [[nodiscard]] bool HasEnded() const { return ended_; }
  [[nodiscard]] WebPanels& Panels() const { return *panels_; }

  // The return from the tray: the window shown in the state it had when it was hidden, in front.
  void ShowMainWindow();
  // A completion message of a page; the "Scan System" page is shown once it is closed.
  void ShowInformation(const QString& caption, const QString& text);
  // A failure message of a page; the page stays.
  void ShowWarning(const QString& caption, const QString& text);
  // A warning with what went wrong under its fixed text (none when `reason` is empty).
  void ShowFailure(const QString& caption, const QString& text, const QString& reason);
  static void OpenUrl(const QString& address);

  // Every end of the program comes here: the tray's "Exit", the close of the window outside tray mode,
  // the session's end and SIGTERM. Long work of the pages (transfers, Threat Net runs) must end when this
  // runs; it runs once.
  void EndProgram();
  // The session ends (log-out, shutdown, SIGTERM): the program ends at once, without a question.
  void SessionEnd();

 signals:
  // The program is to end now; main() ends the application's event loops on it.
  void ProgramEnding();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void BuildBand();
  void BuildWebPanels();
  void ConnectHandlers();
  void WatchSessionEnd();

  void RunStartSequence();
  bool MayClose();
  void AskToExit();  // the tray's "Exit"
  void ShowPage(int page);

  // Settings and state files.
  void ShowVersionLabels();
  void ShowScanLabels();
  bool UpdateReminder();
  // Reports a failed write of a state file; false when `write` failed.
  bool WriteStateFile(const std::function<void()>& write);

  // The scan launcher.
  void ScanFromPage(common::ScanMode mode);
  void LaunchScan(common::ScanMode mode);
  // The picker's "Scan Now": its lists are written; a scan of no folder is refused with a message.
  void StartCustomScan();
  // Whether the scanner started; a failure is shown.
  bool StartScanner(common::ScanMode mode);
  void RecordScan(common::ScanMode mode);
  void CheckForUpdatesOnItsPage();

 public:
  // For tests and the "Browse..." dialog alike: the files the dialog returned, in its order, on the
  // "Submit Sample" page.
  void AddSampleFiles(const QStringList& natives);
  [[nodiscard]] bool SubmittingSamples() const;
  // A Threat Net run is on the stack (running, or stopped and winding down).
  [[nodiscard]] bool ThreatNetActive() const;
  // An update run waits on the network; a second one is refused.
  [[nodiscard]] bool Updating() const;

 private:
  ConsoleOptions options_;
  StateFiles files_;
  platform::DriveMap drives_;
  bool inTrayMode_ = false;
  bool sessionEnding_ = false;
  bool ended_ = false;
  bool shownOnce_ = false;
  Qt::WindowStates hiddenState_ = Qt::WindowNoState;  // the state the window had when last hidden
  ConsoleTray* tray_ = nullptr;
  SampleUpload* upload_ = nullptr;  // both pages that send samples share it
  ContactUsPage* contactPage_ = nullptr;
  ScanSystemPage* scanPage_ = nullptr;
  SettingsPage* settingsPage_ = nullptr;
  SubmitSamplePage* submitPage_ = nullptr;
  ThreatNetPage* threatNetPage_ = nullptr;
  UpdateManagerPage* updatePage_ = nullptr;
  ViewLogPage* logPage_ = nullptr;
  std::unique_ptr<WebPanels> panels_;
  qt::FolderPicker* picker_ = nullptr;
  // The top band, and the page control with its pages (each page a widget of its own, named
  // TabSheet1 to TabSheet7).
  QLabel* logo_ = nullptr;
  QLabel* siteLink_ = nullptr;
  QTabWidget* pages_ = nullptr;
  // The right-hand group box of each page, in page order, where that page's web panel goes.
  std::array<QGroupBox*, 7> panelBoxes_{};
  QSocketNotifier* terminationNotifier_ = nullptr;
};

}  // namespace pexa::console
