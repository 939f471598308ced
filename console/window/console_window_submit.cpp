// The "Submit Sample" page: the user's list of files, and their submission as one archive uploaded into
// the server's "dirtro" folder.

#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <limits>

#include "common/qt/error_box.h"
#include "common/qt/nested_transfer.h"
#include "common/vendor_config.h"
#include "console/engine/sample_submission.h"
#include "console/window/console_window.h"

namespace pexa::console {
namespace {

constexpr const char* kConnectionCaption = "Connection error.";
constexpr const char* kConnectionText =
    "Make sure your firewall is not blocking Pexa Anti-Spyware form aceessing the Internet!";

int ProgressValue(std::int64_t bytes) {
  return static_cast<int>(std::clamp<std::int64_t>(bytes, 0, std::numeric_limits<int>::max()));
}

}  // namespace

void TForm1::suitempButton_FTP_OpenClick() {
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  if (dialog.exec() == QDialog::Accepted) {
    AppendSampleFiles(dialog.selectedFiles());
  }
}

void TForm1::AppendSampleFiles(const QStringList& natives) {
  for (const QString& native : natives) {
    const std::optional<std::string> windows = drives_.ToWindows(native.toStdString());
    if (!windows) {
      // The list holds Windows paths, like every list of the product: a file outside every Windows drive
      // has none.
      qt::ShowError(this, QString("The file \"%1\" is not on a Windows drive.").arg(native));
      continue;
    }
    auto* item = new QListWidgetItem(QString::fromStdString(*windows), CheckListBox1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  }
  for (int row = 0; row < CheckListBox1->count(); ++row) {
    CheckListBox1->item(row)->setCheckState(Qt::Checked);
  }
}

void TForm1::suitempCheckListBox1Click() {
  Button_FTP_del->setEnabled(true);
}

void TForm1::suitempButton_FTP_delClick() {
  const QList<QListWidgetItem*> highlighted = CheckListBox1->selectedItems();
  if (!highlighted.isEmpty()) {
    delete CheckListBox1->takeItem(CheckListBox1->row(highlighted.constFirst()));
  }
  Button_FTP_del->setEnabled(false);
}

void TForm1::suitempButton_FTP_UpClick() {
  // The page stays live while the upload waits: a second submission must not start over the first.
  if (submittingSamples_) {
    return;
  }
  submittingSamples_ = true;
  Button_FTP_Open->setEnabled(false);
  Button_FTP_del->setEnabled(false);
  Button_FTP_Up->setEnabled(false);
  // Whatever happens, the page is usable again afterwards (the archive is gone by then).
  const auto restore = [this] {
    Button_FTP_Open->setEnabled(true);
    Button_FTP_Up->setEnabled(true);
    GroupBox_FTP->hide();
    submittingSamples_ = false;
  };

  std::vector<std::filesystem::path> files;
  bool unresolved = false;
  for (int row = 0; row < CheckListBox1->count(); ++row) {
    const QListWidgetItem* item = CheckListBox1->item(row);
    if (item->checkState() != Qt::Checked) {
      continue;
    }
    if (const auto resolved = drives_.Resolve(item->text().toStdString())) {
      files.push_back(resolved->native);
    } else {
      unresolved = true;  // its drive is gone since it was listed
    }
  }
  if (files.empty() && !unresolved) {
    ShowWarning("Information", "Please specify a file to submit.");
    restore();
    return;
  }

  GroupBox_FTP->show();
  ProgressBar_FTP->setRange(0, 100);
  ProgressBar_FTP->setValue(0);
  SampleSubmissionResult result;
  if (unresolved) {
    result.error = "A listed file is on no mapped drive.";
  } else {
    try {
      const SampleSubmissionSettings settings = ReadSampleSubmissionSettings(options_.programDir);
      SampleSubmissionHooks hooks;
      hooks.upload.begin = [this](std::int64_t total) {
        ProgressBar_FTP->setRange(0, ProgressValue(total));
        ProgressBar_FTP->setValue(0);
      };
      hooks.upload.progress = [this](std::int64_t done) { ProgressBar_FTP->setValue(ProgressValue(done)); };
      hooks.wait = qt::RunNested;
      result = SubmitSamples(settings, files, Edit_email_FTP1->text().toStdString(), hooks);
    } catch (const ConfigError& error) {
      result.error = error.what();
    }
  }

  switch (result.outcome) {
    case SampleOutcome::Sent:
      GroupBox_FTP->hide();
      ShowInformation("Information", "The submission process has completed!Thank you!");
      CheckListBox1->clear();
      break;
    case SampleOutcome::Stopped:
      break;  // the program is ending: nothing more is shown
    case SampleOutcome::NothingToSend:
    case SampleOutcome::Failed:
      // A failed packing is a failure too: the list stays, so the user can try again.
      GroupBox_FTP->hide();
      ShowWarning(kConnectionCaption, kConnectionText);
      break;
  }
  restore();
}

}  // namespace pexa::console
