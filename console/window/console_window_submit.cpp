// The "Submit Sample" page: the user's list of files, and their submission as one archive uploaded into
// the server's "dirtro" folder.

#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "common/qt/error_box.h"
#include "console/engine/sample_submission.h"
#include "console/window/console_window.h"

namespace pexa::console {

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

  std::vector<archive::PackSource> files;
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
  SampleSubmissionResult result;
  if (unresolved) {
    result.error = "A listed file is on no mapped drive.";
  } else {
    result = UploadSamples(files, Edit_email_FTP1->text(), *ProgressBar_FTP);
  }
  ReportSampleUpload(result, *GroupBox_FTP, *CheckListBox1);
  restore();
}

}  // namespace pexa::console
