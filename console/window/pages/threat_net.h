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
  void Button_tance_star_1Click();
  void RunThreatNet();
  // Shows where the run stands: its caption on the button, "Complete!" once it is no longer running.
  void ShowPhase(ThreatNetPhase phase);
  // Lets the run go on after a finding, once the page has handled what the finding led to.
  void ReleaseRun();
  void AddFinding(const std::string& path, bool deleted, const platform::FileIdentity& examined);
  void CheckBox_tance1Click();
  void Button_tance_clean_6Click();
  void Button_tance_Sub_4Click();

  std::filesystem::path programDir_;
  const platform::DriveMap& drives_;
  SampleUpload& upload_;
  // The run works on a worker; "Stop" and the program's end abort it. It is active from its start until
  // it has wound down; a submission of the page waits on the network.
  common::BackgroundTask* task_ = nullptr;
  ThreatNetPhase phase_ = ThreatNetPhase::Idle;
  bool active_ = false;
  bool submitting_ = false;
  bool releaseAfterSubmit_ = false;
  QLabel* Label17 = nullptr;
  QLabel* Label16 = nullptr;
  QListWidget* CheckListBox2 = nullptr;
  QLabel* Label12 = nullptr;
  QLabel* Label14 = nullptr;
  QLineEdit* Edit_Email_1 = nullptr;
  QCheckBox* CheckBox_tance1 = nullptr;
  QPushButton* Button_tance_star_1 = nullptr;
  QPushButton* Button_tance_Sub_4 = nullptr;
  QPushButton* Button_tance_clean_6 = nullptr;
  QGroupBox* GroupBox_tance_1 = nullptr;
  QProgressBar* ProgressBar_tance_1 = nullptr;
};

}  // namespace pexa::console
