// A run works on a worker while the window waits in the nested loop, so Stop, Select All, Clear All and
// Submit are answered during the run, and the program's end stops it at the next step. What the run
// examines and finds reaches the page as events on the window's thread; after each finding the run waits
// until the window has handled what the finding led to (a click on "Stop" among it), so a stop takes
// effect at the run's next step.

#include "console/window/pages/threat_net.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QPushButton>

#include "common/background_work.h"
#include "common/qt/error_box.h"
#include "common/qt/name_item.h"
#include "common/qt/nested_transfer.h"
#include "common/qt/placed_widgets.h"
#include "console/window/contact_edit.h"
#include "console/window/sample_upload.h"

namespace pexa::console {
namespace {

constexpr const char* kStart = "Start";
constexpr const char* kStop = "Stop";
constexpr const char* kComplete = "Complete!";
constexpr int kExaminedRole = Qt::UserRole + 1;
constexpr const char* kDeletedModuleNote =
    "This file was deleted after its program had started; it was examined in the running program.";

}  // namespace

using qt::Make;

ThreatNetPage::ThreatNetPage(std::filesystem::path programDir, const platform::DriveMap& drives,
                             SampleUpload& upload, QWidget* parent)
    : QWidget(parent), programDir_(std::move(programDir)), drives_(drives), upload_(upload) {
  setObjectName("TabSheet7");
  Make<QLabel>(this, "Label17", {13, 8, 430, 20},
               "Detecting malware like worms, trojans and viruses, or spyware...");
  Make<QLabel>(this, "Label16", {12, 33, 200, 20}, "Suspicious Files :");
  findings_ = Make<QListWidget>(this, "CheckListBox2", {8, 55, 433, 221});
  examining_ = Make<QLabel>(this, "Label12", {12, 283, 430, 20}, ".......");
  Make<QLabel>(this, "Label14", {12, 305, 430, 20}, "Your Contact E-mail (if you need a reply)");
  contact_ = Make<ContactEdit>(this, "Edit_Email_1", QRect{10, 330, 429, 19});
  selectAll_ = Make<QCheckBox>(this, "CheckBox_tance1", {7, 369, 80, 20}, "Select All");
  selectAll_->setChecked(true);
  startButton_ = Make<QPushButton>(this, "Button_tance_star_1", {90, 365, 80, 27}, kStart);
  submitButton_ = Make<QPushButton>(this, "Button_tance_Sub_4", {199, 365, 80, 27}, "Submit");
  clearButton_ = Make<QPushButton>(this, "Button_tance_clean_6", {308, 365, 80, 27}, "Clear All");
  waitBox_ = MakeUploadWaitBox(this, "GroupBox_tance_1", {67, 113, 265, 85}, "Label13", "ProgressBar_tance_1",
                               progress_);

  connect(startButton_, &QPushButton::clicked, this, &ThreatNetPage::OnStartStopClicked);
  connect(selectAll_, &QCheckBox::clicked, this, &ThreatNetPage::OnSelectAllClicked);
  connect(clearButton_, &QPushButton::clicked, this, &ThreatNetPage::OnClearClicked);
  connect(submitButton_, &QPushButton::clicked, this, &ThreatNetPage::OnSubmitClicked);
  findings_->viewport()->installEventFilter(this);
}

bool ThreatNetPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == findings_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    emit ListClicked();
    return false;  // the list handles the click as well
  }
  return QWidget::eventFilter(watched, event);
}

void ThreatNetPage::OnStartStopClicked() {
  if (phase_ == ThreatNetPhase::Running) {
    // The run ends at its next step; the page says so at once.
    task_->Abort();
    ShowPhase(ThreatNetPhase::Stopped);
    return;
  }
  // A stopped run may still be winding down further down the stack (this click came through its nested
  // loop): a second run must not start over it.
  if (active_ || qt::Quitting()) {
    ShowPhase(phase_);
    return;
  }
  active_ = true;
  RunThreatNet();
  active_ = false;
}

