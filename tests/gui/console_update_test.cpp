// The console's "Update Manager" page on the offscreen platform against the real development update
// server, with packages packed by pexa-sigtool and the manifest it signs: rows, bar, labels and messages of a
// run, and the starts that must not begin a second run inside the first.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "common/qt/nested_transfer.h"
#include "common/short_date.h"
#include "console/window/console_tray.h"
#include "tests/console/update_fixture.h"
#include "tests/gui/console_fixture.h"

namespace pexa::console {
namespace {

namespace fs = std::filesystem;

const std::array<std::string, 5> kCurrent = {"1.0.5", "1.0.3", "4.0", "1.1", "1.2"};

class ConsoleUpdateTest : public ConsoleFixture {
 protected:
  ConsoleUpdateTest() { update_.WriteUpIni(kCurrent); }

  static QStringList Rows(const ConsoleWindow& window) {
    QStringList rows;
    const auto* list = Find<QTableWidget>(Sheet(window, kUpdateManagerPage), "ListView_Up");
    for (int row = 0; row < list->rowCount(); ++row) {
      rows << list->item(row, 0)->text() + "|" + list->item(row, 1)->text();
    }
    return rows;
  }

  // Publishes a package for item `index` (0: data.7z into data, 1: updata.7z into the program folder)
  // with the manifest's versions; its size.
  int PublishPackage(const std::array<std::string, 5>& versions, const char* serverPath, const char* list) {
    const std::string package = update_.PackUpdate(
        {{fs::path(list).filename().string(), update_.NewListFile(list, "Search with Console")}});
    update_.Publish(serverPath, package);
    update_.PublishManifest(versions);
    return static_cast<int>(package.size());
  }

  test::UpdateInstallation update_{program_};
};

TEST_F(ConsoleUpdateTest, EachRunAddsItsRowsMovesTheBarShowsItsMessageAndRefreshesTheLabels) {
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kUpdateManagerPage);
  Answers boxes(QMessageBox::Ok);
  const int size = PublishPackage({"1.0.6", "1.0.3", "4.0", "1.1", "1.2"}, "data/data.7z", "data/lib70.dat");

  Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check")->click();

