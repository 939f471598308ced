#pragma once
// The scan window after a real Quick scan of a small Windows drive: three threats, one suspicious file,
// a search list, and a stand-in submitter in the program directory that notes each start.

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <string>

#include "scanner/window/scan_window.h"
#include "tests/gui/gui_fixture.h"

class QTableView;

namespace pexa::scanner {

// Takes over QDesktopServices::openUrl for some schemes while it lives, and keeps what was opened.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  explicit UrlRecorder(QStringList schemes);
  UrlRecorder(const UrlRecorder&) = delete;
  UrlRecorder& operator=(const UrlRecorder&) = delete;
  ~UrlRecorder() override;

  [[nodiscard]] const QList<QUrl>& Opened() const { return opened_; }

 public slots:
  void Open(const QUrl& url);

 private:
  QStringList schemes_;
  QList<QUrl> opened_;
};

class ScanResultsFixture : public test::ProgramFixture {
 protected:
  ScanResultsFixture();

  // The search list of the database; its lines in order (no line gives an empty search.txt).
  void SetSearchList(const QStringList& lines);
  // Replaces the built search list file with these lines, scrambled as the set scrambles it. Unlike the
  // sources, the file itself may end in the middle of a pair.
  void WriteSearchListFile(const QStringList& lines);

  std::unique_ptr<ScanWindow> Open();
  // Opens the window with the Quick scan request and waits for the scan's end.
  std::unique_ptr<ScanWindow> OpenScanned();
  static bool Complete(const ScanWindow& window);

  // The stand-in submitter: each start appends its arguments as one line to a file beside it.
  void PutSubmitter();
  [[nodiscard]] std::string SubmitterCalls() const;
  // Waits until the submitter has been started `count` times in all.
  bool WaitForSubmitterCalls(int count) const;

  [[nodiscard]] std::filesystem::path HistoryFile() const { return program_ / "his.log"; }

  static QStringList Column(const ResultListModel& rows, int column);
  static void SelectRow(QTableView* view, int row);

  static constexpr const char* kSearchLines[] = {
      "Search with Google",     "https://www.google.com/search?q=",
      "Search with Bing",       "https://www.bing.com/search?q=",
      "Search with DuckDuckGo", "https://duckduckgo.com/?q=",
      "Search with Yahoo",      "https://search.yahoo.com/search?p="};

  std::filesystem::path threatA_;
  std::filesystem::path threatB_;
  std::filesystem::path threatC_;
  std::filesystem::path suspicious_;
};

}  // namespace pexa::scanner
