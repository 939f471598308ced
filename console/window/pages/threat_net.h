#pragma once
// The "Threat Net" page: one button starts and stops a run over the running processes' modules, the
// drivers tree and the temporary folder; the files found are listed checked and can be sent to the
// vendor like samples.

#include <QWidget>
#include <filesystem>

#include "console/engine/threat_net.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace pexa::common {
class BackgroundTask;
}

namespace pexa::console {

class SampleUpload;

class ThreatNetPage : public QWidget {
  Q_OBJECT

 public:
  // `drives` and `upload` outlive the page.
  ThreatNetPage(std::filesystem::path programDir, const platform::DriveMap& drives, SampleUpload& upload,
                QWidget* parent = nullptr);

  // A run is on the stack (running, or stopped and winding down).
  [[nodiscard]] bool Active() const { return active_; }

 signals:
  // The list of findings was clicked, on an item or not ("Submit Sample" allows its "Delete Selected").
  void ListClicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnStartStopClicked();
  void RunThreatNet();
  // Shows where the run stands: its caption on the button, "Complete!" once it is no longer running.
  void ShowPhase(ThreatNetPhase phase);
  // Lets the run go on after a finding, once the page has handled what the finding led to.
  void ReleaseRun();
  void AddFinding(const std::string& path, bool deleted, const platform::FileIdentity& examined);
  void OnSelectAllClicked();
  void OnClearClicked();
  void OnSubmitClicked();

  std::filesystem::path programDir_;
  const platform::DriveMap& drives_;
  SampleUpload& upload_;
  // The run works on a worker; "Stop" and the program's end abort it. It is active from its start until
  // it has wound down.
  common::BackgroundTask* task_ = nullptr;
  ThreatNetPhase phase_ = ThreatNetPhase::Idle;
  bool active_ = false;
  bool releaseAfterSubmit_ = false;
  QListWidget* findings_ = nullptr;
  QLabel* examining_ = nullptr;  // the path being examined, "Complete!" after a run
  QLineEdit* contact_ = nullptr;
  QCheckBox* selectAll_ = nullptr;
  QPushButton* startButton_ = nullptr;  // "Start", "Stop" while a run goes on
  QPushButton* submitButton_ = nullptr;
  QPushButton* clearButton_ = nullptr;
  QGroupBox* waitBox_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

}  // namespace pexa::console
