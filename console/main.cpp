// PexaVazaZaruzir: the console. Without an argument its window opens and closing it ends the program;
// with any argument (the autostart entry passes " /EN") it starts hidden in the tray. One copy runs per
// user: a later start brings the running one to the front and ends.

#include <QApplication>
#include <QSystemTrayIcon>

#include "common/qt/error_box.h"
#include "common/qt/single_instance.h"
#include "common/vendor_config.h"
#include "console/window/console_window.h"
#include "console/window/skin.h"
#include "console/window/web_panels.h"
#include "platform/program_directory.h"
#include "platform/termination_signal.h"

int main(int argc, char** argv) {
  // SIGTERM is caught from the first moment on; one that comes before the window exists ends the program
  // as soon as the window watches for it.
  pexa::platform::TerminationDescriptor();
  pexa::console::PrepareWebPanels();
  QApplication application(argc, argv);
  // The program's own name: the desktop tells its windows from the scanner's by it (their class), as
  // its desktop entry expects.
  QApplication::setApplicationName(pexa::console::kProgramName);
  // The window hides to the tray and message boxes open while it is hidden: the program ends through
  // the window's own ends only.
  QApplication::setQuitOnLastWindowClosed(false);

  pexa::qt::SingleInstance instance(pexa::qt::kConsoleSection);
  if (instance.CheckPreviousInstance()) {
    return 0;
  }
  pexa::console::ApplySkin(application);

  pexa::console::ConsoleOptions options;
  options.programDir = pexa::platform::ProgramDirectory();
  if (const auto unsafe = pexa::platform::UnsafeForRoot(options.programDir)) {
    pexa::qt::ShowError(nullptr, QString::fromStdString(*unsafe));
    return 1;
  }
  // The console itself, where it is installed: a user's program directory only links to it.
  options.installationDir = pexa::platform::ExecutableDirectory();
  try {
    const auto vendor = pexa::common::VendorConfig::Load(options.programDir);
    options.siteUrl = QString::fromStdString(vendor.Require("Web", "SiteUrl"));
    options.siteName = QString::fromStdString(vendor.Require("Web", "SiteName"));
  } catch (const pexa::common::ConfigError& error) {
    pexa::qt::ShowError(nullptr, QString::fromStdString(error.what()));
    return 1;
  }
  options.startInTray = QApplication::arguments().size() > 1;
  options.trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();

  pexa::console::ConsoleWindow window(std::move(options));
  QObject::connect(&instance, &pexa::qt::SingleInstance::RestoreRequested, &window, [&window] {
    window.ShowMainWindow();
    pexa::qt::RestoreAndRaise(&window);
  });
  // Every event loop ends, an open dialog's too: the program does not wait for an answer nobody gives.
  QObject::connect(&window, &pexa::console::ConsoleWindow::ProgramEnding, &application,
                   [] { QCoreApplication::exit(0); });
  if (!window.StartsHidden()) {
    window.show();
  }
  return QApplication::exec();
}
