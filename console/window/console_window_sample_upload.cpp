// What the two pages that send samples ("Threat Net" and "Submit Sample") share: the upload with the
// page's own progress bar, and the messages of its outcome.

#include <QGroupBox>
#include <QListWidget>
#include <QProgressBar>

#include "common/qt/error_box.h"
#include "common/qt/nested_transfer.h"
#include "common/qt/transfer_bar.h"
#include "common/vendor_config.h"
#include "console/window/console_window.h"

namespace pexa::console {
namespace {

constexpr const char* kConnectionCaption = "Connection error.";
constexpr const char* kConnectionText =
    "Make sure your firewall is not blocking Pexa Anti-Spyware form aceessing the Internet!";

}  // namespace

SampleSubmissionResult TForm1::UploadSamples(const std::vector<archive::PackSource>& files,
                                             const QString& contact, QProgressBar& bar) {
  qt::TransferBar progress(bar);
  progress.Begin(100);
  SampleSubmissionResult result;
  try {
    SampleSubmissionSettings settings = ReadSampleSubmissionSettings(options_.programDir);
    settings.drives = drives_;  // the drives the pages found the files on
    SampleSubmissionHooks hooks;
    hooks.upload.begin = [&progress](std::int64_t total) { progress.Begin(total); };
    hooks.upload.progress = [&progress](std::int64_t done) { progress.Advance(done); };
    hooks.wait = qt::RunNested;
    result = SubmitSamples(settings, files, contact.toStdString(), hooks);
  } catch (const ConfigError& error) {
    result.error = error.what();
  }
  progress.Finish(result.outcome == SampleOutcome::Sent);
  return result;
}

void TForm1::ReportSampleUpload(const SampleSubmissionResult& result, QGroupBox& waitBox, QListWidget& list) {
  switch (result.outcome) {
    case SampleOutcome::Sent:
      waitBox.hide();
      ShowInformation("Information", "The submission process has completed!Thank you!");
      list.clear();
      break;
    case SampleOutcome::Stopped:
      break;  // the program is ending: nothing more is shown
    case SampleOutcome::NothingToSend:
    case SampleOutcome::Failed:
      // A failed packing is a failure too: the list stays, so the user can try again. The box's text is
      // the same for every failure; the log says what happened.
      if (result.outcome == SampleOutcome::Failed) {
        qt::LogFailure("the sample upload failed", result.error);
      }
      waitBox.hide();
      ShowWarning(kConnectionCaption, kConnectionText);
      break;
  }
}

}  // namespace pexa::console
