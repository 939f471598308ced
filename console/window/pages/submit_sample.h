#pragma once
// The "Submit Sample" page: the user's list of files in Windows form, and their submission as one
// archive uploaded into the server's "dirtro" folder.

#include <QStringList>
#include <QWidget>

class QGroupBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace pexa::platform {
class DriveMap;
}

namespace pexa::console {

class SampleUpload;

class SubmitSamplePage : public QWidget {
  Q_OBJECT

 public:
  // `drives` and `upload` outlive the page.
  SubmitSamplePage(const platform::DriveMap& drives, SampleUpload& upload, QWidget* parent = nullptr);

  // Appends files (native paths) as checked items in Windows form; a file on no mapped drive is refused
  // with a message. Then every item is checked. The "Browse..." dialog's files come here in its order.
  void AppendSampleFiles(const QStringList& natives);
  // A click in a file list, on an item or not, allows "Delete Selected" (the "Threat Net" list's too).
  void AllowDelete();
  // A submission of the page waits on the network; a second one is refused.
  [[nodiscard]] bool Submitting() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnBrowseClicked();
  void OnDeleteClicked();
  void OnSubmitClicked();

  const platform::DriveMap& drives_;
  SampleUpload& upload_;
  QListWidget* fileList_ = nullptr;
  QLineEdit* contact_ = nullptr;
  QPushButton* browseButton_ = nullptr;
  QPushButton* deleteButton_ = nullptr;
  QPushButton* submitButton_ = nullptr;
  QGroupBox* waitBox_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

}  // namespace pexa::console
