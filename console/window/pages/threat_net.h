#pragma once
// The "Threat Net" page: one button starts and stops a run over the running processes' modules, the
// drivers tree and the temporary folder; the files found are listed checked and can be sent to the
// vendor like samples.

#include <QWidget>
#include <atomic>
#include <filesystem>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace pexa::platform {
class DriveMap;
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
  void CheckBox_tance1Click();
  void Button_tance_clean_6Click();
  void Button_tance_Sub_4Click();

  std::filesystem::path programDir_;
  const platform::DriveMap& drives_;
  SampleUpload& upload_;
  // The run flag is cleared by "Stop" and by the program's end; a run is active from its start until it
  // has wound down; a submission of the page waits on the network.
  std::atomic<bool> running_{false};
  bool active_ = false;
  bool submitting_ = false;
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
