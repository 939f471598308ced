#include "submitter/window/submit_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <utility>

#include "common/file_error.h"
#include "common/qt/error_box.h"
#include "common/qt/nested_transfer.h"
#include "common/qt/placed_widgets.h"
#include "platform/windows_path.h"

namespace pexa::submitter {
namespace {

using qt::Make;

QStringList ToQt(const std::vector<std::string>& lines) {
  QStringList texts;
  for (const std::string& line : lines) {
    texts.append(QString::fromStdString(line));
  }
  return texts;
}

}  // namespace

SubmitWindow::SubmitWindow(SubmissionSettings settings, QStringList arguments, QWidget* parent)
    : qt::StartUpForm(parent),
      submission_(std::move(settings),
                  SubmissionHooks{[this](int percent) { VCLZip1TotalPercentDone(percent); },
                                  {[this](std::int64_t total) { IdFTP1WorkBegin(total); },
                                   [this](std::int64_t done) { IdFTP1Work(done); }},
                                  qt::RunNested,
                                  [] { return qt::Quitting(); }}),
      arguments_(std::move(arguments)) {
  BuildControls();
}

SubmitWindow::~SubmitWindow() = default;

void SubmitWindow::BuildControls() {
  setObjectName("Form1");
  setWindowTitle(kWindowCaption);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setFixedSize(qt::Scaled(QSize(kClientWidth, kClientHeight)));

  ListBox1 = Make<QListWidget>(this, "ListBox1", {8, 40, 401, 121});
  GroupBox1 = Make<QGroupBox>(this, "GroupBox1", {34, 104, 345, 49});
  Label1 = Make<QLabel>(GroupBox1, "Label1", {28, 19, 300, 16}, "This may take few minutes. please wait...");
  Label1->adjustSize();
  GroupBox1->hide();
  ProgressBar1 = Make<QProgressBar>(this, "ProgressBar1", {17, 172, 385, 26});
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(true);
  progress_.emplace(*ProgressBar1);
  Button1 = Make<QPushButton>(this, "Button1", {136, 208, 115, 33}, "Submit Sample");
  Button1->setEnabled(false);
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
        suitempButton1Click();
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

void SubmitWindow::suitempButton1Click() {
  QCoreApplication::processEvents();
  const std::vector<std::string> paths = submission_.ReadSampleList();
  ListBox1->addItems(ToQt(paths));
  GroupBox1->show();
  progress_->Begin(100);  // packing, in percent
  const SubmissionResult result = submission_.SendSamples(paths);
  GroupBox1->hide();
  Finish(result);
}

void SubmitWindow::SubmitFalsePositive() {
  const std::vector<std::string> paths = submission_.ReadFalsePositiveList();
  ListBox1->addItems(ToQt(paths));
  progress_->Begin(100);  // packing, in percent
  Finish(submission_.SendFalsePositive(paths));
}

void SubmitWindow::Finish(const SubmissionResult& result) {
  progress_->Finish(result.outcome == SubmissionOutcome::Completed);
  // The window's boxes keep their fixed texts; what was left out, and why, goes to the log.
  for (const std::string& left : result.notSubmitted) {
    qt::LogFailure("a listed file was not submitted", left);
  }
  switch (result.outcome) {
    case SubmissionOutcome::Completed:
      QMessageBox::information(this, kCompletedCaption, kCompletedText);
      break;
    case SubmissionOutcome::Failed:
      // The box's text is the same for every failure; the log says what happened.
      qt::LogFailure("the submission failed", result.error);
      QMessageBox::warning(this, kFailedCaption, kFailedText);
      break;
    case SubmissionOutcome::Stopped:
      break;
  }
}

void SubmitWindow::VCLZip1TotalPercentDone(int percent) {
  progress_->Advance(percent);
  // Packing runs on this thread: let the window repaint and hear a close between blocks.
  QCoreApplication::processEvents();
}

void SubmitWindow::IdFTP1WorkBegin(std::int64_t total) {
  progress_->Begin(total);
}

void SubmitWindow::IdFTP1Work(std::int64_t done) {
  progress_->Advance(done);
}

}  // namespace pexa::submitter
