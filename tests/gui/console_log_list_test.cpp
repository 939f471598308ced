// The console's list of removals from his.log as a user reads it: sorted by a click on a column's header
// and back to the log's order on the third, a path copied from the menu or by the copy key as the list
// shows it, and a long path shortened in the middle where its file name is.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <map>
#include <vector>

#include "common/history_log.h"
#include "tests/gui/console_fixture.h"

namespace pexa::console {
namespace {

class ConsoleLogListTest : public ConsoleFixture {
 protected:
  // The list of the "View Log" page after a refresh from `log`.
  QTableView* ListShowing(const ConsoleWindow& window, std::string_view log) {
    test::WriteFile(program_ / common::kHistoryFile, log);
    Find<QPushButton>(Sheet(window, kViewLogPage), "Button2")->click();
    return Find<QTableView>(Sheet(window, kViewLogPage), "ListView1");
  }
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
  static void SelectShownRow(QTableView* view, int row) {
    view->selectionModel()->select(view->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  static QAction* CopyItem(const QTableView* view) {
    const QList<QAction*> items = view->actions();
    return items.size() == 1 ? items.constFirst() : nullptr;
  }
};

TEST_F(ConsoleLogListTest, AHeaderClickSortsTheListAndCopyPathTakesTheRowShown) {
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kViewLogPage);
  QTableView* view = ListShowing(*window,
                                 "Trojan.Alpha,C:\\windows\\z.exe,12/13/26\r\n"
                                 "Adware.Beta,C:\\Users\\a.exe,12/14/26\r\n"
                                 "Spy.Gamma,c:\\Program Files\\m.dll,12/15/26\r\n");
  const QStringList logNames{"Trojan.Alpha", "Adware.Beta", "Spy.Gamma"};
  ASSERT_EQ(Shown(view, 0), logNames) << "the log's order, until the user picks another";
  QAction* copy = CopyItem(view);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->text(), "Copy Path");
  struct Case {
    const char* title;
    int section;  // clicked
    QStringList names;
  };
  const std::vector<Case> cases{
      {"by name, A to Z", 0, {"Adware.Beta", "Spy.Gamma", "Trojan.Alpha"}},
      {"by name, Z to A", 0, {"Trojan.Alpha", "Spy.Gamma", "Adware.Beta"}},
      {"a third click: the log's order", 0, logNames},
      {"by path, case ignored as Windows does", 1, {"Spy.Gamma", "Adware.Beta", "Trojan.Alpha"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    ClickHeader(view, c.section);
    EXPECT_EQ(Shown(view, 0), c.names);
    // The row shown first is copied, not the row that stood there before the sort.
    QApplication::clipboard()->setText("something else");
    SelectShownRow(view, 0);
    copy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), Shown(view, 1).constFirst());
  }
  EXPECT_EQ(QApplication::clipboard()->text(), "c:\\Program Files\\m.dll");
}

TEST_F(ConsoleLogListTest, TheCopyKeyCopiesThePathAsTheListShowsIt) {
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kViewLogPage);
  // A tab in a logged name is shown and copied escaped: pasted, it stays one field of one line.
  QTableView* view = ListShowing(*window,
                                 "Trojan.A,C:\\a.exe,12/13/26\r\n"
                                 "Trojan.B,C:\\tab\there.exe,12/13/26\r\n");
  ASSERT_EQ(view->model()->rowCount(), 2);
  struct Case {
    int row;
    QString copied;
  };
  const Case cases[] = {{0, "C:\\a.exe"}, {1, R"(C:\\tab\there.exe)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    QApplication::clipboard()->setText("something else");
    SelectShownRow(view, c.row);
    ASSERT_TRUE(test::TabTo(*window, view));
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), c.copied);
    EXPECT_EQ(QApplication::clipboard()->text(), Shown(view, 1).at(c.row));
  }
  // Without a selected row there is nothing to copy: the clipboard keeps what it has.
  view->clearSelection();
  QApplication::clipboard()->setText("something else");
  CopyItem(view)->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "something else");
}

// What the list's style is asked to draw: the elision and the text of each column.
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

TEST_F(ConsoleLogListTest, ALongPathIsShortenedInTheMiddle) {
  const auto window = Open();
  Pages(*window)->setCurrentIndex(kViewLogPage);
  const QString longPath = "C:\\Users\\Demo\\AppData\\Roaming\\" +
                           QString("Deeply Nested Folder\\").repeated(8) + "the-file-that-matters.exe";
  QTableView* view = ListShowing(
      *window, "Trojan.Downloader.With.A.Long.Family.Name," + longPath.toStdString() + ",12/13/26\r\n");
  ElisionRecorder recorder;
  view->setStyle(&recorder);
  static_cast<void>(view->grab());
  view->setStyle(nullptr);
  const std::map<int, Qt::TextElideMode> elisions{
      {0, Qt::ElideRight}, {1, Qt::ElideMiddle}, {2, Qt::ElideRight}};
  EXPECT_EQ(recorder.elisions, elisions);
  // Too long for its column: the whole path is handed over, shortened where it is drawn.
  EXPECT_EQ(recorder.texts[1], longPath);
  EXPECT_GT(view->fontMetrics().horizontalAdvance(longPath), view->columnWidth(1));
}

}  // namespace
}  // namespace pexa::console
