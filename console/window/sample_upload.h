#pragma once
// The upload that the two pages which send samples ("Threat Net" and "Submit Sample") share: the files
// as one archive to the vendor's server with the page's own progress bar, and what the user is told of
// its outcome. The frame shows the messages; both pages ask the one upload of the window.

#include <QObject>
#include <QString>
#include <filesystem>
#include <vector>

#include "common/archive/pack_source.h"
#include "console/engine/sample_submission.h"
#include "platform/drive_map.h"

class QGroupBox;
class QListWidget;
class QProgressBar;
class QRect;
class QWidget;

namespace pexa::console {

class SampleUpload : public QObject {
  Q_OBJECT

 public:
  // `drives`: the drive map the pages find the files on; each file is read below its drive's root.
  SampleUpload(std::filesystem::path programDir, platform::DriveMap drives, QObject* parent = nullptr);

  // Packs and sends `files` with `contact` in the archive's name; `bar` follows the archive's bytes and
  // fills only when it was sent.
  [[nodiscard]] SampleSubmissionResult Send(const std::vector<archive::PackSource>& files,
                                            const QString& contact, QProgressBar& bar) const;
  // Tells the outcome of a send: on success the wait box goes first and `list` is emptied after the
  // message; a failure keeps the list, so the user can try again.
  void Report(const SampleSubmissionResult& result, QGroupBox& waitBox, QListWidget& list);
  // A page's "Submit" found no checked file.
  void AskForFiles();

 signals:
  // The samples are on the server: the frame shows the message, then the first page.
  void Completed(const QString& caption, const QString& text);
  // A failed send, or nothing to send; the page stays.
  void Failed(const QString& caption, const QString& text);

 private:
  std::filesystem::path programDir_;
  platform::DriveMap drives_;
};

// "Please wait...." over a page's list while its upload runs, with the bar the upload moves; hidden
// until then.
QGroupBox* MakeUploadWaitBox(QWidget* parent, const char* name, const QRect& geometry, const char* labelName,
                             const char* barName, QProgressBar*& bar);

}  // namespace pexa::console