void ThreatNetPage::RunThreatNet() {
  std::unique_ptr<common::BackgroundTask> task;
  ShowPhase(ThreatNetPhase::Running);
  common::Status outcome;
  task = std::make_unique<common::BackgroundTask>([&](std::stop_token stop) {
    ThreatNetHooks hooks;
    hooks.phase = [&task, this](ThreatNetPhase phase) {
      task->Post([this, phase] {
        // A stop the page asked for is shown already and stays.
        if (phase_ == ThreatNetPhase::Running) {
          ShowPhase(phase);
        }
      });
    };
    hooks.examining = [&task, this](const std::string& path) {
      task->Post([this, text = qt::ShownName(path)] {
        if (phase_ == ThreatNetPhase::Running) {
          examining_->setText(text);
        }
      });
    };
    hooks.found = [&task, this](const std::string& path, bool deleted,
                                const platform::FileIdentity& examined) {
      task->Post([this, path, deleted, examined] {
        AddFinding(path, deleted, examined);
        // Queued behind whatever the new item led to: the run goes on once that has been handled.
        QMetaObject::invokeMethod(this, &ThreatNetPage::ReleaseRun, Qt::QueuedConnection);
      });
      task->WaitForRelease();
    };
    common::Result<std::unique_ptr<ThreatNetRun>> run =
        ThreatNetRun::Open(programDir_, drives_, std::move(hooks));
    outcome = run ? (*run)->Run(std::move(stop)) : common::Status(run.Failure());
  });
  task_ = task.get();
  qt::RunNested(*task);
  task_ = nullptr;
  if (!outcome && !outcome.Stopped()) {
    // A list that cannot be read (or a vendor.ini without the key) ends the run before it examined
    // anything.
    ShowPhase(ThreatNetPhase::Failed);
    qt::ShowError(window(), QString::fromStdString(outcome.Failure().text));
  } else {
    ShowPhase(outcome ? ThreatNetPhase::Finished : ThreatNetPhase::Stopped);
  }
}

void ThreatNetPage::ReleaseRun() {
  if (task_ == nullptr) {
    return;  // the run has ended meanwhile
  }
  if (upload_.Sending(*findings_)) {
    // The run waits while the page sends what it found: the list is the submission's until it is done.
    releaseAfterSubmit_ = true;
    return;
  }
  if (qt::Quitting()) {
    task_->Abort();
  }
  task_->Release();
}

void ThreatNetPage::ShowPhase(ThreatNetPhase phase) {
  phase_ = phase;
  if (phase == ThreatNetPhase::Running) {
    startButton_->setText(kStop);
  } else {
    examining_->setText(kComplete);
    startButton_->setText(kStart);
  }
}

void ThreatNetPage::AddFinding(const std::string& path, bool deleted,
                               const platform::FileIdentity& examined) {
  QListWidgetItem* item = qt::AppendNameItem(*findings_, path);
  // Which file was examined: Submit sends that one, not whatever was put at the path since.
  item->setData(kExaminedRole, QVariantList{QVariant::fromValue<qulonglong>(examined.device),
                                            QVariant::fromValue<qulonglong>(examined.inode)});
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Checked);
  if (deleted) {
    item->setToolTip(kDeletedModuleNote);
  }
}

void ThreatNetPage::OnSelectAllClicked() {
  const Qt::CheckState state = selectAll_->isChecked() ? Qt::Checked : Qt::Unchecked;
  for (int row = 0; row < findings_->count(); ++row) {
    findings_->item(row)->setCheckState(state);
  }
}

void ThreatNetPage::OnClearClicked() {
  findings_->clear();
}

void ThreatNetPage::OnSubmitClicked() {
  if (upload_.Sending()) {
    return;
  }
  upload_.SubmitChecked(
      {.list = findings_,
       .contact = contact_,
       .waitBox = waitBox_,
       .bar = progress_,
       .held = {startButton_, clearButton_},
       .waitBoxFirst = true,
       .source = [this](const QListWidgetItem& item) -> std::optional<archive::PackSource> {
         const auto resolved = drives_.Resolve(qt::ItemName(item));
         if (!resolved) {
           return std::nullopt;
         }
         archive::PackSource file(resolved->native);
         const QVariantList examined = item.data(kExaminedRole).toList();
         if (examined.size() == 2) {
           file.expected = platform::FileIdentity{examined[0].toULongLong(), examined[1].toULongLong()};
         }
         return file;
       }});
  if (releaseAfterSubmit_) {
    releaseAfterSubmit_ = false;
    ReleaseRun();
  }
}

}  // namespace pexa::console
