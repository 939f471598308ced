#pragma once
// The folder picker of a Custom scan: the remembered folders of path1.ls, each with a check box; "Add"
// browses for another folder, "Delete Selected" drops one from the list, and "Scan Now" remembers the
// checked folders, makes them the next scan's targets and hands over to the program.

#include <QDialog>
#include <QPoint>
#include <QSize>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "common/control_character.h"
#include "platform/drive_map.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace pexa::qt {

// What tells the scanner's picker from the console's.
struct PickerOptions {
  std::filesystem::path programDir;
  const platform::DriveMap* drives =
      nullptr;  // turns the chosen folder into Windows form; outlives the picker
  QSize clientSize;
  std::optional<QPoint> position;  // where the dialog opens; centred on the screen when absent
  QString browseTitle;             // the caption of the folder browser
  QString scanNowName;             // the object name of the "Scan Now" button
  // The program's part of "Scan Now", run after both lists are written and before the picker closes.
  std::function<void()> scanNow;
  // "Disk Image...": the program asks for an image and scans it in place of the folders; the picker
  // closes when it returns true (a scan has started). No button where it is empty.
  std::function<bool()> scanImage{};
};

// The custom folder picker (the form TForm2).
class FolderPicker : public QDialog {
  Q_OBJECT

 public:
  explicit FolderPicker(PickerOptions options, QWidget* parent = nullptr);

  // The folder the user chose in the browser, in Windows form ("C:\" for a drive root); empty when the
  // user cancelled or the folder lies on no Windows drive (the user has been told).
  QString BrowseForFolder();

  QLabel* Label1 = nullptr;
  QListWidget* CheckListBox1 = nullptr;
  QPushButton* Button1 = nullptr;  // "Add"
  QPushButton* Button2 = nullptr;  // "Delete Selected"
  QPushButton* ScanNowButton = nullptr;
  QPushButton* ImageButton = nullptr;  // "Disk Image...", where the program scans images

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void LoadCustomFolders();
  // Writes path1.ls from the checked folders; those it left out (common/control_character.h).
  std::vector<common::LeftOutEntry> SaveCustomFolders();
  void AppendFolder(const QString& folder);

  // The form's CheckListBox1Click, Button1Click and Button2Click.
  void OnFolderClicked();
  void OnAddClicked();
  void OnDeleteSelectedClicked();
  void ScanNowClick();

  PickerOptions options_;
};

}  // namespace pexa::qt
