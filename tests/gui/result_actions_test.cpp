// The result lists' actions: the hand-off to the submitter ("Submit Sample", "Report False Positive"),
// the context menus' captions and web searches, and "Open File Location" — through the file manager
// interface on a real private D-Bus, or by opening the folder.

#include "scanner/window/result_actions.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include "scanner/window/result_list_model.h"
#include "tests/gui/scan_results_fixture.h"

namespace pexa::scanner {

// The file manager's side of org.freedesktop.FileManager1, as a desktop offers it; keeps each request.
class FileManagerStandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  // One entry for each ShowItems call, holding that call's URIs, so a test can tell two calls from
  // one call with two files.
  QList<QStringList> shown;

 public slots:  // NOLINT(readability-redundant-access-specifiers): moc exports only the slots section
  // Q_SCRIPTABLE matters: the object is registered with ExportScriptableSlots, which leaves
  // unmarked slots off the bus. The slot's name and parameter types form the D-Bus signature
  // callers must match.
  Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId) {
    Q_UNUSED(startupId);
    shown.append(uris);
  }
};

namespace {

namespace fs = std::filesystem;
using test::WaitUntil;

// Adds helpers to the scan fixture that read and trigger menu items by position, so the tests
// below depend on the order of the items as well as on their captions.
class ResultActionsTest : public ScanResultsFixture {
 protected:
  // The menu's items as the user sees them: captions, "-" for a separator.
  static QStringList Items(const QMenu* menu) {
    QStringList items;
    for (const QAction* action : menu->actions()) {
      items.append(action->isSeparator() ? QString("-") : action->text());
    }
    return items;
  }
  // Opens a list's menu the way a right click does, and closes it again.
  static QStringList ShownItems(QMenu* menu, QTableView* view) {
    // The view's signal is emitted directly, so no mouse event is needed. The check is an EXPECT
    // because a fatal ASSERT cannot be used in a function that returns a value.
    emit view->customContextMenuRequested(QPoint(10, 10));
    EXPECT_TRUE(WaitUntil([&] { return menu->isVisible(); }, 5000));
    QStringList items = Items(menu);
    menu->hide();
    return items;
  }
  // Positions count from 1 and include separators. In PopupMenu1, 1 to 4 are the searches, 6 the
  // false-positive report and 8 the file location; PopupMenu2 has no report, so its file location
  // is 6. A new item or separator shifts these numbers in the tests that use them.
  static QAction* Item(const QMenu* menu, int position) { return menu->actions().at(position - 1); }

