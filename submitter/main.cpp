// PexaSubmit: packs the files the scanner handed over and uploads them to the vendor's sample server.
// Started by the scanner with "ok" (suspicious files) or "p" (a false positive); any number of copies
// may run, each for its own hand-off.

#include <QApplication>
#include <filesystem>
#include <optional>

#include "common/product_version.h"
#include "common/qt/error_box.h"
#include "common/vendor_config.h"
#include "platform/program_directory.h"
#include "submitter/engine/submission.h"
#include "submitter/window/skin.h"
#include "submitter/window/submit_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The program's own name: the desktop tells its windows from the other programs' by it.
  QApplication::setApplicationName("PexaSubmit");
  pexa::submitter::ApplySkin(application);

  const std::filesystem::path programDir = pexa::platform::ProgramDirectory();
  if (const auto unsafe = pexa::platform::UnsafeForRoot(programDir)) {
    pexa::qt::ShowError(nullptr, QString::fromStdString(*unsafe));
    return 1;
  }
  std::optional<pexa::submitter::SubmissionSettings> settings;
  try {
    settings = pexa::submitter::ReadSubmissionSettings(programDir);
  } catch (const pexa::common::ConfigError& error) {
    pexa::qt::ShowError(nullptr, QString::fromStdString(error.what()));
    return 1;
  }

  pexa::submitter::SubmitWindow window(std::move(*settings), QApplication::arguments().mid(1));
  window.show();
  return QApplication::exec();
}
