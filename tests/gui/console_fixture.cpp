/*
 * Prepares the program directory a console test works in, opens windows on it and finds their
 * controls. The constructor edits the files before Open() can make a window, so a console opened
 * on that directory meets the stub scanner from the start. The stub and ScannerStarts() share one
 * text file: the script appends a line per start and the test polls it. Sheet() and SideBox()
 * throw when what they look for is not there, so a test never goes on with a null page.
 */
#include "tests/gui/console_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QMenu>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>
#include <regex>

#include "common/qt/nested_transfer.h"
#include "console/window/console_tray.h"
#include "console/window/skin.h"

namespace pexa::console {

namespace fs = std::filesystem;

ConsoleFixture::ConsoleFixture() {
  qt::ResetQuitting();  // an earlier window of this test program ended and so began quitting
  ApplySkin(*qApp);
  ::setenv("PEXA_AUTOSTART_DIR", autostart_.c_str(), 1);
  // No update server: an update run that a test starts along the way fails at once with the connection
  // message, instead of waiting on the name service for the vendor's host.
  const std::string vendor = test::ReadFile(program_ / "vendor.ini");
  // Each BaseUrl= is replaced up to the end of its own line; the other keys stay as they are.
  test::WriteFile(program_ / "vendor.ini",
                  std::regex_replace(vendor, std::regex("BaseUrl=[^\n]*"), "BaseUrl=http://127.0.0.1:9/"));
  // Its own folder by name: it is started from a descriptor, so $0 names no folder.
  test::WriteFile(program_ / kScannerProgram,
                  "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " +
                      test::ShellQuote((program_ / "scanner-starts.txt").string()) + "\n");
  // The script can be started only with its execute bit set.
  fs::permissions(program_ / kScannerProgram, fs::perms::owner_all);
  // The real console started by a test shows no web panels either.
  std::string ini = test::ReadFile(program_ / "vendor.ini");
  // The line break in front ties the key to the start of a line, so a longer key ending in the
  // same letters is not taken for it.
  const std::string key = "\nSiteUrl=";
  const std::size_t at = ini.find(key);
  if (at != std::string::npos) {
    // Only the value goes. For "\nSiteUrl=abc\n" at 0 the value starts at 9 and the next line
    // break is at 12, so 3 characters are erased. On a last line without a break the count becomes
    // huge and erase() stops at the end of the text.
    ini.erase(at + key.size(), ini.find('\n', at + key.size()) - (at + key.size()));
  }
  test::WriteFile(program_ / "vendor.ini", ini);
}

// The variable belongs to the whole process, so it would otherwise outlive this test's folder.
ConsoleFixture::~ConsoleFixture() {
  ::unsetenv("PEXA_AUTOSTART_DIR");
}

std::unique_ptr<ConsoleWindow> ConsoleFixture::Open(bool inTray, bool trayAvailable) {
  auto window = std::make_unique<ConsoleWindow>(ConsoleOptions{.programDir = program_,
                                                               .installationDir = program_,
                                                               .siteUrl = siteUrl_,
                                                               .siteName = "pexa.example",
                                                               .startInTray = inTray,
                                                               .trayAvailable = trayAvailable});
  // A show() on a window that starts in the tray would undo that start.
  if (!window->StartsHidden()) {
    window->show();
  }
  return window;
}

void ConsoleFixture::UseServer(const test::FtpServer& server) {
  const std::string ini = test::ReadFile(test::kBuildProgramDir / "vendor.ini");
  // The section is cut from its header to the next '[' or the end of the file, across lines, so a
  // '[' inside a value would end the cut there.
  const std::string kept = std::regex_replace(ini, std::regex(R"(\[Upload\][^\[]*)"), "");
  PutIni("vendor.ini", kept + "\n" + server.VendorSection());
}

QStringList ConsoleFixture::ScannerStarts(int count) const {
  const fs::path file = program_ / "scanner-starts.txt";
  QStringList starts;
  test::WaitUntil([&] {
    starts = fs::exists(file) ? QString::fromStdString(test::ReadFile(file)).split('\n', Qt::SkipEmptyParts)
                              : QStringList();
    // The outcome of the wait is not looked at: after a timeout the list is shorter than `count`,
    // and the caller's own check has to notice.
    return starts.size() >= count;
  });
  return starts;
}

QStringList ConsoleFixture::ScannerStartsSoFar() const {
  test::Pump(300);
  // With a count of 0 the first look at the file is enough, so the pause above is the only one.
  return ScannerStarts(0);
}

QAction* TrayItem(const ConsoleWindow& window, const char* name) {
  return test::Find<QAction>(window.Tray().Menu(), name);
}

QTabWidget* Pages(const ConsoleWindow& window) {
  return Find<QTabWidget>(window, "PageControl1");
}

QWidget& Sheet(const ConsoleWindow& window, int page) {
  QWidget* sheet = Pages(window)->widget(page);
  if (sheet == nullptr) {
    throw std::logic_error("no page at " + std::to_string(page));
  }
  return *sheet;
}

QGroupBox* SideBox(const ConsoleWindow& window, int page) {
  return Find<QGroupBox>(window, ("WebPanelBox" + std::to_string(page)).c_str());
}

// The handler holds its own shares of both lists rather than `this`. They are declared before
// handler_, so they exist when it copies them. `behind` is a plain pointer and has to outlive the
// handler.
Answers::Answers(QMessageBox::StandardButton answer, const QWidget* behind)
    : handler_([seen = seen_, shownBehind = shownBehind_, answer, behind](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
          seen->append(box->windowTitle() + "|" + box->text());
          shownBehind->append(behind != nullptr && behind->isVisible());
          // The click waits for the event loop, after this handler has returned. With the box as
          // context, the timer is dropped if the box is gone by then.
          QTimer::singleShot(0, box, [box, answer] {
            QAbstractButton* button = box->button(answer);
            (button != nullptr ? button : box->buttons().constFirst())->click();
          });
        }
      }) {}

}  // namespace pexa::console
