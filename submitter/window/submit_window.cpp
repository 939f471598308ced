#include "submitter/window/submit_window.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <utility>

#include "common/background_work.h"
#include "common/file_error.h"
#include "common/qt/accessible_names.h"
#include "common/qt/error_box.h"
#include "common/qt/mnemonics.h"
#include "common/qt/name_item.h"
#include "common/qt/nested_transfer.h"
#include "common/qt/placed_widgets.h"
#include "platform/windows_path.h"

namespace pexa::submitter {
namespace {

using qt::Make;

QStringList ShownNames(const std::vector<std::string>& lines) {
  QStringList texts;
  for (const std::string& line : lines) {
    texts.append(qt::ShownName(line));
  }
  return texts;
}

}  // namespace

SubmitWindow::SubmitWindow(SubmissionSettings settings, QStringList arguments, QWidget* parent)
    : qt::StartUpForm(parent),
      submission_(
          std::move(settings),
          // Called on the sending step's worker.
          SubmissionHooks{[this](int percent) { Post([this, percent] { OnPackingProgress(percent); }); },
                          {[this](std::int64_t total) { Post([this, total] { OnUploadBegins(total); }); },
                           [this](std::int64_t done) { Post([this, done] { OnUploadProgress(done); }); }},
                          common::WaitHere}),
      arguments_(std::move(arguments)) {
  BuildControls();
  qt::FitFrameToScreen(*this, {kClientWidth, kClientHeight});
  qt::GiveMnemonics(*this);
  qt::NameForScreenReaders(*this);
}

SubmitWindow::~SubmitWindow() = default;

void SubmitWindow::BuildControls() {
  setObjectName("Form1");
  setWindowTitle(kWindowCaption);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setFixedSize(qt::Scaled(QSize(kClientWidth, kClientHeight)));

  sentFiles_ = Make<QListWidget>(this, "ListBox1", {8, 40, 401, 121});
  waitNote_ = Make<QGroupBox>(this, "GroupBox1", {34, 104, 345, 49});
  Make<QLabel>(waitNote_, "Label1", {28, 19, 300, 16}, "This may take few minutes. please wait...")
      ->adjustSize();
  waitNote_->hide();
  progressBar_ = Make<QProgressBar>(this, "ProgressBar1", {17, 172, 385, 26});
  progressBar_->setRange(0, 100);
  progressBar_->setValue(0);
  progressBar_->setTextVisible(true);
  progress_.emplace(*progressBar_);
  // No caption stands by them: what they show is their name.
  sentFiles_->setAccessibleName("Files being sent");
  progressBar_->setAccessibleName("Progress");
  // Only the program presses it ("ok" on the command line): it stays disabled.
  Make<QPushButton>(this, "Button1", {136, 208, 115, 33}, "Submit Sample")->setEnabled(false);
}

void SubmitWindow::closeEvent(QCloseEvent* event) {
  // The program ends with its window: a running upload is aborted and its worker joined.
  qt::BeginQuitting();
  QWidget::closeEvent(event);
}

void SubmitWindow::FirstActivation() {
  bool submitted = false;
  for (const QString& argument : std::as_const(arguments_)) {
    if (qt::Quitting()) {
      return;
    }
    const std::string word = platform::AsciiUpper(argument.toStdString());
    try {
      if (word == "OK") {
        SubmitSuspiciousFiles();
        submitted = true;
      } else if (word == "P") {
        SubmitFalsePositive();
        submitted = true;
      }
    } catch (const common::FileOpenError& error) {
      // A hand-off list is missing: nothing is sent and the window stays until the user closes it.
      qt::ShowError(this, QString::fromStdString(error.what()));
      return;
    }
  }
  if (submitted && !qt::Quitting()) {
    close();
  }
}

void SubmitWindow::SubmitSuspiciousFiles() {
  const std::vector<std::string> paths = submission_.ReadSampleList();
  sentFiles_->addItems(ShownNames(paths));
  waitNote_->show();
  progress_->Begin(100);  // packing, in percent
  const SubmissionResult result = SendInBackground(
      [this, &paths](std::stop_token stop) { return submission_.SendSamples(paths, std::move(stop)); });
  Finish(result);
  // The outcome's message showed over the note, which goes once it is closed.
  waitNote_->hide();
}

void SubmitWindow::SubmitFalsePositive() {
  const std::vector<std::string> paths = submission_.ReadFalsePositiveList();
  sentFiles_->addItems(ShownNames(paths));
  progress_->Begin(100);  // packing, in percent
  Finish(SendInBackground([this, &paths](std::stop_token stop) {
    return submission_.SendFalsePositive(paths, std::move(stop));
  }));
}

SubmissionResult SubmitWindow::SendInBackground(
    const std::function<SubmissionResult(std::stop_token)>& send) {
  // The step's stop is the program's end: RunNested aborts the task when the program quits.
  SubmissionResult result{common::StoppedError(), {}};  // unless the step ends otherwise
  common::BackgroundTask task([&send, &result](std::stop_token stop) { result = send(std::move(stop)); });
  task_ = &task;
  qt::RunNested(task);
  task_ = nullptr;
  task.RethrowFailure();
  return result;
}

// Has no null check: it may be called only by the hooks of a step that SendInBackground is
// running.
void SubmitWindow::Post(std::function<void()> event) {
  task_->Post(std::move(event));
}

// Files left out are logged even after a success, since the box doesn't mention them. A stopped
// step shows no box.
void SubmitWindow::Finish(const SubmissionResult& result) {
  progress_->Finish(result.status.Ok());
  // The window's boxes keep their fixed texts; what was left out, and why, goes to the log.
  for (const std::string& left : result.notSubmitted) {
    qt::LogFailure("a listed file was not submitted", left);
  }
  if (result.status) {
    QMessageBox::information(this, kCompletedCaption, kCompletedText);
  } else if (!result.status.Stopped()) {
    // The box's text is the same for every failure; the log says what happened.
    qt::LogFailure("the submission failed", result.status.Failure().text);
    QMessageBox::warning(this, kFailedCaption, kFailedText);
  }
}

void SubmitWindow::OnPackingProgress(int percent) {
  progress_->Advance(percent);
}

void SubmitWindow::OnUploadBegins(std::int64_t total) {
  progress_->Begin(total);
}

void SubmitWindow::OnUploadProgress(std::int64_t done) {
  progress_->Advance(done);
}

}  // namespace pexa::submitter
