#pragma once
// The submission that the two pages which send samples ("Threat Net" and "Submit Sample") share: the
// checked items of the page's list packed as one archive and sent to the vendor's server with the page's
// own wait box and progress bar, and what the user is told of its outcome. Both pages ask the one upload
// of the window, so one submission runs at a time over its one connection. The frame shows the messages.

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "common/archive/pack_source.h"
#include "console/engine/sample_submission.h"
#include "platform/drive_map.h"

class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QRect;
class QWidget;

namespace pexa::console {

// A page's part in a submission: its controls, and how it reads one of its items.
struct SampleForm {
  QListWidget* list = nullptr;
  QLineEdit* contact = nullptr;
  QGroupBox* waitBox = nullptr;
  QProgressBar* bar = nullptr;
  // Disabled while the submission runs and enabled again after it, whatever its outcome.
  std::vector<QWidget*> held;
  // Whether "Please wait...." shows before the items are read ("Threat Net"), so that a list with
  // nothing checked is answered in front of it; else it shows once there is something to send.
  bool waitBoxFirst = false;
  // The file an item stands for; none when it is no longer on its drive.
  std::function<std::optional<archive::PackSource>(const QListWidgetItem& item)> source;
};

class SampleUpload : public QObject {
  Q_OBJECT

 public:
  // `drives`: the drive map the pages find the files on; each file is read below its drive's root.
  SampleUpload(std::filesystem::path programDir, platform::DriveMap drives, QObject* parent = nullptr);

  // Sends the checked items of `form.list` and tells the outcome. A success empties the list after its
  // message; a failure keeps it, so the user can try again. The messages show over the wait box, which
  // goes once they are closed. Returns at once, sending nothing, while another submission runs.
  void SubmitChecked(const SampleForm& form);
  // A submission of `list` waits on the network.
  [[nodiscard]] bool Sending(const QListWidget& list) const { return sending_ == &list; }
  // Any submission waits on the network.
  [[nodiscard]] bool Sending() const { return sending_ != nullptr; }

 signals:
  // The samples are on the server: the frame shows the message, then the first page.
  void Completed(const QString& caption, const QString& text);
  // A failed send, or nothing to send; the page stays.
  void Failed(const QString& caption, const QString& text);

 private:
  // Packs and sends `files` with `contact` in the archive's name; `bar` follows the archive's bytes and
  // fills only when it was sent.
  [[nodiscard]] SampleSubmissionResult Send(const std::vector<archive::PackSource>& files,
                                            const QString& contact, QProgressBar& bar) const;
  void Report(const SampleSubmissionResult& result, QListWidget& list);

  std::filesystem::path programDir_;
  platform::DriveMap drives_;
  const QListWidget* sending_ = nullptr;
};

// "Please wait...." over a page's list while its upload runs, with the bar the upload moves; hidden
// until then.
QGroupBox* MakeUploadWaitBox(QWidget* parent, const char* name, const QRect& geometry, const char* labelName,
                             const char* barName, QProgressBar*& bar);

}  // namespace pexa::console
