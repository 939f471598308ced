// PexaScanner: the scan window. One copy runs per user: a second start brings the first one to the
// front and ends before it opens anything.

#include <QApplication>
#include <filesystem>

#include "common/database/database_set.h"
#include "common/qt/error_box.h"
#include "common/qt/single_instance.h"
#include "common/vendor_config.h"
#include "platform/program_directory.h"
#include "scanner/window/scan_window.h"
#include "scanner/window/skin.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The window class and what error boxes are titled: the scanner's own name, not the console's.
  QApplication::setApplicationName(pexa::scanner::kProgramName);
  QApplication::setDesktopFileName(pexa::scanner::kDesktopEntry);

  pexa::qt::SingleInstance instance("pexascaner110");
  if (instance.CheckPreviousInstance()) {
    return 0;
  }
  pexa::scanner::ApplySkin(application);

  const std::filesystem::path programDir = pexa::platform::ProgramDirectory();
  if (const auto unsafe = pexa::platform::UnsafeForRoot(programDir)) {
    pexa::qt::ShowError(nullptr, QString::fromStdString(*unsafe));
    return 1;
  }
  pexa::database::DatabaseSource source;
  try {
    source = pexa::database::ReadDatabaseSource(programDir);
  } catch (const pexa::common::ConfigError& error) {
    pexa::qt::ShowError(nullptr, QString::fromStdString(error.what()));
    return 1;
  }

  pexa::scanner::ScanWindow window(std::move(source), QApplication::arguments().mid(1));
  QObject::connect(&instance, &pexa::qt::SingleInstance::RestoreRequested, &window,
                   [&window] { pexa::qt::RestoreAndRaise(&window); });
  window.show();
  return QApplication::exec();
}
