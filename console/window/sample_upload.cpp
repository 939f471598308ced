#include "console/window/sample_upload.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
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

void SampleUpload::SubmitChecked(const SampleForm& form) {
  // The page stays live while the upload waits: a second submission must not start over the first.
  if (Sending()) {
    return;
  }
  sending_ = form.list;
  for (QWidget* control : form.held) {
    control->setEnabled(false);
  }
  if (form.waitBoxFirst) {
    form.waitBox->show();
  }

  std::vector<archive::PackSource> files;
  bool unresolved = false;
  for (int row = 0; row < form.list->count(); ++row) {
    const QListWidgetItem* item = form.list->item(row);
    if (item->checkState() != Qt::Checked) {
      continue;
    }
    if (std::optional<archive::PackSource> file = form.source(*item)) {
      files.push_back(std::move(*file));
    } else {
      unresolved = true;  // its drive is gone since it was listed
    }
  }
  if (files.empty() && !unresolved) {
    emit Failed("Information", "Please specify a file to submit.");
  } else {
    form.waitBox->show();
    const SampleSubmissionResult result =
        unresolved ? SampleSubmissionResult(common::Error{common::ErrorKind::NotFound,
                                                          "A listed file is no longer on its drive."})
                   : Send(files, form.contact->text(), *form.bar);
    Report(result, *form.list);
  }
  // Whatever happened, the page is usable again (the archive is gone by then); the message was shown
  // over the wait box, which goes only now.
  form.waitBox->hide();
  for (QWidget* control : form.held) {
    control->setEnabled(true);
  }
  sending_ = nullptr;
}

void SampleUpload::Report(const SampleSubmissionResult& result, QListWidget& list) {
  if (result.Ok()) {
    emit Completed("Information", "The submission process has completed!Thank you!");
    list.clear();
    return;
  }
  if (result.Stopped()) {
    return;  // the program is ending: nothing more is shown
  }
  // A failed packing is a failure too: the list stays, so the user can try again. The box's text is
  // the same for every failure; the log says what happened.
  if (!result.Failure().text.empty()) {
    qt::LogFailure("the sample upload failed", result.Failure().text);
  }
  emit Failed(kConnectionCaption, kConnectionText);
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
