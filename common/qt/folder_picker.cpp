/*
 * Builds a dialog around one list widget, which is itself the working state: the remembered
 * folders are loaded into it as checked rows, the buttons add or remove rows, and the checked ones
 * are read back only when the scan is requested. Browsed folders are translated from host paths to
 * Windows paths before they enter the list. Starting a scan writes the folders, then the targets,
 * then calls the program's callback, and a failure in either write leaves the dialog open.
 */
#include "common/qt/folder_picker.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <vector>

#include "common/control_character.h"
#include "common/escaped_field.h"
#include "common/file_error.h"
#include "common/qt/error_box.h"
#include "common/qt/name_item.h"
#include "common/qt/placed_widgets.h"
#include "common/target_lists.h"
#include "common/text_file.h"

namespace pexa::qt {
namespace {

// Where the folder browser opens: on a Windows drive, where every folder that can be scanned lies, not in
// the folder the program was started from. C: where it is mapped, else the first drive.
std::optional<std::filesystem::path> StartFolder(const platform::DriveMap* drives) {
  if (drives == nullptr) {
    return std::nullopt;
  }
  const std::vector<char> letters = drives->Letters();
  if (letters.empty()) {
    return std::nullopt;
  }
  // The drive's type is not asked for: letters D and E give D, while D and C give C.
  return drives->Target(std::ranges::find(letters, 'C') != letters.end() ? 'C' : letters.front());
}

}  // namespace

// The options are moved into the member first, so the body must read options_ and not the emptied
// parameter.
FolderPicker::FolderPicker(PickerOptions options, QWidget* parent)
    : QDialog(parent), options_(std::move(options)) {
  setObjectName("Form2");
  setWindowTitle("Pexa Anti-Spyware");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(Scaled(options_.clientSize));

  Label1 = new QLabel("Folders to Scan:", this);
  Label1->setObjectName("Label1");
  CheckListBox1 = new QListWidget(this);
  CheckListBox1->setObjectName("CheckListBox1");
  CheckListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  Button1 = new QPushButton("Add", this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton("Delete Selected", this);
  Button2->setObjectName("Button2");
  ScanNowButton = new QPushButton("Scan Now", this);
  ScanNowButton->setObjectName(options_.scanNowName);
  ScanNowButton->setDefault(true);

  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {Button1, Button2, ScanNowButton}) {
    buttons->addWidget(button);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(CheckListBox1, 1);
  // Without a scanImage callback ImageButton stays null, so code using it has to check.
  if (options_.scanImage) {
    ImageButton = new QPushButton("Disk Image...", this);
    ImageButton->setObjectName("ImageButton");
    ImageButton->setToolTip("Scan a disk image (raw, E01, VMDK, VHD, VHDX, qcow2) read-only instead");
    auto* image = new QHBoxLayout;
    image->addWidget(ImageButton);
    image->addStretch(1);
    layout->addLayout(image);
    connect(ImageButton, &QPushButton::clicked, this, [this] {
      // A true result closes the dialog without accepting it, and neither list is written; false
      // leaves the picker open for another choice.
      if (options_.scanImage()) {
        close();
      }
    });
  }
  layout->addLayout(buttons);

  connect(CheckListBox1, &QListWidget::itemClicked, this, &FolderPicker::OnFolderClicked);
  connect(Button1, &QPushButton::clicked, this, &FolderPicker::OnAddClicked);
  connect(Button2, &QPushButton::clicked, this, &FolderPicker::OnDeleteSelectedClicked);
  connect(ScanNowButton, &QPushButton::clicked, this, &FolderPicker::ScanNowClick);

  // Has to come last, since it fills the list and disables a button that must both exist by now.
  FormCreate();
}

void FolderPicker::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Placement is done on each show event, so a picker that was moved, hidden and shown again
  // returns to its set place.
  if (options_.position) {
    move(*options_.position);
  } else {
    CenterOnScreen(*this);
  }
}

void FolderPicker::FormCreate() {
  LoadCustomFolders();
  Button2->setEnabled(false);
}

// An unreadable list is reported, not fatal: the dialog still opens, and folders can be added by
// hand.
void FolderPicker::LoadCustomFolders() {
  try {
    for (const std::string& folder : common::ReadCustomFolders(options_.programDir)) {
      AppendFolder(QString::fromStdString(folder));
    }
  } catch (const common::FileOpenError& error) {
    ShowError(this, QString::fromStdString(error.what()));
  }
}

// Unchecked rows are skipped, so of three rows with the second unchecked only the first and third
// are remembered. The returned entries are those that could not be written; empty means all were.
std::vector<common::LeftOutEntry> FolderPicker::SaveCustomFolders() {
  std::vector<std::string> checked;
  for (int row = 0; row < CheckListBox1->count(); ++row) {
    const QListWidgetItem* item = CheckListBox1->item(row);
    if (item->checkState() == Qt::Checked) {
      checked.push_back(ItemName(*item));
    }
  }
  return common::WriteCustomFolders(options_.programDir, std::move(checked));
}

void FolderPicker::AppendFolder(const QString& folder) {
  QListWidgetItem* item = AppendNameItem(*CheckListBox1, folder.toStdString());
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Checked);
}

