/*
 * Sets up a small Windows drive with four marked files, then lets tests open a scan window on it
 * and read back what it shows. The constructor only writes the drive and the database sources, so
 * a test can still change the sources before it calls BuildDatabase. Open and OpenScanned then
 * read the database from the program directory. WriteSearchListFile replaces one built file, so it
 * belongs between the build and the opening.
 */
#include "tests/gui/scan_results_fixture.h"

#include <QDesktopServices>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <algorithm>

#include "common/database/database_set.h"
#include "common/file_digest.h"
#include "scanner/window/path_label.h"
#include "scanner/window/result_list_model.h"

namespace pexa::scanner {

namespace fs = std::filesystem;

UrlRecorder::UrlRecorder(QStringList schemes) : schemes_(std::move(schemes)) {
  for (const QString& scheme : std::as_const(schemes_)) {
    // Qt finds the handler by this string, so renaming the slot means changing it here too.
    QDesktopServices::setUrlHandler(scheme, this, "Open");
  }
}

UrlRecorder::~UrlRecorder() {
  // Handlers hold for the whole process; unsetting them gives the schemes back to the desktop for
  // later tests.
  for (const QString& scheme : std::as_const(schemes_)) {
    QDesktopServices::unsetUrlHandler(scheme);
  }
}

void UrlRecorder::Open(const QUrl& url) {
  opened_.append(url);
}

ScanResultsFixture::ScanResultsFixture() {
  threatA_ = Put("Windows/System32/alpha.exe", "MZ the first made-up threat");
  threatB_ = Put("Windows/beta.dll", "MZ the second made-up threat");
  threatC_ = Put("Windows/System32/drivers/gamma.sys", "MZ the third made-up threat");
  suspicious_ = Put("Windows/odd.dll", "MZ a made-up suspicious file");
  // The digests are taken from the files just written, so each Put must come before this and the
  // contents may change freely.
  Source("threats.txt", common::FileDigest(threatA_) + ",Trojan.Alpha\n" + common::FileDigest(threatB_) +
                            ",Adware.Beta\n" + common::FileDigest(threatC_) + ",Spy.Gamma\n");
  Source("suspicious.txt", common::FileDigest(suspicious_) + "\n");
  SetSearchList(QStringList(std::begin(kSearchLines), std::end(kSearchLines)));
}

void ScanResultsFixture::SetSearchList(const QStringList& lines) {
  std::string text;
  for (const QString& line : lines) {
    text += line.toStdString() + "\n";
  }
  Source("search.txt", text);
}

void ScanResultsFixture::WriteSearchListFile(const QStringList& lines) {
  const fs::path plain = dir_ / "search-lines.txt";
  // This rewrites search.txt among the sources as well, so a later build would use these lines
  // too.
  SetSearchList(lines);
  test::WriteFile(plain, test::ReadFile(source_ / "search.txt"));
  const auto encoded = test::RunCommand(test::ShellQuote((test::kBuildProgramDir / "pexa-sigtool").string()) +
                                        " --program-dir " + test::ShellQuote(program_.string()) +
                                        " encode entry < " + test::ShellQuote(plain.string()) + " > " +
                                        test::ShellQuote((program_ / "data/lib70.dat").string()));
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_EQ(encoded.status, 0);
}

std::unique_ptr<ScanWindow> ScanResultsFixture::Open() {
  auto window = std::make_unique<ScanWindow>(database::ReadDatabaseSource(program_), QStringList{});
  window->show();
  return window;
}

std::unique_ptr<ScanWindow> ScanResultsFixture::OpenScanned() {
  auto window = std::make_unique<ScanWindow>(database::ReadDatabaseSource(program_), QStringList{"a"});
  window->show();
  // EXPECT, since ASSERT cannot be used in a function that returns a value: the window comes back
  // even after a timeout.
  EXPECT_TRUE(test::WaitUntil([&] { return Complete(*window); }));
  return window;
}

bool ScanResultsFixture::Complete(const ScanWindow& window) {
  return test::Find<QLabel>(window, "Label_Path")->text() == "Scan complete." &&
         test::Find<QPushButton>(window, "Button1")->text() == "Scan Now";
}

void ScanResultsFixture::PutSubmitter() {
  // "$*" joins the arguments with spaces, so "a" and "b c" are noted as "a b c".
  const fs::path submitter = program_ / "PexaSubmit";
  // Its own folder by name: it is started from a descriptor, so $0 names no folder.
  test::WriteFile(submitter, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " +
                                 test::ShellQuote((program_ / "submitter-calls.txt").string()) + "\n");
  fs::permissions(submitter, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::string ScanResultsFixture::SubmitterCalls() const {
  const fs::path calls = program_ / "submitter-calls.txt";
  return fs::exists(calls) ? test::ReadFile(calls) : std::string();
}

bool ScanResultsFixture::WaitForSubmitterCalls(int count) const {
  // More starts than asked for pass too; a test that needs an exact number must check
  // SubmitterCalls itself.
  return test::WaitUntil([&] { return std::ranges::count(SubmitterCalls(), '\n') >= count; }, 10000);
}

QStringList ScanResultsFixture::Column(const ResultListModel& rows, int column) {
  QStringList texts;
  for (int row = 0; row < rows.rowCount(); ++row) {
    texts.append(rows.Text(row, column));
  }
  return texts;
}

void ScanResultsFixture::SelectRow(QTableView* view, int row) {
  // Drops any earlier selection and widens the one cell to its whole row.
  view->selectionModel()->select(view->model()->index(row, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace pexa::scanner
