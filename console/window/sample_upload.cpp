#include "console/window/sample_upload.h"

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>

#include "common/qt/error_box.h"
#include "common/qt/nested_transfer.h"
#include "common/qt/placed_widgets.h"
#include "common/qt/transfer_bar.h"
#include "common/vendor_config.h"

namespace pexa::console {
namespace {

constexpr const char* kConnectionCaption = "Connection error.";
constexpr const char* kConnectionText =
    "Make sure your firewall is not blocking Pexa Anti-Spyware form aceessing the Internet!";

}  // namespace

SampleUpload::SampleUpload(std::filesystem::path programDir, platform::DriveMap drives, QObject* parent)
    : QObject(parent), programDir_(std::move(programDir)), drives_(std::move(drives)) {}

SampleSubmissionResult SampleUpload::Send(const std::vector<archive::PackSource>& files,
                                          const QString& contact, QProgressBar& bar) const {
  qt::TransferBar progress(bar);
  progress.Begin(100);
  const auto submit = [&]() -> SampleSubmissionResult {
    try {
      SampleSubmissionSettings settings = ReadSampleSubmissionSettings(programDir_);
      settings.drives = drives_;  // the drives the pages found the files on
      SampleSubmissionHooks hooks;
      hooks.upload.begin = [&progress](std::int64_t total) { progress.Begin(total); };
      hooks.upload.progress = [&progress](std::int64_t done) { progress.Advance(done); };
      hooks.wait = qt::RunNested;
      return SubmitSamples(settings, files, contact.toStdString(), hooks);
    } catch (const common::ConfigError& error) {
      return common::Error{common::ErrorKind::Failed, error.what()};
    }
  };
  SampleSubmissionResult result = submit();
  progress.Finish(result.Ok());
  return result;
}

void SampleUpload::Report(const SampleSubmissionResult& result, QGroupBox& waitBox, QListWidget& list) {
  if (result.Ok()) {
    waitBox.hide();
    emit Completed("Information", "The submission process has completed!Thank you!");
    list.clear();
    return;
  }
  if (result.Stopped()) {
    return;  // the program is ending: nothing more is shown
  }
  // A failed packing is a failure too: the list stays, so the user can try again. The box's text is
  // the same for every failure; the log says what happened (no file given has nothing to say).
  if (!result.Failure().text.empty()) {
    qt::LogFailure("the sample upload failed", result.Failure().text);
  }
  waitBox.hide();
  emit Failed(kConnectionCaption, kConnectionText);
}

void SampleUpload::AskForFiles() {
  emit Failed("Information", "Please specify a file to submit.");
}

QGroupBox* MakeUploadWaitBox(QWidget* parent, const char* name, const QRect& geometry, const char* labelName,
                             const char* barName, QProgressBar*& bar) {
  auto* box = qt::Make<QGroupBox>(parent, name, geometry);
  qt::Make<QLabel>(box, labelName, {16, 22, 200, 20}, "Please wait....");
  bar = qt::Make<QProgressBar>(box, barName, {8, 48, 241, 22});
  bar->setTextVisible(true);
  box->hide();
  return box;
}

}  // namespace pexa::console