  EXPECT_EQ(Rows(*window), QStringList{"Database Updates|New"});
  EXPECT_EQ(boxes.Seen(), QStringList{"Information|Update Successful!"});
  EXPECT_EQ(Pages(*window)->currentIndex(), kScanSystemPage);
  EXPECT_EQ(Find<QProgressBar>(Sheet(*window, kUpdateManagerPage), "ProgressBar_Updata")->maximum(),
            size);  // the last file's bar stays
  EXPECT_EQ(Find<QProgressBar>(Sheet(*window, kUpdateManagerPage), "ProgressBar_Updata")->value(), size);
  for (const QLabel* label : {Find<QLabel>(Sheet(*window, kUpdateManagerPage), "Label_data"),
                              Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_data_1")}) {
    EXPECT_EQ(label->text(), "1.0.6");
  }
  for (const QLabel* label : {Find<QLabel>(Sheet(*window, kUpdateManagerPage), "Label_data_time"),
                              Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_data_time_1")}) {
    EXPECT_EQ(label->text(), QString::fromStdString(common::ShortDate()));
  }
  EXPECT_TRUE(Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check")->isEnabled());
  EXPECT_FALSE(fs::exists(program_ / "Temp/up.txt"));

  // The second run of the session starts from the "Check for Updates" link; the list shows its row
  // alone.
  PublishPackage({"1.0.6", "1.0.4", "4.0", "1.1", "1.2"}, "data/updata.7z", "lib64.dat");
  QTest::mouseClick(Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Up_Check"), Qt::LeftButton);
  EXPECT_EQ(Rows(*window), QStringList({"Heurist Updates|New"}));
  EXPECT_EQ(boxes.Seen(), QStringList({"Information|Update Successful!", "Information|Update Successful!"}));

  // Nothing new: no row, the run says so.
  QTest::mouseClick(Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Up_Check"), Qt::LeftButton);
  EXPECT_EQ(Find<QTableWidget>(Sheet(*window, kUpdateManagerPage), "ListView_Up")->rowCount(), 0);
  EXPECT_EQ(boxes.Seen().constLast(),
            "No Updates Available!|There are no new updates available. You have the latest protection.");
}

// Unpacking and test-loading a package take the worker's time, not the window's: while the package's
// staging folder exists the window goes on serving its events and the user's input.
TEST_F(ConsoleUpdateTest, TheWindowAnswersWhileThePackageIsUnpacked) {
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kUpdateManagerPage);
  Answers boxes(QMessageBox::Ok);
  PublishPackage({"1.0.6", "1.0.3", "4.0", "1.1", "1.2"}, "data/data.7z", "data/lib70.dat");
  const auto unpacking = [this] {
    return std::ranges::any_of(fs::directory_iterator(program_ / "data"),
                               [](const fs::directory_entry& entry) {
                                 return entry.path().filename().string().starts_with(".pexa-update-");
                               });
  };

  // Served whenever the window's thread is free.
  bool answeredWhileUnpacking = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (!answeredWhileUnpacking && unpacking()) {
      answeredWhileUnpacking = true;
      Pages(*window)->setCurrentIndex(kViewLogPage);  // and the user's choice of page is taken at once
    }
  });
  watcher.start(0);
  Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check")->click();
  watcher.stop();

  EXPECT_TRUE(answeredWhileUnpacking);
  EXPECT_FALSE(unpacking());
  EXPECT_EQ(boxes.Seen(), QStringList{"Information|Update Successful!"});
  EXPECT_EQ(Rows(*window), QStringList{"Database Updates|New"});
}

TEST_F(ConsoleUpdateTest, APublisherKeyThatVerifiesNothingStopsTheRunWithItsReason) {
  PublishPackage({"1.0.6", "1.0.3", "4.0", "1.1", "1.2"}, "data/data.7z", "data/lib70.dat");
  update_.SetPublisherKey("AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");  // the identity: of small order
  const auto window = Open();
  Answers boxes(QMessageBox::Ok);

  Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check")->click();

  ASSERT_EQ(boxes.Seen().size(), 1);
  EXPECT_TRUE(
      boxes.Seen()[0].startsWith("Update Manager|vendor.ini: [Update] PublisherKey is no usable Ed25519"))
      << boxes.Seen()[0].toStdString();
  EXPECT_TRUE(update_.Server().RequestedPaths().empty());
  EXPECT_EQ(Find<QTableWidget>(Sheet(*window, kUpdateManagerPage), "ListView_Up")->rowCount(), 0);
  EXPECT_TRUE(Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check")->isEnabled());
}

// The manifest comes whole, the package it names does not: the run fails, says why under its fixed
// message, and its bar must not look like a finished one.
TEST_F(ConsoleUpdateTest, AFailedRunLeavesTheBarShortOfFull) {
  update_.StartServer({"missing@/data/*"});
  PublishPackage({"1.0.6", "1.0.3", "4.0", "1.1", "1.2"}, "data/data.7z", "data/lib70.dat");
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kUpdateManagerPage);
  QStringList reasons;
  const test::ModalHandler boxes([&reasons](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    reasons << box->windowTitle() + "|" + box->text() + "|" + box->informativeText();
    box->accept();
  });
  Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check")->click();
  ASSERT_EQ(reasons.size(), 1);
  EXPECT_TRUE(
      reasons.constFirst().startsWith("Connection error.|Make sure your firewall is not blocking Pexa "
                                      "Anti-Spyware form aceessing the Internet!|"))
      << reasons.constFirst().toStdString();
  // What went wrong is said under the fixed text: the package that did not come.
  EXPECT_TRUE(reasons.constFirst().contains("data.7z")) << reasons.constFirst().toStdString();
  EXPECT_GT(Find<QProgressBar>(Sheet(*window, kUpdateManagerPage), "ProgressBar_Updata")->maximum(), 0);
  EXPECT_LT(Find<QProgressBar>(Sheet(*window, kUpdateManagerPage), "ProgressBar_Updata")->value(),
            Find<QProgressBar>(Sheet(*window, kUpdateManagerPage), "ProgressBar_Updata")->maximum());
}

// A run that fails after a good one: the list and the bar tell the failed run alone, and the box says
// why beneath its fixed text.
TEST_F(ConsoleUpdateTest, AFailedRunAfterAGoodOneShowsItsOwnRowsAndBar) {
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kUpdateManagerPage);
  auto* bar = Find<QProgressBar>(Sheet(*window, kUpdateManagerPage), "ProgressBar_Updata");
  QStringList seen;
  const test::ModalHandler boxes([&seen](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    seen << box->windowTitle() + "|" + box->informativeText();
    box->accept();
  });
  PublishPackage({"1.0.6", "1.0.3", "4.0", "1.1", "1.2"}, "data/data.7z", "data/lib70.dat");
  Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check")->click();
  ASSERT_EQ(seen, QStringList{"Information|"});
  ASSERT_EQ(bar->value(), bar->maximum());

  PublishPackage({"1.0.6", "1.0.4", "4.0", "1.1", "1.2"}, "data/updata.7z", "lib64.dat");
  update_.Withdraw("data/updata.7z");  // the manifest names it, the server has it no more
  Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check")->click();

  ASSERT_EQ(seen.size(), 2);
  EXPECT_TRUE(seen[1].startsWith("Connection error.|")) << seen[1].toStdString();
  EXPECT_TRUE(seen[1].contains("updata.7z")) << seen[1].toStdString();
  EXPECT_EQ(Rows(*window), QStringList({"Heurist Updates|New"}));
  EXPECT_LT(bar->value(), bar->maximum()) << "the bar is not the last run's full one";
}

// A notice the run raises while it goes on (the manifest arrived without its length) is shown once the
// run is back, before the run's own ending message, and the run still does its work.
TEST_F(ConsoleUpdateTest, ANoticeRaisedDuringTheRunIsShownAfterItInOrder) {
  update_.StartServer({"no-length@/ver/*"});
  PublishPackage({"1.0.6", "1.0.3", "4.0", "1.1", "1.2"}, "data/data.7z", "data/lib70.dat");
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kUpdateManagerPage);
  Answers boxes(QMessageBox::Ok);
  Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check")->click();
  EXPECT_EQ(boxes.Seen(), QStringList({"Information|An unexpected error occurred! Please try again",
                                       "Information|Update Successful!"}));
  EXPECT_EQ(Rows(*window), QStringList{"Database Updates|New"});
  EXPECT_FALSE(window->Updating());
}

TEST_F(ConsoleUpdateTest, AStartDuringARunIsRefusedAndQuittingEndsTheRun) {
  // The server stops in the middle of the package; the run waits for it in the nested loop.
  update_.StartServer({"stall=10@/data/*"});
  PublishPackage({"1.0.6", "1.0.3", "4.0", "1.1", "1.2"}, "data/data.7z", "data/lib70.dat");
  const auto window = Open();
  Answers boxes(QMessageBox::Ok);
  bool startedAgain = false;
  QTimer during;
  QObject::connect(&during, &QTimer::timeout, [&] {
    if (update_.Server().RequestedPaths().size() < 2 || startedAgain) {
      return;
    }
    startedAgain = true;
    // Every other start, while the first run waits.
    QTest::mouseClick(Find<QLabel>(Sheet(*window, kScanSystemPage), "Label_Up_Check"), Qt::LeftButton);
    emit window->Tray().UpdateManagerRequested();
    Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check")->click();
    test::Pump(300);  // time for a second run to show itself by asking for the manifest
    window->EndProgram();
  });
  during.start(50);

  Find<QPushButton>(Sheet(*window, kUpdateManagerPage), "Button_Up_Check")->click();
  during.stop();

  EXPECT_TRUE(startedAgain);
  EXPECT_EQ(update_.Server().RequestedPaths(), (std::vector<std::string>{"/ver/up.txt", "/data/data.7z"}));
  EXPECT_EQ(Rows(*window), QStringList{"Database Updates|New"});
  EXPECT_TRUE(boxes.Seen().isEmpty());  // a run ended by quitting tells nothing
  EXPECT_FALSE(window->Updating());
  EXPECT_EQ(StateFiles(program_).ReadUpValue(up::kDatabaseVersion), "1.0.5");
}

}  // namespace
}  // namespace pexa::console