QString FolderPicker::BrowseForFolder() {
  QFileDialog dialog(this, options_.browseTitle);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  // With no drive to start from, the dialog keeps Qt's own choice of folder.
  if (const std::optional<std::filesystem::path> start = StartFolder(options_.drives)) {
    dialog.setDirectory(QString::fromStdString(start->string()));
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return {};
  }
  const QString native = dialog.selectedFiles().constFirst();
  // Without a drive map nothing can be translated, so whatever folder is chosen is refused below.
  const std::optional<std::string> windows =
      options_.drives != nullptr ? options_.drives->ToWindows(native.toStdString()) : std::nullopt;
  if (!windows) {
    // Targets are Windows paths: a folder outside every Windows drive could never be scanned.
    ShowError(this, QString("The folder \"%1\" is not on a Windows drive.").arg(native));
    return {};
  }
  return QString::fromStdString(*windows);
}

void FolderPicker::OnFolderClicked() {
  Button2->setEnabled(true);
}

void FolderPicker::OnAddClicked() {
  const QString folder = BrowseForFolder();
  // Empty covers both a cancelled browser and a folder off the Windows drives; the latter was
  // already reported, so no second message is shown.
  if (folder.isEmpty()) {
    return;
  }
  const std::string name = folder.toStdString();
  // Checked before the row is added, so the user learns of an unusable name now and not at "Scan
  // Now". The message shows the name escaped.
  if (const std::optional<std::string> why = common::WhyNotOneLine(name)) {
    // path.ls would read it as other folders.
    ShowError(this, QString::fromStdString("The folder \"" + common::EscapedField(name) +
                                           "\" cannot be scanned: " + *why + "."));
    return;
  }
  AppendFolder(folder);
}

void FolderPicker::OnDeleteSelectedClicked() {
  const QList<QListWidgetItem*> selected = CheckListBox1->selectedItems();
  for (QListWidgetItem* item : selected) {
    // takeItem only detaches the row and passes ownership to the caller, so the unique_ptr is what
    // deletes it. The row number is looked up just before use because a removal shifts the rows
    // below.
    const std::unique_ptr<QListWidgetItem> removed(CheckListBox1->takeItem(CheckListBox1->row(item)));
  }
  // The button stays off until a row is clicked again.
  Button2->setEnabled(false);
}

void FolderPicker::ScanNowClick() {
  try {
    std::vector<common::LeftOutEntry> leftOut = SaveCustomFolders();
    // The targets are written only if every checked folder was saved. WriteCustomTargets receives
    // the program folder, not the list, so the save has to come first.
    if (leftOut.empty()) {
      leftOut = common::WriteCustomTargets(options_.programDir);
    }
    if (!leftOut.empty()) {
      // The scan would walk less than the user checked.
      ShowError(this, QString::fromStdString(common::LeftOutText(leftOut)));
      return;
    }
  } catch (const common::FileOpenError& error) {
    ShowError(this, QString::fromStdString(error.what()));
    return;  // the picker stays open and nothing is started
  }
  // Calling an empty std::function would throw, so the callback is optional. It runs while the
  // picker is still open, and accept() closes it afterwards.
  if (options_.scanNow) {
    options_.scanNow();
  }
  accept();
}

}  // namespace pexa::qt
