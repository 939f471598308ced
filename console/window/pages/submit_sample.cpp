/*
 * Keeps a list of Windows paths the user picks, and passes the checked ones to the shared upload
 * object. Native paths from the dialog are converted on the way in by AppendSampleFiles and
 * resolved back to native ones only when a submission asks for them, through the same drive map.
 * The delete button follows a small cycle of its own: a click in the list enables it, and a
 * deletion or a submission disables it again.
 */
#include "console/window/pages/submit_sample.h"

#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "common/qt/drive_folder.h"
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
  Make<QLabel>(this, "Label9", {10, 16, 200, 20}, "File to Submit:");
  fileList_ = Make<QListWidget>(this, "CheckListBox1", {8, 38, 433, 243});
  Make<QLabel>(this, "Label15", {9, 294, 430, 20}, "Your Contact E-mail (if you need a reply)");
  contact_ = Make<ContactEdit>(this, "Edit_email_FTP1", QRect{10, 316, 431, 19});
  browseButton_ = Make<QPushButton>(this, "Button_FTP_Open", {40, 358, 90, 25}, "Browse...");
  deleteButton_ = Make<QPushButton>(this, "Button_FTP_del", {140, 358, 128, 25}, "Delete Selected");
  deleteButton_->setEnabled(false);
  submitButton_ = Make<QPushButton>(this, "Button_FTP_Up", {278, 358, 80, 25}, "Submit");
  // The call also sets progress_ to the bar inside the box; OnSubmitClicked passes both on, so
  // this has to run before the first submission.
  waitBox_ =
      MakeUploadWaitBox(this, "GroupBox_FTP", {67, 96, 265, 85}, "Label1", "ProgressBar_FTP", progress_);

  connect(browseButton_, &QPushButton::clicked, this, &SubmitSamplePage::OnBrowseClicked);
  connect(deleteButton_, &QPushButton::clicked, this, &SubmitSamplePage::OnDeleteClicked);
  connect(submitButton_, &QPushButton::clicked, this, &SubmitSamplePage::OnSubmitClicked);
  // In a Qt item view the mouse events go to the viewport, not to the list widget, so a filter on
  // the list itself would miss the clicks.
  fileList_->viewport()->installEventFilter(this);
}

bool SubmitSamplePage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fileList_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    AllowDelete();
    return false;  // the list handles the click as well
  }
  return QWidget::eventFilter(watched, event);
}

void SubmitSamplePage::OnBrowseClicked() {
  QFileDialog dialog(this);
  // Lets the user pick several files at once, but only ones that exist.
  dialog.setFileMode(QFileDialog::ExistingFiles);
  // The list takes files of the Windows drives only: the dialog starts on one of them.
  if (const std::optional<std::filesystem::path> start = qt::WindowsDriveFolder(drives_)) {
    dialog.setDirectory(QString::fromStdString(start->string()));
  }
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
      // Skips just this file; the others in the selection are still added.
      continue;
    }
    QListWidgetItem* item = qt::AppendNameItem(*fileList_, *windows);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  }
  // Runs over the whole list, not just the new rows, so items the user had unchecked are checked
  // again. It also gives the new items their check state, without which the list draws no check
  // box for them.
  for (int row = 0; row < fileList_->count(); ++row) {
    fileList_->item(row)->setCheckState(Qt::Checked);
  }
}

void SubmitSamplePage::AllowDelete() {
  deleteButton_->setEnabled(true);
}

// Asks about this page's list in particular, while the check in OnSubmitClicked names no list.
bool SubmitSamplePage::Submitting() const {
  return upload_.Sending(*fileList_);
}

// Works on the highlighted row, not on the check marks, and removes one item per click. With
// nothing highlighted it only turns the button off.
void SubmitSamplePage::OnDeleteClicked() {
  const QList<QListWidgetItem*> highlighted = fileList_->selectedItems();
  if (!highlighted.isEmpty()) {
    // takeItem hands the item over to the caller, so it has to be deleted here or it would leak.
    delete fileList_->takeItem(fileList_->row(highlighted.constFirst()));
  }
  deleteButton_->setEnabled(false);
}

void SubmitSamplePage::OnSubmitClicked() {
  if (upload_.Sending()) {
    return;
  }
  // "Delete Selected" stays off until the next click in a list.
  deleteButton_->setEnabled(false);
  // The buttons to be held during the submission are listed here; "Delete Selected" is not among
  // them because it was turned off above and must not come back on with the others.
  upload_.SubmitChecked({.list = fileList_,
                         .contact = contact_,
                         .waitBox = waitBox_,
                         .bar = progress_,
                         .held = {browseButton_, submitButton_},
                         .waitBoxFirst = false,
                         .source = [this](const QListWidgetItem& item) -> std::optional<archive::PackSource> {
                           // Resolved at submission time, because a file or its drive may have
                           // gone since the item was added.
                           if (const auto resolved = drives_.Resolve(qt::ItemName(item))) {
                             return archive::PackSource(resolved->native);
                           }
                           // An empty result tells the upload that this checked item has no file
                           // behind it, instead of passing a path that leads nowhere.
                           return std::nullopt;
                         }});
}

}  // namespace pexa::console