  // Each line ends in CR LF, the last one too, and an empty list gives empty text.
  static std::string Lines(const QStringList& lines) {
    std::string text;
    for (const QString& line : lines) {
      text += line.toStdString() + "\r\n";
    }
    return text;
  }
};

TEST(SearchFileName, IsTheTextAfterTheLastBackslashOrColon) {
  struct Case {
    const char* path;
    const char* name;
  };
  // Whichever separator comes last decides: in "C:\dir:stream\x.exe:ads" the final colon follows
  // the final backslash, so "ads" remains. A path that ends in a separator gives an empty name,
  // and one without separators comes back whole.
  for (const Case& c : {Case{"C:\\Windows\\system32\\evil.dll", "evil.dll"}, Case{"C:evil.dll", "evil.dll"},
                        Case{"C:\\dir:stream\\x.exe:ads", "ads"}, Case{"evil.dll", "evil.dll"},
                        Case{"C:\\Windows\\", ""}, Case{"", ""}}) {
    EXPECT_EQ(SearchFileName(c.path), c.name) << c.path;
  }
}

// One window goes through three submissions in turn: Full mode with rows, Quick mode with rows,
// and Quick mode with none. The order matters, since each step checks files against what the step
// before left behind.
TEST_F(ResultActionsTest, SubmitSampleWritesTheListsAndStartsTheSubmitterOnlyForRows) {
  BuildDatabase();
  PutSubmitter();
  // Marker text that no run would write: finding it later proves the file was not touched, which a
  // check for existence could not.
  test::WriteFile(program_ / "data/lib76.dat", "left by an earlier run\r\n");
  const auto window = OpenScanned();
  ResultListModel& suspicious = window->SuspiciousRows();
  ASSERT_EQ(suspicious.rowCount(), 1);
  // The second row and the cleared check box on the first make the expected SF.txt tell "every
  // row" apart from "checked rows only".
  suspicious.AppendRows({{true, {"C:\\Windows\\second.exe"}}});
  suspicious.setData(suspicious.index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
  std::string digests;
  // Builds the expected lib76.dat from the window's own state, in the order the state gives the
  // digests, one CR LF line each.
  for (const std::string& digest : window->State().ExaminedDigests()) {
    digests += digest + "\r\n";
  }
  // With no digests, the Quick mode comparisons below would expect an empty file and prove little.
  ASSERT_FALSE(digests.empty());

  // Full is the selected mode: lib76.dat stays; every row goes to SF.txt, its check box set or not.
  test::Find<QRadioButton>(*window, "RadioButton3")->click();
  test::Find<QPushButton>(*window, "suiButton2")->click();
  EXPECT_EQ(test::ReadFile(program_ / "SF.txt"), "C:\\Windows\\odd.dll\r\nC:\\Windows\\second.exe\r\n");
  EXPECT_EQ(test::ReadFile(program_ / "data/lib76.dat"), "left by an earlier run\r\n");
  ASSERT_TRUE(WaitForSubmitterCalls(1));

  // Quick: lib76.dat holds the examined digests.
  test::Find<QRadioButton>(*window, "RadioButton1")->click();
  test::Find<QPushButton>(*window, "suiButton2")->click();
  EXPECT_EQ(test::ReadFile(program_ / "data/lib76.dat"), digests);
  ASSERT_TRUE(WaitForSubmitterCalls(2));

  // No rows: an empty SF.txt, lib76.dat still rewritten in Quick mode, and no submitter.
  test::Find<QPushButton>(*window, "suiButton3")->click();
  // Removing the file first means that the digests found afterwards can only come from this click,
  // not from the Quick run before it.
  fs::remove(program_ / "data/lib76.dat");
  test::Find<QPushButton>(*window, "suiButton2")->click();
  EXPECT_EQ(test::ReadFile(program_ / "SF.txt"), "");
  EXPECT_EQ(test::ReadFile(program_ / "data/lib76.dat"), digests);
  // A later start shows whether the one before was made: its line would come first.
  SelectRow(test::Find<QTableView>(*window, "ListView1"), 0);
  Item(test::Find<QMenu>(*window, "PopupMenu1"), 6)->trigger();
  ASSERT_TRUE(WaitForSubmitterCalls(3));
  // The two submissions with rows left "ok" each and the report left "p". Had the click without
  // rows started the submitter too, a third "ok" would stand before the "p".
  EXPECT_EQ(SubmitterCalls(), "ok\nok\np\n");
}

TEST_F(ResultActionsTest, AnUnwritableListIsReportedAndNothingIsStarted) {
  BuildDatabase();
  PutSubmitter();
  const auto window = OpenScanned();
  // Opening a directory for writing fails whatever the user's rights are, so the error also occurs
  // when the tests run as root, where a read-only file might still be written.
  fs::create_directory(program_ / "SF.txt");  // a folder where the list must go
  // Must exist before the click, so that the message the click raises is recorded.
  const test::MessageBoxes boxes;
  test::Find<QPushButton>(*window, "suiButton2")->click();
  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_TRUE(boxes.Texts().constFirst().startsWith("Cannot open file \"" +
                                                    QString::fromStdString((program_ / "SF.txt").string())))
      << boxes.Texts().constFirst().toStdString();
  // The false-positive report right after is the only start there is.
  SelectRow(test::Find<QTableView>(*window, "ListView1"), 0);
  Item(test::Find<QMenu>(*window, "PopupMenu1"), 6)->trigger();
  ASSERT_TRUE(WaitForSubmitterCalls(1));
  // A start made by the failed submission would have put "ok" ahead of this line.
  EXPECT_EQ(SubmitterCalls(), "p\n");
}

// A folder named "a<LF>Z:" holding "etc/shadow", a copy of a suspicious file: its Windows path has a
// line break that the submitter would read as the end of one path and the start of "Z:\etc\shadow",
// the real /etc/shadow on Wine's Z: drive. The list shows the name escaped; Submit Sample leaves it out
// of SF.txt, says so, and hands over the rest.
TEST_F(ResultActionsTest, AFolderWithALineBreakIsShownEscapedAndNeverHandedOver) {
  // The content is what marks the file as suspicious, so the copy is listed beside odd.dll and the
  // scan ends with two rows.
  const fs::path copy = Put("Windows/a\nZ:/etc/shadow", "MZ a made-up suspicious file");
  BuildDatabase();
  PutSubmitter();
  const auto window = OpenScanned();
  const ResultListModel& suspicious = window->SuspiciousRows();
  ASSERT_EQ(suspicious.rowCount(), 2);
  // The order in which the scan finds the two files is not assumed; the row is picked by its line
  // break, and 1 - row is then the other one.
  const int row = suspicious.Text(0, 0).contains('\n') ? 0 : 1;
  const QString path = suspicious.Text(row, 0);
  ASSERT_EQ(path.toStdString(), "C:\\Windows\\a\nZ:\\etc\\shadow") << "the row keeps the real name";
  // In an escaped name the backslashes are doubled as well, so a line break shown as \n cannot be
  // confused with a backslash followed by a folder name starting with n. The plain name below
  // keeps single backslashes.
  EXPECT_EQ(suspicious.data(suspicious.index(row, 0), Qt::DisplayRole).toString().toStdString(),
            "C:\\\\Windows\\\\a\\nZ:\\\\etc\\\\shadow");
  EXPECT_EQ(suspicious.data(suspicious.index(1 - row, 0), Qt::DisplayRole).toString().toStdString(),
            "C:\\Windows\\odd.dll")
      << "a plain name is shown as it is";

  const test::MessageBoxes boxes;
  test::Find<QPushButton>(*window, "suiButton2")->click();
  // The refused row does not stop the submission: the other path is written and the submitter
  // still starts once.
  EXPECT_EQ(test::ReadFile(program_ / "SF.txt"), "C:\\Windows\\odd.dll\r\n");
  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_EQ(
      boxes.Texts().constFirst().toStdString(),
      "\"C:\\\\Windows\\\\a\\nZ:\\\\etc\\\\shadow\" is left out of SF.txt: its name holds a line break.");
  ASSERT_TRUE(WaitForSubmitterCalls(1));
  EXPECT_EQ(SubmitterCalls(), "ok\n");
  // Being left out concerns the list alone; the file itself stays on the drive.
  EXPECT_TRUE(fs::exists(copy));
}

// "Report False Positive" on a threat in such a folder writes no False.txt, says why and starts nothing.
TEST_F(ResultActionsTest, AFalsePositiveWithALineBreakIsRefusedWithTheReason) {
  // A lone carriage return must count as a line break too, not just the line feed of the test
  // before.
  Put("Windows/a\rZ:/etc/passwd", "MZ the first made-up threat");
  BuildDatabase();
  PutSubmitter();
  const auto window = OpenScanned();
  const ResultListModel& threats = window->ThreatRows();
  // Stays -1 if no threat path holds the carriage return, and the assertion after the loop then
  // stops the test before the value is used as a row. Column 1 is the path in the threat list; in
  // the suspicious list it is column 0.
  int row = -1;
  for (int i = 0; i < threats.rowCount(); ++i) {
    if (threats.Text(i, 1).contains('\r')) {
      row = i;
    }
  }
  ASSERT_GE(row, 0);
  EXPECT_EQ(threats.data(threats.index(row, 1), Qt::DisplayRole).toString().toStdString(),
            "C:\\\\Windows\\\\a\\rZ:\\\\etc\\\\passwd");
  const test::MessageBoxes boxes;
  // A report covers the selected row only, so nothing is left to hand over once its path is
  // refused. That is why no file is written here, unlike the partial SF.txt of a submission.
  SelectRow(test::Find<QTableView>(*window, "ListView1"), row);
  Item(test::Find<QMenu>(*window, "PopupMenu1"), 6)->trigger();
  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_EQ(
      boxes.Texts().constFirst().toStdString(),
      "\"C:\\\\Windows\\\\a\\rZ:\\\\etc\\\\passwd\" is left out of False.txt: its name holds a line break.");
  EXPECT_FALSE(fs::exists(program_ / "False.txt"));
  // A later start shows whether that one was made: its line would come first.
  const int plain = row == 0 ? 1 : 0;
  SelectRow(test::Find<QTableView>(*window, "ListView1"), plain);
  Item(test::Find<QMenu>(*window, "PopupMenu1"), 6)->trigger();
  ASSERT_TRUE(WaitForSubmitterCalls(1));
  // A start for the refused row would show as a second "p".
  EXPECT_EQ(SubmitterCalls(), "p\n");
}

TEST_F(ResultActionsTest, ReportFalsePositiveHandsOverTheSelectedThreatsPath) {
  BuildDatabase();
  PutSubmitter();
  const auto window = OpenScanned();
  // The fixture's scan must give three threats for row 2 to exist. Choosing the last row rather
  // than the first catches a report that ignores the selection.
  ASSERT_EQ(window->ThreatRows().rowCount(), 3);
  SelectRow(test::Find<QTableView>(*window, "ListView1"), 2);
  Item(test::Find<QMenu>(*window, "PopupMenu1"), 6)->trigger();
  // Read straight after the trigger, without waiting: the list must be complete before the
  // submitter is started, as the submitter reads it.
  EXPECT_EQ(test::ReadFile(program_ / "False.txt"), Lines({window->ThreatRows().Text(2, 1)}));
  ASSERT_TRUE(WaitForSubmitterCalls(1));
  EXPECT_EQ(SubmitterCalls(), "p\n");
  // Ties position 6 to its caption; the other tests trigger this item by number alone.
  EXPECT_EQ(Item(test::Find<QMenu>(*window, "PopupMenu1"), 6)->text(), "Report False Positive");
}

// PutSubmitter() is left out on purpose. Both lists are still written, since writing them comes
// before the start that fails.
TEST_F(ResultActionsTest, AMissingSubmitterIsNotReported) {
  BuildDatabase();
  const auto window = OpenScanned();
  const test::MessageBoxes boxes;
  test::Find<QPushButton>(*window, "suiButton2")->click();
  SelectRow(test::Find<QTableView>(*window, "ListView1"), 0);
  Item(test::Find<QMenu>(*window, "PopupMenu1"), 6)->trigger();
  // Gives a message box that comes late time to appear before its absence is checked.
  test::Pump(200);
  EXPECT_TRUE(boxes.Texts().isEmpty());
  EXPECT_TRUE(fs::exists(program_ / "SF.txt"));
  EXPECT_TRUE(fs::exists(program_ / "False.txt"));
}

TEST_F(ResultActionsTest, TheMenusTakeTheirCaptionsFromTheSearchList) {
  const QStringList full(std::begin(kSearchLines), std::end(kSearchLines));
  struct Case {
    std::string title;
    std::optional<QStringList> searchList;  // nothing: no lib70.dat at all
    QStringList threatItems;
    QStringList suspiciousItems;
  };
  // Both menus end the same way except for the report item, which only threats have.
  const QStringList threatTail{"-", "Report False Positive", "-", "Open File Location", "Copy Path"};
  const QStringList suspiciousTail{"-", "Open File Location", "Copy Path"};
  // A caption missing from the list falls back to the designed one, engine by engine. Three lines
  // reach engines 1 and 2, so 3 and 4 keep their designed text, which differs between the menus:
  // "Search on yahoo.com" for threats, plain "yahoo.com" for suspicious files.
  const std::vector<Case> cases{
      {"a full list", full,
       QStringList{"Search with Google", "Search with Bing", "Search with DuckDuckGo", "Search with Yahoo"} +
           threatTail,
       QStringList{"Search with Google", "Search with Bing", "Search with DuckDuckGo", "Search with Yahoo"} +
           suspiciousTail},
      {"a list of three lines: two captions", full.mid(0, 3),
       QStringList{"Search with Google", "Search with Bing", "Search on duckduckgo.com",
                   "Search on yahoo.com"} +
           threatTail,
       QStringList{"Search with Google", "Search with Bing", "duckduckgo.com", "yahoo.com"} + suspiciousTail},
      {"no list file: the captions as designed", std::nullopt,
       QStringList{"Search on Google", "Search on bing.com", "Search on duckduckgo.com",
                   "Search on yahoo.com"} +
           threatTail,
       QStringList{"Google", "bing.com", "duckduckgo.com", "yahoo.com"} + suspiciousTail},
  };
  BuildDatabase();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.searchList) {
      // A fatal failure inside a helper only returns from that helper; the wrapper makes it end
      // this test as well.
      ASSERT_NO_FATAL_FAILURE(WriteSearchListFile(*c.searchList));
    } else {
      // Clears away the list file the cases before this one wrote, which would otherwise supply
      // the captions.
      fs::remove(program_ / "data/lib70.dat");
    }
    // Each case opens a new window after its list file is in place, so no captions carry over from
    // the previous case.
    const auto window = Open();
    EXPECT_EQ(
        ShownItems(test::Find<QMenu>(*window, "PopupMenu1"), test::Find<QTableView>(*window, "ListView1")),
        c.threatItems);
    EXPECT_EQ(ShownItems(test::Find<QMenu>(*window, "PopupMenu2"),
                         test::Find<QTableView>(*window, "ListView_sfile_1")),
              c.suspiciousItems);
    // Items stay enabled even in the case without a list; choosing a search that has no address
    // simply does nothing, as a later test checks.
    for (QAction* action : test::Find<QMenu>(*window, "PopupMenu1")->actions() +
                               test::Find<QMenu>(*window, "PopupMenu2")->actions()) {
      EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
  }
}

TEST_F(ResultActionsTest, SearchesAppendTheEncodedFileNameToTheEnginesAddress) {
  BuildDatabase();
  const auto window = Open();
  // The space and the "#" are there for the encoding: an unescaped "#" would start the URL's
  // fragment and cut the search down to "evil dll".
  const QString path = "C:\\Windows\\system32\\evil dll#1.dll";
  // Rows are added by hand, so no scan and no such file are needed. The path goes in column 1 for
  // threats and column 0 for suspicious files.
  window->ThreatRows().AppendRows({{true, {"Trojan.X", path, "Risks..."}}});
  window->SuspiciousRows().AppendRows({{true, {path}}});
  SelectRow(test::Find<QTableView>(*window, "ListView1"), 0);
  SelectRow(test::Find<QTableView>(*window, "ListView_sfile_1"), 0);
  const QStringList expected{"https://www.google.com/search?q=evil%20dll%231.dll",
                             "https://www.bing.com/search?q=evil%20dll%231.dll",
                             "https://duckduckgo.com/?q=evil%20dll%231.dll",
                             "https://search.yahoo.com/search?p=evil%20dll%231.dll"};
  for (QMenu* menu : {test::Find<QMenu>(*window, "PopupMenu1"), test::Find<QMenu>(*window, "PopupMenu2")}) {
    SCOPED_TRACE(menu->objectName().toStdString());
    for (int engine = 1; engine <= kSearchEngines; ++engine) {
      // A new recorder for each search, so the count of one below applies to this engine alone.
      const UrlRecorder browser({"https", "http"});
      Item(menu, engine)->trigger();
      ASSERT_EQ(browser.Opened().size(), 1) << engine;
      EXPECT_EQ(QString::fromLatin1(browser.Opened().constFirst().toEncoded()), expected.at(engine - 1));
      // section('=', 1) drops the parameter name, which is "p" for one engine and "q" for the
      // others. The decoded text must be the file name again, which also rules out double
      // encoding.
      EXPECT_EQ(browser.Opened().constFirst().query(QUrl::FullyDecoded).section('=', 1), "evil dll#1.dll");
    }
  }
}

TEST_F(ResultActionsTest, WithoutASelectedRowOrASearchLineNothingHappens) {
  BuildDatabase();
  ASSERT_NO_FATAL_FAILURE(
      WriteSearchListFile(QStringList(std::begin(kSearchLines), std::end(kSearchLines)).mid(0, 3)));
  PutSubmitter();
  const auto window = OpenScanned();
  // Both lists must hold rows, or the lack of any effect would be due to empty lists and not to
  // the missing selection.
  ASSERT_GT(window->ThreatRows().rowCount(), 0);
  ASSERT_GT(window->SuspiciousRows().rowCount(), 0);
  const UrlRecorder opener({"https", "http", "file"});
  test::Find<QTableView>(*window, "ListView1")->clearSelection();
  test::Find<QTableView>(*window, "ListView_sfile_1")->clearSelection();
  for (QMenu* menu : {test::Find<QMenu>(*window, "PopupMenu1"), test::Find<QMenu>(*window, "PopupMenu2")}) {
    // Triggers every item, whatever it does, so an action added to either menu later is also
    // covered by the rule that no selection means no effect.
    for (QAction* action : menu->actions()) {
      action->trigger();
    }
  }
  // A selected row, but the list has no address for engines 2 to 4.
  SelectRow(test::Find<QTableView>(*window, "ListView1"), 0);
  SelectRow(test::Find<QTableView>(*window, "ListView_sfile_1"), 0);
  for (QMenu* menu : {test::Find<QMenu>(*window, "PopupMenu1"), test::Find<QMenu>(*window, "PopupMenu2")}) {
    // Engine 1 is skipped because the shortened list still serves it. Engine 2 has a caption but
    // no address, so a caption alone must not open anything.
    for (int engine = 2; engine <= kSearchEngines; ++engine) {
      Item(menu, engine)->trigger();
    }
  }
  // Time for an address or folder opened with a delay to reach the recorder before the checks for
  // nothing.
  test::Pump(300);
  EXPECT_TRUE(opener.Opened().isEmpty());
  EXPECT_FALSE(fs::exists(program_ / "False.txt"));
  // The one start there is: the report made now, with a row.
  Item(test::Find<QMenu>(*window, "PopupMenu1"), 6)->trigger();
  ASSERT_TRUE(WaitForSubmitterCalls(1));
  // A single "p" shows that none of the triggers above started the submitter.
  EXPECT_EQ(SubmitterCalls(), "p\n");
}

TEST_F(ResultActionsTest, OpenFileLocationOpensTheFolderWhenNoFileManagerAnswers) {
  BuildDatabase();
  const auto window = OpenScanned();
  // Appended last, so its index is rowCount() - 1, and row 0 is still a threat that the scan
  // found.
  window->ThreatRows().AppendRows({{true, {"Trojan.NoPath", "", "Risks..."}}});
  const UrlRecorder opener({"file", "https", "http"});
  SelectRow(test::Find<QTableView>(*window, "ListView1"), window->ThreatRows().rowCount() - 1);
  Item(test::Find<QMenu>(*window, "PopupMenu1"), 8)->trigger();  // an empty path: nothing
  SelectRow(test::Find<QTableView>(*window, "ListView1"), 0);
  Item(test::Find<QMenu>(*window, "PopupMenu1"), 8)->trigger();
  SelectRow(test::Find<QTableView>(*window, "ListView_sfile_1"), 0);
  Item(test::Find<QMenu>(*window, "PopupMenu2"), 6)->trigger();
  // Waiting for two and then a little longer lets an unwanted third opening, such as one for the
  // empty path, show up in the comparison below.
  ASSERT_TRUE(WaitUntil([&] { return opener.Opened().size() >= 2; }, 5000));
  test::Pump(100);
  // The folder of the first threat row, as the drive holds it.
  std::string folder = window->ThreatRows().Text(0, 1).toStdString();
  // Skips the three characters of "C:\" and drops the file name. For "C:\Windows\evil.exe" the
  // last backslash is at 10, so 7 characters from position 3 give "Windows".
  folder = folder.substr(3, folder.rfind('\\') - 3);
  std::ranges::replace(folder, '\\', '/');
  const fs::path expectedThreatFolder = drive_ / folder;
  // The whole list is compared, so the order counts too: the threat's folder first, then the
  // suspicious file's.
  EXPECT_EQ(opener.Opened(),
            (QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(expectedThreatFolder.string())),
                         QUrl::fromLocalFile(QString::fromStdString((drive_ / "Windows").string()))}));
}

