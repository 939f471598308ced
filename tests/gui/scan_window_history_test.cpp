// The scan window's log page (reached by code only): his.log listed, reloaded on every page change,
// copied to the clipboard and emptied.

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

#include "scanner/window/result_list_model.h"
#include "tests/gui/scan_results_fixture.h"

namespace pexa::scanner {
namespace {

namespace fs = std::filesystem;

// Reads the log page through its widgets' object names, though no user can reach that page.
// QAbstractButton::click() asks only that a button is enabled, not that it is visible, so the
// tests can press the buttons there. Each test writes his.log itself, after the window is open.
class ScanWindowHistoryTest : public ScanResultsFixture {
 protected:
  // The log view's rows, the three columns of each joined by "|".
  static QStringList LogRows(const ScanWindow& window) {
    // A field the log lacks comes out as empty text: a line of two fields reads "hand|edited|" and
    // a blank one "||".
    QStringList rows;
    // The view must hold a ResultListModel directly; with a proxy model in between, the cast would
    // give null.
    const ResultListModel& model =
        *qobject_cast<const ResultListModel*>(test::Find<QTableView>(window, "ListView2")->model());
    for (int row = 0; row < model.rowCount(); ++row) {
      rows.append(model.Text(row, 0) + '|' + model.Text(row, 1) + '|' + model.Text(row, 2));
    }
    return rows;
  }
  [[nodiscard]] QString MissingLogText() const {
    return "Cannot open file \"" + QString::fromStdString(HistoryFile().string()) + "\"";
  }
};

TEST_F(ScanWindowHistoryTest, TheLogIsListedFieldByFieldUpToTheFirstShortLine) {
  BuildDatabase();
  struct Case {
    std::string title;
    std::string log;
    QStringList rows;
    QStringList errors;  // the texts' beginnings
  };
  // The first log ends its lines in CR LF, LF and CR in turn and still gives three rows. In the
  // second, the comma makes four fields, of which the first three are shown, so "b.exe" stands
  // where the date belongs and no error is raised.
  const std::vector<Case> cases{
      {"records in file order, any line end",
       "Trojan.A,C:\\Windows\\a.exe,12/13/26\r\nAdware.B,C:\\b.dll,12/14/26\nSpy.C,C:\\c.sys,12/15/26\r",
       {"Trojan.A|C:\\Windows\\a.exe|12/13/26", "Adware.B|C:\\b.dll|12/14/26", "Spy.C|C:\\c.sys|12/15/26"},
       {}},
      {"a comma in the path splits it there and hides the date",
       "Trojan.A,C:\\Program Files\\a,b.exe,12/13/26\r\n",
       {"Trojan.A|C:\\Program Files\\a|b.exe"},
       {}},
      {"a line of two fields stops the list after its row",
       "Trojan.A,C:\\a.exe,12/13/26\r\nhand,edited\r\nAdware.B,C:\\b.dll,12/14/26\r\n",
       {"Trojan.A|C:\\a.exe|12/13/26", "hand|edited|"},
       {"Line 2 of his.log has 2 of its 3 fields"}},
      {"a blank line stops the list with an empty row",
       "Trojan.A,C:\\a.exe,12/13/26\r\n\r\nAdware.B,C:\\b.dll,12/14/26\r\n",
       {"Trojan.A|C:\\a.exe|12/13/26", "||"},
       {"Line 2 of his.log has 0 of its 3 fields"}},
      {"an empty log lists nothing", "", {}, {}},
  };
  // One window serves all the cases, so each reload must also drop the rows of the case before.
  // The empty log comes last, after a case that left two rows.
  const auto window = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    test::WriteFile(HistoryFile(), c.log);
    // Made anew for each case and before the click, so that the texts counted below belong to this
    // reload alone.
    const test::MessageBoxes boxes;
    test::Find<QPushButton>(*window, "Button6")->click();
    EXPECT_EQ(LogRows(*window), c.rows);
    // ASSERT, because the loop below indexes the texts by the expected count.
    ASSERT_EQ(boxes.Texts().size(), c.errors.size());
    for (qsizetype i = 0; i < c.errors.size(); ++i) {
      EXPECT_TRUE(boxes.Texts().at(i).startsWith(c.errors.at(i))) << boxes.Texts().at(i).toStdString();
    }
  }
}

// QTabWidget signals a change only when the current page really becomes another one, so the test
// switches back and forth between two pages; setting the same page twice would reload nothing.
TEST_F(ScanWindowHistoryTest, EveryPageChangeReloadsTheLogAndAMissingLogIsReportedEachTime) {
  BuildDatabase();
  const auto window = Open();
  test::WriteFile(HistoryFile(), "Trojan.A,C:\\a.exe,12/13/26\r\n");
  test::Find<QTabWidget>(*window, "PageControl1")
      ->setCurrentWidget(test::Find<QWidget>(*window, "suiTabSheet1"));
  EXPECT_EQ(LogRows(*window), QStringList{"Trojan.A|C:\\a.exe|12/13/26"});
  // The log grows from one line to two, so a count of two can only come from a second reload.
  test::WriteFile(HistoryFile(), "Trojan.A,C:\\a.exe,12/13/26\r\nAdware.B,C:\\b.dll,12/14/26\r\n");
  test::Find<QTabWidget>(*window, "PageControl1")
      ->setCurrentWidget(test::Find<QWidget>(*window, "TabSheet1"));
  EXPECT_EQ(LogRows(*window).size(), 2);

  fs::remove(HistoryFile());
  const test::MessageBoxes boxes;
  test::Find<QTabWidget>(*window, "PageControl1")
      ->setCurrentWidget(test::Find<QWidget>(*window, "suiTabSheet1"));
  EXPECT_EQ(test::Find<QTabWidget>(*window, "PageControl1")->currentWidget(),
            test::Find<QWidget>(*window, "suiTabSheet1"))
      << "the page changes all the same";
  test::Find<QTabWidget>(*window, "PageControl1")
      ->setCurrentWidget(test::Find<QWidget>(*window, "TabSheet1"));
  EXPECT_EQ(test::Find<QTabWidget>(*window, "PageControl1")->currentWidget(),
            test::Find<QWidget>(*window, "TabSheet1"));
  // Two page changes without a log give two messages, one for each change.
  ASSERT_EQ(boxes.Texts().size(), 2);
  for (const QString& text : boxes.Texts()) {
    EXPECT_TRUE(text.startsWith(MissingLogText())) << text.toStdString();
  }
  EXPECT_EQ(LogRows(*window).size(), 2) << "the list stays as it was";
}

TEST_F(ScanWindowHistoryTest, ClearAllEmptiesTheLogAndTheList) {
  BuildDatabase();
  const auto window = Open();
  test::WriteFile(HistoryFile(), "Trojan.A,C:\\a.exe,12/13/26\r\nAdware.B,C:\\b.dll,12/14/26\r\n");
  test::Find<QPushButton>(*window, "Button6")->click();
  // Makes sure there are rows to lose; otherwise the empty list at the end would prove nothing.
  ASSERT_EQ(LogRows(*window).size(), 2);
  test::Find<QPushButton>(*window, "Button5")->click();
  // The log must be emptied, not deleted, as a missing file is reported at the next page change.
  ASSERT_TRUE(fs::exists(HistoryFile()));
  EXPECT_EQ(fs::file_size(HistoryFile()), 0U);
  EXPECT_TRUE(LogRows(*window).isEmpty());
}

TEST_F(ScanWindowHistoryTest, CopyToClipboardPutsTheWholeLogThere) {
  BuildDatabase();
  const auto window = Open();
  test::WriteFile(HistoryFile(),
                  "Trojan.A,C:\\a b\\x.exe,12/13/26\r\nbroken line\r\nAdware.B,C:\\b.dll,12/14/26\r\n");
  // The clipboard is shared by the whole process; a known other text keeps leftovers from passing
  // for the copy.
  QGuiApplication::clipboard()->setText("something else");
  test::Find<QPushButton>(*window, "Button2")->click();
  // Unlike the list, the copy does not stop at the short line: "broken line" and the record after
  // it are both there. Each CR LF has become a plain LF.
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "Trojan.A,C:\\a b\\x.exe,12/13/26\nbroken line\nAdware.B,C:\\b.dll,12/14/26\n");

  fs::remove(HistoryFile());
  const test::MessageBoxes boxes;
  test::Find<QPushButton>(*window, "Button2")->click();
  ASSERT_EQ(boxes.Texts().size(), 1);
  EXPECT_TRUE(boxes.Texts().constFirst().startsWith(MissingLogText()));
}

}  // namespace
}  // namespace pexa::scanner
