#pragma once
// The console's world in a test: a program directory (vendor.ini, a Windows drive) with a stub
// PexaScanner that only records the argument it was started with, a private autostart folder, and the
// console's skin on the test's application.

#include <QDesktopServices>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <stdexcept>
#include <string>

#include "console/window/console_window.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/ftp_server.h"

class QAction;
class QGroupBox;
class QTabWidget;

namespace pexa::console {

class ConsoleFixture : public test::ProgramFixture {
 protected:
  ConsoleFixture();
  ~ConsoleFixture() override;

  // The window as main() makes it: a start with an argument is `inTray`; `trayAvailable` says whether a
  // system tray holds the icon.
  std::unique_ptr<ConsoleWindow> Open(bool inTray = false, bool trayAvailable = true);

  // The arguments the stub scanner was started with, one start per entry; waits for `count` starts.
  [[nodiscard]] QStringList ScannerStarts(int count) const;
  // Every start so far, after giving a start that should not happen time to show itself.
  [[nodiscard]] QStringList ScannerStartsSoFar() const;

  void PutIni(const char* name, std::string_view content) { test::WriteFile(program_ / name, content); }
  [[nodiscard]] std::string ReadIni(const char* name) const { return test::ReadFile(program_ / name); }
  // Points vendor.ini's [Upload] at the server, keeping every other section.
  void UseServer(const test::FtpServer& server);

  test::fs::path autostart_ = dir_ / "autostart";
  // The site's address the window is given. Empty, as in the program directory's vendor.ini here: no
  // web panels, so a window opens without starting a web engine.
  QString siteUrl_;
};

// Takes the addresses the program asks the desktop to open, instead of a browser.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  UrlCatcher() { QDesktopServices::setUrlHandler("http", this, "Open"); }
  UrlCatcher(const UrlCatcher&) = delete;
  UrlCatcher& operator=(const UrlCatcher&) = delete;
  ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("http"); }
  QStringList opened;

 public slots:
  void Open(const QUrl& url) { opened << url.toString(); }
};

// The control named `name` on `within` (a page, a box): the pages keep their controls to themselves and
// tests find them by the names they carry. Throws when there is none, which fails the test.
template <typename Control>
Control* Find(const QObject& within, const char* name) {
  auto* control = within.findChild<Control*>(name);
  if (control == nullptr) {
    throw std::logic_error(std::string("no control named ") + name + " on " +
                           within.objectName().toStdString());
  }
  return control;
}

// The window's page control, found by its name.
QTabWidget* Pages(const ConsoleWindow& window);
// The tray menu's item of that objectName.
QAction* TrayItem(const ConsoleWindow& window, const char* name);
// The page at `page` of the page control: every page is a widget of its own.
QWidget& Sheet(const ConsoleWindow& window, int page);
// The right-hand group box of the page at `page`, where that page's web panel goes.
QGroupBox* SideBox(const ConsoleWindow& window, int page);

// Answers every message box with `answer` and keeps "caption|text" of each, and whether `behind` (a wait
// box, say) was shown when it opened.
class Answers {
 public:
  explicit Answers(QMessageBox::StandardButton answer, const QWidget* behind = nullptr);
  [[nodiscard]] const QStringList& Seen() const { return *seen_; }
  [[nodiscard]] const QList<bool>& ShownBehind() const { return *shownBehind_; }

 private:
  std::shared_ptr<QStringList> seen_ = std::make_shared<QStringList>();
  std::shared_ptr<QList<bool>> shownBehind_ = std::make_shared<QList<bool>>();
  test::ModalHandler handler_;
};

}  // namespace pexa::console