// A session bus of its own (a real dbus-daemon) with a file manager on it, or with none.
class FileManagerBusTest : public testing::Test {
 protected:
  // Starts the daemon with its socket and configuration in the test's own folder, apart from the
  // user's session bus. With --nofork the daemon stays this process's child, so TearDown can end
  // it, and --print-address makes its first output line the address to connect to.
  void SetUp() override {
    const fs::path config = dir_ / "bus.conf";
    test::WriteFile(config,
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:path=" +
                        (dir_ / "bus").string() +
                        "</listen><auth>EXTERNAL</auth>"
                        "<policy context=\"default\"><allow send_destination=\"*\"/><allow "
                        "eavesdrop=\"true\"/><allow own=\"*\"/>"
                        "<allow user=\"*\"/></policy></busconfig>\n");
    daemon_.start("dbus-daemon", {"--nofork", "--nopidfile", "--print-address",
                                  "--config-file=" + QString::fromStdString(config.string())});
    if (!daemon_.waitForStarted(5000)) {
      // Skipping here keeps the test body from running, but TearDown still runs, with a daemon
      // that never started.
      GTEST_SKIP() << "dbus-daemon cannot be started (install the dbus-daemon package)";
    }
    // A whole line must have arrived, as readLine() could otherwise return part of the address.
    ASSERT_TRUE(WaitUntil([&] { return daemon_.canReadLine(); }, 10000));
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  void TearDown() override {
    // Repeats what the test does after each case, because a failed assertion leaves a case early
    // and skips its own disconnect. Connection names are shared by the whole process and would
    // otherwise stay taken.
    QDBusConnection::disconnectFromBus("client");
    QDBusConnection::disconnectFromBus("file-manager");
    daemon_.terminate();
    daemon_.waitForFinished(5000);
  }

  test::TempDir dir_;
  QProcess daemon_;
  QString address_;
};

TEST_F(FileManagerBusTest, TheFileManagerShowsTheFileOrTheFolderIsOpened) {
  // The space in the folder and the "#" in the file name check that the request carries an encoded
  // URI and not a bare path.
  const fs::path file = dir_ / "drive c" / "evil dll#1.dll";
  test::WriteFile(file, "MZ");
  const QUrl fileUri = QUrl::fromLocalFile(QString::fromStdString(file.string()));
  const QUrl folderUri = QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string()));
  struct Case {
    std::string title;
    bool bus;
    bool fileManager;
  };
  // An ASSERT inside this lambda returns from the lambda only, so the remaining cases still run
  // after one has failed.
  const auto run = [&](const Case& c) {
    {
      // A connection by a name never connected is one with no bus behind it.
      const QDBusConnection client =
          c.bus ? QDBusConnection::connectToBus(address_, "client") : QDBusConnection("no-bus");
      ASSERT_EQ(client.isConnected(), c.bus) << client.lastError().message().toStdString();
      FileManagerStandIn fileManager;
      if (c.fileManager) {
        // The variable ends with this block, but the connection stays open under its name until it
        // is disconnected, so the service is still there when the request comes.
        QDBusConnection service = QDBusConnection::connectToBus(address_, "file-manager");
        // The object is registered before the service name is claimed, so a caller that sees the
        // name also finds the object behind it.
        ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &fileManager,
                                           QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));
      }
      const UrlRecorder opener({"file"});
      QObject context;
      ShowInFileManager(client, file, &context);
      if (c.fileManager) {
        ASSERT_TRUE(WaitUntil([&] { return !fileManager.shown.isEmpty(); }, 10000));
        EXPECT_EQ(fileManager.shown, QList<QStringList>{{QString::fromLatin1(fileUri.toEncoded())}});
        EXPECT_TRUE(QString::fromLatin1(fileUri.toEncoded()).endsWith("/drive%20c/evil%20dll%231.dll"));
        // Gives the fallback time to open the folder as well, which must not happen once the file
        // manager has answered.
        test::Pump(100);
        EXPECT_TRUE(opener.Opened().isEmpty());
      } else {
        ASSERT_TRUE(WaitUntil([&] { return !opener.Opened().isEmpty(); }, 10000));
        // Falls back to the parent folder, not the file: opening the file itself would launch it
        // or its viewer.
        EXPECT_EQ(opener.Opened(), QList<QUrl>{folderUri});
      }
    }
    // Placed after the inner block, whose end releases the client's reference: a connection closes
    // only when no reference is left. Without this the next case would get the old connection back
    // by name and still find the file manager on the bus.
    QDBusConnection::disconnectFromBus("client");
    QDBusConnection::disconnectFromBus("file-manager");
  };
  // The case with a file manager comes first, so the second one also shows that the service has
  // left the bus.
  for (const Case& c : {Case{"a file manager on the bus", true, true},
                        Case{"no file manager on the bus", true, false}, Case{"no bus", false, false}}) {
    SCOPED_TRACE(c.title);
    run(c);
  }
}

}  // namespace
}  // namespace pexa::scanner

#include "result_actions_test.moc"
