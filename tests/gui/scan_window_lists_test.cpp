// The scan window's result lists as a user reads them after a real scan: sorted by a click on a column's
// header (the actions then take the row the user sees selected), a path copied from the menu or by the
// copy key as the list shows it, and long paths shortened in the middle where names are shortened at
// their end.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QProxyStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <map>

#include "scanner/window/result_list_model.h"
#include "tests/gui/scan_results_fixture.h"

namespace pexa::scanner {
namespace {

using test::WaitUntil;

class ScanWindowListsTest : public ScanResultsFixture {
 protected:
  // The texts of a column in the order the list shows its rows.
  static QStringList Shown(const QTableView* view, int column) {
    QStringList texts;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
      texts.append(view->model()->index(row, column).data().toString());
    }
    return texts;
  }
  static void ClickHeader(QTableView* view, int section) {
    QHeaderView* header = view->horizontalHeader();
    const QPoint middle(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
  }
  // An item of a list's menu, by the name it carries.
  static QAction* MenuItem(const ScanWindow& window, const char* menu, const char* item) {
    return test::Find<QAction>(*test::Find<QMenu>(window, menu), item);
  }
  static void SelectShownRow(QTableView* view, int row) {
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
};

TEST_F(ScanWindowListsTest, AHeaderClickSortsTheListAsShownAndTheActionsTakeTheRowShown) {
  PutSubmitter();
  BuildDatabase();
  const auto window = OpenScanned();
  auto* view = test::Find<QTableView>(*window, "ListView1");
  const QStringList foundNames = Column(window->ThreatRows(), 0);
  const QStringList foundPaths = Column(window->ThreatRows(), 1);
  ASSERT_EQ(foundNames.size(), 3);
  ASSERT_EQ(Shown(view, 0), foundNames) << "the order found, until the user picks another";
  struct Case {
    const char* title;
    int section;  // clicked
    QStringList names;
  };
  const std::vector<Case> cases{
      {"by name, A to Z", 0, {"Adware.Beta", "Spy.Gamma", "Trojan.Alpha"}},
      {"by name, Z to A", 0, {"Trojan.Alpha", "Spy.Gamma", "Adware.Beta"}},
      {"a third click: the order found", 0, foundNames},
      {"by path, case ignored as Windows does", 1, {"Adware.Beta", "Trojan.Alpha", "Spy.Gamma"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ClickHeader(view, c.section);
    EXPECT_EQ(Shown(view, 0), c.names);
    EXPECT_EQ(Column(window->ThreatRows(), 0), foundNames) << "the rows themselves stay in the order found";
    SelectShownRow(view, 0);
    MenuItem(*window, "PopupMenu1", "CopyPath1")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), Shown(view, 1).constFirst());
  }
  // The false-positive report names the file of the row shown selected, not of the row in its place
  // before the sort.
  SelectShownRow(view, 2);
  const QString selected = Shown(view, 1).at(2);
  ASSERT_NE(selected, foundPaths.at(2)) << "the sort has moved the rows";
  MenuItem(*window, "PopupMenu1", "ReportFalsePositive1")->trigger();
  ASSERT_TRUE(WaitForSubmitterCalls(1));
  EXPECT_EQ(test::ReadFile(program_ / "False.txt"), selected.toStdString() + "\r\n");
}

TEST_F(ScanWindowListsTest, CopyPathCopiesThePathAsTheListShowsIt) {
  BuildDatabase();
  test::WriteFile(HistoryFile(), "");  // each page change reads it
  const auto window = OpenScanned();
  // A name with a line break would run on into a second line where it is pasted (a terminal's next
  // command): it is copied escaped, as the list shows it.
  const QString broken = QString("C:\\Windows\\evil") + QChar('\n') + "rm -rf ~.exe";
  window->ThreatRows().AppendRows({{true, {"Trojan.Broken", broken, "Risks..."}}});
  window->SuspiciousRows().AppendRows({{true, {broken}}});
  struct Case {
    const char* title;
    const char* list;
    const char* menu;
    const char* item;  // the menu's item; nothing: the copy key on the list
    int pathColumn;
  };
  const Case cases[] = {
      {"a threat's path from the menu", "ListView1", "PopupMenu1", "CopyPath1", 1},
      {"a threat's path by Ctrl+C", "ListView1", "PopupMenu1", nullptr, 1},
      {"a suspicious file's path from the menu", "ListView_sfile_1", "PopupMenu2", "CopyPath2", 0},
      {"a suspicious file's path by Ctrl+C", "ListView_sfile_1", "PopupMenu2", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    auto* view = test::Find<QTableView>(*window, c.list);
    test::Find<QTabWidget>(*window, "PageControl1")->setCurrentWidget(view->parentWidget());
    const int rows = view->model()->rowCount();
    ASSERT_GE(rows, 2);
    for (const int row : {0, rows - 1}) {
      QApplication::clipboard()->setText("something else");
      SelectShownRow(view, row);
      if (c.item != nullptr) {
        MenuItem(*window, c.menu, c.item)->trigger();
      } else {
        ASSERT_TRUE(test::TabTo(*window, view));
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
      }
      const QString copied = QApplication::clipboard()->text();
      EXPECT_EQ(copied, Shown(view, c.pathColumn).at(row));
      const ResultListModel& rowsFound = c.pathColumn == 1 ? window->ThreatRows() : window->SuspiciousRows();
      EXPECT_EQ(copied,
                row == 0 ? rowsFound.Text(0, c.pathColumn) : QString(R"(C:\\Windows\\evil\nrm -rf ~.exe)"));
    }
  }
}

// What the list's style is asked to draw: the elision of each column's texts.
class ElisionRecorder : public QProxyStyle {
 public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
        element == CE_ItemViewItem && item != nullptr) {
      elisions[item->index.column()] = item->textElideMode;
      texts[item->index.column()] = item->text;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

  mutable std::map<int, Qt::TextElideMode> elisions;
  mutable std::map<int, QString> texts;
};

TEST_F(ScanWindowListsTest, PathsAreShortenedInTheMiddleAndNamesAtTheirEnd) {
  BuildDatabase();
  test::WriteFile(HistoryFile(), "");
  const auto window = Open();
  const QString longPath = "C:\\Users\\Demo\\AppData\\Roaming\\" +
                           QString("Deeply Nested Folder\\").repeated(8) + "the-file-that-matters.exe";
  const QString longName = "Trojan.Downloader.With.A.Family.Name.Far.Too.Long.For.Its.Column";
  window->ThreatRows().AppendRows({{true, {longName, longPath, "Risks..."}}});
  window->SuspiciousRows().AppendRows({{true, {longPath}}});
  struct Case {
    const char* list;
    std::map<int, Qt::TextElideMode> elisions;
  };
  const Case cases[] = {
      {"ListView1", {{0, Qt::ElideRight}, {1, Qt::ElideMiddle}, {2, Qt::ElideRight}}},
      {"ListView_sfile_1", {{0, Qt::ElideMiddle}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    auto* view = test::Find<QTableView>(*window, c.list);
    ElisionRecorder recorder;
    view->setStyle(&recorder);
    test::Find<QTabWidget>(*window, "PageControl1")->setCurrentWidget(view->parentWidget());
    static_cast<void>(view->grab());
    EXPECT_EQ(recorder.elisions, c.elisions);
    // Too long for its column: the whole text is handed over, shortened where it is drawn.
    const int pathColumn = c.elisions.size() == 1 ? 0 : 1;
    EXPECT_EQ(recorder.texts[pathColumn], longPath);
    EXPECT_GT(view->fontMetrics().horizontalAdvance(longPath), view->columnWidth(pathColumn));
    view->setStyle(nullptr);
  }
}

}  // namespace
}  // namespace pexa::scanner
