// A run works on the window's thread and lets the window answer between two modules or files, so Stop,
// Select All, Clear All and Submit are handled inside the run, and the program's end stops it at the
// next step.

#include "console/window/pages/threat_net.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <exception>

#include "common/qt/error_box.h"
#include "common/qt/nested_transfer.h"
#include "common/qt/placed_widgets.h"
#include "console/engine/threat_net.h"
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
  Label17 = Make<QLabel>(this, "Label17", {13, 8, 430, 20},
                         "Detecting malware like worms, trojans and viruses, or spyware...");
  Label16 = Make<QLabel>(this, "Label16", {12, 33, 200, 20}, "Suspicious Files :");
  CheckListBox2 = Make<QListWidget>(this, "CheckListBox2", {8, 55, 433, 221});
  Label12 = Make<QLabel>(this, "Label12", {12, 283, 430, 20}, ".......");
  Label14 = Make<QLabel>(this, "Label14", {12, 305, 430, 20}, "Your Contact E-mail (if you need a reply)");
  Edit_Email_1 = Make<ContactEdit>(this, "Edit_Email_1", QRect{10, 330, 429, 19});
  CheckBox_tance1 = Make<QCheckBox>(this, "CheckBox_tance1", {7, 369, 80, 20}, "Select All");
  CheckBox_tance1->setChecked(true);
  Button_tance_star_1 = Make<QPushButton>(this, "Button_tance_star_1", {90, 365, 80, 27}, kStart);
  Button_tance_Sub_4 = Make<QPushButton>(this, "Button_tance_Sub_4", {199, 365, 80, 27}, "Submit");
  Button_tance_clean_6 = Make<QPushButton>(this, "Button_tance_clean_6", {308, 365, 80, 27}, "Clear All");
  GroupBox_tance_1 = MakeUploadWaitBox(this, "GroupBox_tance_1", {67, 113, 265, 85}, "Label13",
                                       "ProgressBar_tance_1", ProgressBar_tance_1);

  connect(Button_tance_star_1, &QPushButton::clicked, this, &ThreatNetPage::Button_tance_star_1Click);
  connect(CheckBox_tance1, &QCheckBox::clicked, this, &ThreatNetPage::CheckBox_tance1Click);
  connect(Button_tance_clean_6, &QPushButton::clicked, this, &ThreatNetPage::Button_tance_clean_6Click);
  connect(Button_tance_Sub_4, &QPushButton::clicked, this, &ThreatNetPage::Button_tance_Sub_4Click);
  CheckListBox2->viewport()->installEventFilter(this);
}

bool ThreatNetPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == CheckListBox2->viewport() && event->type() == QEvent::MouseButtonRelease) {
    emit ListClicked();
    return false;  // the list handles the click as well
  }
  return QWidget::eventFilter(watched, event);
}

void ThreatNetPage::Button_tance_star_1Click() {
  if (Button_tance_star_1->text() == kStop) {
    running_ = false;
  } else {
    // A stopped run may still be winding down further down the stack (this click came through its
    // event processing): a second run must not start over it.
    if (active_ || qt::Quitting()) {
      return;
    }
    active_ = true;
    running_ = true;
    Button_tance_star_1->setText(kStop);
    RunThreatNet();
    running_ = false;
    active_ = false;
  }
  Label12->setText(kComplete);
  Button_tance_star_1->setText(kStart);
}

void ThreatNetPage::RunThreatNet() {
  ThreatNetHooks hooks;
  hooks.examining = [this](const std::string& path) { Label12->setText(QString::fromStdString(path)); };
  hooks.found = [this](const std::string& path, bool deleted, const platform::FileIdentity& examined) {
    auto* item = new QListWidgetItem(QString::fromStdString(path), CheckListBox2);
    // Which file was examined: Submit sends that one, not whatever was put at the path since.
    item->setData(kExaminedRole, QVariantList{QVariant::fromValue<qulonglong>(examined.device),
                                              QVariant::fromValue<qulonglong>(examined.inode)});
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    if (deleted) {
      item->setToolTip(kDeletedModuleNote);
    }
  };
  hooks.pump = [this] {
    QApplication::processEvents();
    if (qt::Quitting()) {
      running_ = false;
    }
  };
  try {
    ThreatNetRun run(ReadThreatNetSource(programDir_), drives_, running_, hooks);
    run.Run();
  } catch (const std::exception& error) {
    // A list that cannot be read (or a vendor.ini without the key) ends the run before it examined
    // anything; the lists read so far went with it.
    qt::ShowError(window(), QString::fromStdString(error.what()));
  }
}

void ThreatNetPage::CheckBox_tance1Click() {
  const Qt::CheckState state = CheckBox_tance1->isChecked() ? Qt::Checked : Qt::Unchecked;
  for (int row = 0; row < CheckListBox2->count(); ++row) {
    CheckListBox2->item(row)->setCheckState(state);
  }
}

void ThreatNetPage::Button_tance_clean_6Click() {
  CheckListBox2->clear();
}

void ThreatNetPage::Button_tance_Sub_4Click() {
  // The page stays live while the upload waits: a second submission must not start over the first.
  if (submitting_) {
    return;
  }
  submitting_ = true;
  GroupBox_tance_1->show();
  Button_tance_star_1->setEnabled(false);
  Button_tance_clean_6->setEnabled(false);

  std::vector<archive::PackSource> files;
  bool unresolved = false;
  for (int row = 0; row < CheckListBox2->count(); ++row) {
    const QListWidgetItem* item = CheckListBox2->item(row);
    if (item->checkState() != Qt::Checked) {
      continue;
    }
    if (const auto resolved = drives_.Resolve(item->text().toStdString())) {
      archive::PackSource file(resolved->native);
      const QVariantList examined = item->data(kExaminedRole).toList();
      if (examined.size() == 2) {
        file.expected = platform::FileIdentity{examined[0].toULongLong(), examined[1].toULongLong()};
      }
      files.push_back(std::move(file));
    } else {
      unresolved = true;  // gone since it was found
    }
  }
  if (files.empty() && !unresolved) {
    // The wait box stays behind the message until it is closed.
    upload_.AskForFiles();
  } else {
    SampleSubmissionResult result;
    if (unresolved) {
      result.error = "A listed file is no longer on its drive.";
    } else {
      result = upload_.Send(files, Edit_Email_1->text(), *ProgressBar_tance_1);
    }
    upload_.Report(result, *GroupBox_tance_1, *CheckListBox2);
  }
  GroupBox_tance_1->hide();
  Button_tance_star_1->setEnabled(true);
  Button_tance_clean_6->setEnabled(true);
  submitting_ = false;
}

}  // namespace pexa::console
