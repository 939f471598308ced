#pragma once
// PexaSubmit's window: the paths being sent, a wait note over them, a progress bar that shows the
// packing in percent and then the upload in bytes, and the "Submit Sample" button, which only the
// program itself presses. The command line is acted on at the window's first activation; every
// submission ends with a message box and closes the window, which ends the program.

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <stop_token>

#include "common/background_work.h"
#include "common/product_version.h"
#include "common/qt/start_up_form.h"
#include "common/qt/transfer_bar.h"
#include "submitter/engine/submission.h"

class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace pexa::submitter {

inline constexpr const char* kWindowCaption = kProductName;
inline constexpr int kClientWidth = 415;
inline constexpr int kClientHeight = 251;
inline constexpr const char* kCompletedText = "The submission process has completed!Thank you!";
inline constexpr const char* kCompletedCaption = "INFORMATION";
inline constexpr const char* kFailedText =
    "Make sure your firewall is not blocking Pexa VazaZaruzir form aceessing the Internet!";
inline constexpr const char* kFailedCaption = "ERROR";

// The submitter's window (the form TForm1 of the submitter).
class SubmitWindow : public qt::StartUpForm {
  Q_OBJECT

 public:
  // `arguments`: the command line after the program's own path; "ok" and "p" (any case) are acted on.
  SubmitWindow(SubmissionSettings settings, QStringList arguments, QWidget* parent = nullptr);
  SubmitWindow(const SubmitWindow&) = delete;
  SubmitWindow& operator=(const SubmitWindow&) = delete;
  ~SubmitWindow() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void FirstActivation() override;
  // The "ok" submission, as a press of "Submit Sample" by the program.
  void SubmitSuspiciousFiles();
  void SubmitFalsePositive();
  void Finish(const SubmissionResult& result);
  // Runs a sending step on a worker while the window waits in the nested loop; its progress reaches the
  // window as events on the window's thread; `send` is given the step's stop token.
  SubmissionResult SendInBackground(const std::function<SubmissionResult(std::stop_token)>& send);
  // From the worker: queues `event` for the window's thread.
  void Post(std::function<void()> event);

  void OnPackingProgress(int percent);
  void OnUploadBegins(std::int64_t total);
  void OnUploadProgress(std::int64_t done);

  common::BackgroundTask* task_ = nullptr;  // the sending step under way
  Submission submission_;
  QStringList arguments_;
  QListWidget* sentFiles_ = nullptr;  // the paths being sent
  QGroupBox* waitNote_ = nullptr;     // shown while suspicious files are sent
  QProgressBar* progressBar_ = nullptr;
  std::optional<qt::TransferBar> progress_;  // the bar's counts
};

}  // namespace pexa::submitter
