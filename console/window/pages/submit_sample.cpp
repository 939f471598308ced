#include "console/window/pages/submit_sample.h"

#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "common/qt/error_box.h"
#include "common/qt/name_item.h"
#include "common/qt/placed_widgets.h"
#include "console/window/contact_edit.h"
#include "console/window/sample_upload.h"
#include "platform/drive_map.h"

namespace pexa::console {

using qt::Make;

SubmitSamplePage::SubmitSamplePage(const platform::DriveMap& drives, SampleUpload& upload, QWidget* parent)
    : QWidget(parent), drives_(drives), upload_(upload) {
  setObjectName("TabSheet5");
  Label9 = Make<QLabel>(this, "Label9", {10, 16, 200, 20}, "File to Submit:");
  CheckListBox1 = Make<QListWidget>(this, "CheckListBox1", {8, 38, 433, 243});
  Label15 = Make<QLabel>(this, "Label15", {9, 294, 430, 20}, "Your Contact E-mail (if you need a reply)");
  Edit_email_FTP1 = Make<ContactEdit>(this, "Edit_email_FTP1", QRect{10, 316, 431, 19});
  Button_FTP_Open = Make<QPushButton>(this, "Button_FTP_Open", {40, 358, 90, 25}, "Browse...");
  Button_FTP_del = Make<QPushButton>(this, "Button_FTP_del", {140, 358, 128, 25}, "Delete Selected");
  Button_FTP_del->setEnabled(false);
  Button_FTP_Up = Make<QPushButton>(this, "Button_FTP_Up", {278, 358, 80, 25}, "Submit");
  GroupBox_FTP = MakeUploadWaitBox(this, "GroupBox_FTP", {67, 96, 265, 85}, "Label1", "ProgressBar_FTP",
                                   ProgressBar_FTP);

  connect(Button_FTP_Open, &QPushButton::clicked, this, &SubmitSamplePage::suitempButton_FTP_OpenClick);
  connect(Button_FTP_del, &QPushButton::clicked, this, &SubmitSamplePage::suitempButton_FTP_delClick);
  connect(Button_FTP_Up, &QPushButton::clicked, this, &SubmitSamplePage::suitempButton_FTP_UpClick);
  CheckListBox1->viewport()->installEventFilter(this);
}

bool SubmitSamplePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == CheckListBox1->viewport() && event->type() == QEvent::MouseButtonRelease) {
    AllowDelete();
    return false;  // the list handles the click as well
  }
  return QWidget::eventFilter(watched, event);
}

void SubmitSamplePage::suitempButton_FTP_OpenClick() {
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  if (dialog.exec() == QDialog::Accepted) {
    AppendSampleFiles(dialog.selectedFiles());
  }
}

void SubmitSamplePage::AppendSampleFiles(const QStringList& natives) {
  for (const QString& native : natives) {
    const std::optional<std::string> windows = drives_.ToWindows(native.toStdString());
    if (!windows) {
      // The list holds Windows paths, like every list of the product: a file outside every Windows drive
      // has none.
      qt::ShowError(window(), QString("The file \"%1\" is not on a Windows drive.").arg(native));
      continue;
    }
    QListWidgetItem* item = qt::AppendNameItem(*CheckListBox1, *windows);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  }
  for (int row = 0; row < CheckListBox1->count(); ++row) {
    CheckListBox1->item(row)->setCheckState(Qt::Checked);
  }
}

void SubmitSamplePage::AllowDelete() {
  Button_FTP_del->setEnabled(true);
}

void SubmitSamplePage::suitempButton_FTP_delClick() {
  const QList<QListWidgetItem*> highlighted = CheckListBox1->selectedItems();
  if (!highlighted.isEmpty()) {
    delete CheckListBox1->takeItem(CheckListBox1->row(highlighted.constFirst()));
  }
  Button_FTP_del->setEnabled(false);
}

void SubmitSamplePage::suitempButton_FTP_UpClick() {
  // The page stays live while the upload waits: a second submission must not start over the first.
  if (submitting_) {
    return;
  }
  submitting_ = true;
  Button_FTP_Open->setEnabled(false);
  Button_FTP_del->setEnabled(false);
  Button_FTP_Up->setEnabled(false);
  // Whatever happens, the page is usable again afterwards (the archive is gone by then).
  const auto restore = [this] {
    Button_FTP_Open->setEnabled(true);
    Button_FTP_Up->setEnabled(true);
    GroupBox_FTP->hide();
    submitting_ = false;
  };

  std::vector<archive::PackSource> files;
  bool unresolved = false;
  for (int row = 0; row < CheckListBox1->count(); ++row) {
    const QListWidgetItem* item = CheckListBox1->item(row);
    if (item->checkState() != Qt::Checked) {
      continue;
    }
    if (const auto resolved = drives_.Resolve(qt::ItemName(*item))) {
      files.push_back(resolved->native);
    } else {
      unresolved = true;  // its drive is gone since it was listed
    }
  }
  if (files.empty() && !unresolved) {
    upload_.AskForFiles();
    restore();
    return;
  }

  GroupBox_FTP->show();
  const SampleSubmissionResult result =
      unresolved ? SampleSubmissionResult(
                       common::Error{common::ErrorKind::NotFound, "A listed file is on no mapped drive."})
                 : upload_.Send(files, Edit_email_FTP1->text(), *ProgressBar_FTP);
  upload_.Report(result, *GroupBox_FTP, *CheckListBox1);
  restore();
}

}  // namespace pexa::console
