// The "Threat Net" page: one button starts and stops a run over the running processes' modules, the
// drivers tree and the temporary folder; the files found are listed checked and can be sent to the
// vendor like samples.
//
// A run works on the window's thread and lets the window answer between two modules or files, so Stop,
// Select All, Clear All and Submit are handled inside the run, and the program's end stops it at the
// next step.

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <exception>

#include "common/qt/error_box.h"
#include "common/qt/nested_transfer.h"
#include "console/engine/threat_net.h"
#include "console/window/console_window.h"

namespace pexa::console {
namespace {

constexpr const char* kStart = "Start";
constexpr const char* kStop = "Stop";
constexpr const char* kComplete = "Complete!";
constexpr int kExaminedRole = Qt::UserRole + 1;
constexpr const char* kDeletedModuleNote =
    "This file was deleted after its program had started; it was examined in the running program.";

}  // namespace

void TForm1::ConnectThreatNetPage() {
  connect(Button_tance_star_1, &QPushButton::clicked, this, &TForm1::Button_tance_star_1Click);
  connect(CheckBox_tance1, &QCheckBox::clicked, this, &TForm1::CheckBox_tance1Click);
  connect(Button_tance_clean_6, &QPushButton::clicked, this, &TForm1::Button_tance_clean_6Click);
  connect(Button_tance_Sub_4, &QPushButton::clicked, this, &TForm1::Button_tance_Sub_4Click);
}

void TForm1::Button_tance_star_1Click() {
  if (Button_tance_star_1->text() == kStop) {
    threatNetRunning_ = false;
  } else {
    // A stopped run may still be winding down further down the stack (this click came through its
    // event processing): a second run must not start over it.
    if (threatNetActive_ || qt::Quitting()) {
      return;
    }
    threatNetActive_ = true;
    threatNetRunning_ = true;
    Button_tance_star_1->setText(kStop);
    RunThreatNet();
    threatNetRunning_ = false;
    threatNetActive_ = false;
  }
  Label12->setText(kComplete);
  Button_tance_star_1->setText(kStart);
}

void TForm1::RunThreatNet() {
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
      threatNetRunning_ = false;
    }
  };
  try {
    ThreatNetRun run(ReadThreatNetSource(options_.programDir), drives_, threatNetRunning_, hooks);
    run.Run();
  } catch (const std::exception& error) {
    // A list that cannot be read (or a vendor.ini without the key) ends the run before it examined
    // anything; the lists read so far went with it.
    qt::ShowError(this, QString::fromStdString(error.what()));
  }
}

void TForm1::CheckBox_tance1Click() {
  const Qt::CheckState state = CheckBox_tance1->isChecked() ? Qt::Checked : Qt::Unchecked;
  for (int row = 0; row < CheckListBox2->count(); ++row) {
    CheckListBox2->item(row)->setCheckState(state);
  }
}

void TForm1::Button_tance_clean_6Click() {
  CheckListBox2->clear();
}

void TForm1::Button_tance_Sub_4Click() {
  // The page stays live while the upload waits: a second submission must not start over the first.
  if (submittingThreatNet_) {
    return;
  }
  submittingThreatNet_ = true;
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
    ShowWarning("Information", "Please specify a file to submit.");
  } else {
    SampleSubmissionResult result;
    if (unresolved) {
      result.error = "A listed file is no longer on its drive.";
    } else {
      result = UploadSamples(files, Edit_Email_1->text(), *ProgressBar_tance_1);
    }
    ReportSampleUpload(result, *GroupBox_tance_1, *CheckListBox2);
  }
  GroupBox_tance_1->hide();
  Button_tance_star_1->setEnabled(true);
  Button_tance_clean_6->setEnabled(true);
  submittingThreatNet_ = false;
}

}  // namespace pexa::console
