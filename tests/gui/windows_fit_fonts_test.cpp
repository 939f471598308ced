// The three windows under the application fonts users pick: each grows by the layout factor of its
// font, every caption fits the control that shows it, no two controls overlap and none leaves its
// parent, and the tab bars need no scroll arrows whichever page is selected. Widgets are real and shown
// on the offscreen platform, each window on each of its pages.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <functional>
#include <memory>
#include <ostream>

#include "common/database/database_set.h"
#include "common/file_digest.h"
#include "common/qt/layout_scale.h"
#include "console/window/skin.h"
#include "scanner/window/scan_window.h"
#include "scanner/window/skin.h"
#include "submitter/window/skin.h"
#include "submitter/window/submit_window.h"
#include "tests/gui/console_fixture.h"

namespace pexa::console {
namespace {

// Opens each of the three windows under a range of application fonts and measures the live widgets
// for captions, overlaps and tab bars that do not fit. For each font the test sets the application
// font, applies a window's skin, opens the window and walks its pages, collecting faults as text.
// The font and the skin belong to the whole application, so the order of these steps matters and
// the fixture puts both back at the end. Separate tests pin down the layout factor itself and the
// scaling of style sheet lengths.
struct FontCase {
  const char* family;
  int points;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
// failed case, so it must stay in the namespace of FontCase.
void PrintTo(const FontCase& font, std::ostream* out) {
  *out << font.family << ' ' << font.points << " pt";
}

// GoogleTest accepts only letters, digits and underscores in a case name, so the spaces go:
// "DejaVu Sans" at 9 becomes DejaVuSans_9pt. Names must also differ, which family and size
// together ensure.
std::string CaseName(const testing::TestParamInfo<FontCase>& info) {
  return QString("%1_%2pt").arg(info.param.family).arg(info.param.points).remove(' ').toStdString();
}

QString Name(const QWidget* widget) {
  return QString::fromLatin1(widget->metaObject()->className()) + " " + widget->objectName();
}

// The controls of our own making: Qt's inner widgets (a tab widget's bar, a list's viewport) have no name
// or one of Qt's.
bool OwnControl(const QWidget* widget) {
  // Windows are left out because their geometry is in screen coordinates and cannot be compared
  // with that of sibling controls.
  return !widget->objectName().isEmpty() && !widget->objectName().startsWith("qt_") && !widget->isWindow();
}

// A style works out its rectangles from an option, not from the widget alone. initFrom fills in
// the state, rectangle and font metrics common to all widgets; the text has to be added by hand.
QStyleOptionButton ButtonOption(const QAbstractButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  return option;
}

// Where a control draws its caption, and the caption; an empty caption when the control shows none.
struct Caption {
  QString text;
  QRect area;
  bool wraps = false;
};

// Tries the known control kinds in turn and asks the widget's own style for the text area, so
// indicators, frames and arrows are already taken off. Any other kind gives an empty caption,
// which Faults does not measure.
Caption CaptionOf(const QWidget& widget) {
  const QStyle* style = widget.style();
  if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
    const int margin = label->margin();
    // contentsRect leaves out the frame but not the label's margin, so the margin is taken off on
    // all four sides here.
    return {label->text(), label->contentsRect().adjusted(margin, margin, -margin, -margin),
            label->wordWrap()};
  }
  if (const auto* box = qobject_cast<const QCheckBox*>(&widget)) {
    const QStyleOptionButton option = ButtonOption(*box);
    return {box->text(), style->subElementRect(QStyle::SE_CheckBoxContents, &option, box)};
  }
  if (const auto* radio = qobject_cast<const QRadioButton*>(&widget)) {
    const QStyleOptionButton option = ButtonOption(*radio);
    return {radio->text(), style->subElementRect(QStyle::SE_RadioButtonContents, &option, radio)};
  }
  if (const auto* button = qobject_cast<const QPushButton*>(&widget)) {
    const QStyleOptionButton option = ButtonOption(*button);
    return {button->text(), style->subElementRect(QStyle::SE_PushButtonContents, &option, button)};
  }
  if (const auto* group = qobject_cast<const QGroupBox*>(&widget)) {
    // A box without a title has nothing to measure.
    if (group->title().isEmpty()) {
      return {};
    }
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    option.lineWidth = 1;
    // The title's place as the style gives it, cut to the box: a title wider than its box runs out of it.
    const QRect title =
        style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group) & group->rect();
    return {group->title(), title};
  }
  if (const auto* combo = qobject_cast<const QComboBox*>(&widget)) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.subControls = QStyle::SC_All;
    // Any item may be chosen later, so the widest one has to fit, not just the current one. A
    // combo box without items keeps this empty and is not measured.
    QString widest;
    for (int item = 0; item < combo->count(); ++item) {
      if (combo->fontMetrics().horizontalAdvance(combo->itemText(item)) >
          combo->fontMetrics().horizontalAdvance(widest)) {
        widest = combo->itemText(item);
      }
    }
    return {widest, style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)};
  }
  return {};
}

// What does not fit on the shown page of `window`, one line per fault.
QStringList Faults(QWidget& window) {
  QStringList faults;
  QList<QWidget*> parents = window.findChildren<QWidget*>();
  // findChildren returns descendants only; the window is added so that its own direct children are
  // checked too.
  parents.prepend(&window);
  for (QWidget* widget : std::as_const(parents)) {
    // Controls on tab pages that are not selected are invisible and skipped here, so the caller
    // must select each page and call again.
    if (!widget->isVisible()) {
      continue;
    }
    if (OwnControl(widget)) {
      const Caption caption = CaptionOf(*widget);
      if (!caption.text.isEmpty()) {
        const QFontMetrics metrics(widget->font());
        // Wrapped text is laid out within the area's width and grows downwards, so it usually
        // fails by height; a single word wider than the area still fails by width. Unwrapped text
        // is taken as one line as high as the font.
        const QRect needed = caption.wraps
                                 ? metrics.boundingRect(caption.area, Qt::TextWordWrap, caption.text)
                                 : QRect(caption.area.topLeft(),
                                         QSize(metrics.horizontalAdvance(caption.text), metrics.height()));
        if (needed.width() > caption.area.width() || needed.height() > caption.area.height()) {
          faults << QString("%1: \"%2\" needs %3 x %4, has %5 x %6")
                        .arg(Name(widget), caption.text)
                        .arg(needed.width())
                        .arg(needed.height())
                        .arg(caption.area.width())
                        .arg(caption.area.height());
        }
      }
    }
    QList<QWidget*> controls;
    // Only direct children share a coordinate system, that of their parent, so overlaps are looked
    // for among siblings and deeper levels get their turn as the outer loop reaches them.
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->isVisible() && OwnControl(child)) {
        controls << child;
      }
    }
    for (qsizetype i = 0; i < controls.size(); ++i) {
      if (!widget->rect().contains(controls[i]->geometry())) {
        faults << QString("%1 runs out of %2").arg(Name(controls[i]), Name(widget));
      }
      // Starting after i compares each pair once and never a control with itself.
      for (qsizetype j = i + 1; j < controls.size(); ++j) {
        // Controls that merely touch do not count: one at x 0 with width 10 covers pixels 0 to 9,
        // and a neighbour starting at 10 does not intersect it.
        if (controls[i]->geometry().intersects(controls[j]->geometry())) {
          faults << QString("%1 overlaps %2").arg(Name(controls[i]), Name(controls[j]));
        }
      }
    }
  }
  for (const QTabBar* bar : window.findChildren<QTabBar*>()) {
    // A tab bar's scroll arrows are tool buttons inside it, shown only when the tabs do not fit.
    // The bar itself may have no name, so the fault names its parent.
    for (const QToolButton* arrow : bar->findChildren<QToolButton*>()) {
      if (arrow->isVisible()) {
        faults << QString("scroll arrows on the tab bar of %1").arg(Name(bar->parentWidget()));
      }
    }
  }
  return faults;
}

// Adds the font parameter through WithParamInterface because the fixture already brings
// GoogleTest's Test base, which must not be inherited twice.
class WindowsFitFontsTest : public ConsoleFixture, public testing::WithParamInterface<FontCase> {
 protected:
  // The threat list needs the digest of the file just written, and the database is built from that
  // list, so the three steps cannot change places.
  WindowsFitFontsTest() {
    const auto threat = Put("Windows/evil.exe", "MZ a made-up threat");
    Source("threats.txt", common::FileDigest(threat) + ",Trojan.Made.Up\n");
    BuildDatabase();
  }

 public:
  WindowsFitFontsTest(const WindowsFitFontsTest&) = delete;
  WindowsFitFontsTest& operator=(const WindowsFitFontsTest&) = delete;
  WindowsFitFontsTest(WindowsFitFontsTest&&) = delete;
  WindowsFitFontsTest& operator=(WindowsFitFontsTest&&) = delete;
  // The font goes back first and the console's skin is applied after it, so that the skin is set
  // up under the restored font and later tests in this process do not inherit a large one.
  ~WindowsFitFontsTest() override {
    QApplication::setFont(previousFont_);
    ApplySkin(*qApp);
  }

 protected:
  // What the test needs for one window: its size at factor 1, and the skin and the opening as
  // separate calls, so that the skin can be in force before any widget exists.
  struct Window {
    const char* name;
    QSize designSize;
    std::function<void()> skin;
    std::function<std::unique_ptr<QWidget>()> open;
  };

  // Nothing is opened here; the functions run when the test calls them. Those that open a window
  // capture this fixture, so the list must not outlive it.
  std::vector<Window> Windows() {
    return {
        {"console",
         {kClientWidth, kClientHeight},
         [] { ApplySkin(*qApp); },
         [this]() -> std::unique_ptr<QWidget> { return Open(); }},
        {"scanner",
         {scanner::kClientWidth, scanner::kClientHeight},
         [] { scanner::ApplySkin(*qApp); },
         [this]() -> std::unique_ptr<QWidget> {
           return std::make_unique<scanner::ScanWindow>(database::ReadDatabaseSource(program_),
                                                        QStringList{});
         }},
        {"submitter",
         {submitter::kClientWidth, submitter::kClientHeight},
         [] { submitter::ApplySkin(*qApp); },
         [this]() -> std::unique_ptr<QWidget> {
           return std::make_unique<submitter::SubmitWindow>(submitter::ReadSubmissionSettings(program_),
                                                            QStringList{});
         }},
    };
  }

  // Initialised before the test body changes the font, which is what lets the destructor restore
  // it.
  QFont previousFont_ = QApplication::font();
};

TEST_P(WindowsFitFontsTest, EveryCaptionFitsAndNoControlOverlaps) {
  QFont font(GetParam().family);
  font.setPointSize(GetParam().points);
  // Qt silently substitutes another family for a missing one. QFontInfo tells the family really
  // used, so the case is skipped instead of measuring the wrong font.
  if (QFontInfo(font).family() != GetParam().family) {
    GTEST_SKIP() << GetParam().family << " is not installed (Debian: fonts-dejavu-core, fonts-noto-core)";
  }
  // Must come before the skin: the factor checked below has to belong to this font, not to the one
  // before it.
  QApplication::setFont(font);
  const test::MessageBoxes boxes;  // a window that cannot start says so and the test goes on
  for (const Window& kind : Windows()) {
    kind.skin();
    const double factor = qt::FontScale(font);
    // Every size below is expected at this factor, so a mismatch ends the test instead of
    // producing a flood of follow-up faults.
    ASSERT_EQ(qt::LayoutScale(), factor) << kind.name;
    const std::unique_ptr<QWidget> window = kind.open();
    window->show();
    QApplication::processEvents();
    EXPECT_EQ(window->size(), qt::Scaled(kind.designSize)) << kind.name << " at factor " << factor;
    auto* pages = window->findChild<QTabWidget*>();
    // A window without a tab widget counts as a single page and is checked once as it stands.
    for (int page = 0; page < (pages != nullptr ? pages->count() : 1); ++page) {
      if (pages != nullptr) {
        pages->setCurrentIndex(page);
        // Lets the page change and its pending layout take effect before anything is measured.
        QApplication::processEvents();
      }
      for (const QString& fault : Faults(*window)) {
        ADD_FAILURE() << kind.name << ", page " << page << ", factor " << factor << ": "
                      << fault.toStdString();
      }
    }
  }
  // Message boxes do not stop the run, but any text they showed fails the test here.
  EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join('\n').toStdString();
}

// Two families at six sizes give twelve cases, each opening all three windows.
INSTANTIATE_TEST_SUITE_P(Fonts, WindowsFitFontsTest,
                         testing::Values(FontCase{"DejaVu Sans", 8}, FontCase{"DejaVu Sans", 9},
                                         FontCase{"DejaVu Sans", 10}, FontCase{"DejaVu Sans", 11},
                                         FontCase{"DejaVu Sans", 12}, FontCase{"DejaVu Sans", 14},
                                         FontCase{"Noto Sans", 8}, FontCase{"Noto Sans", 9},
                                         FontCase{"Noto Sans", 10}, FontCase{"Noto Sans", 11},
                                         FontCase{"Noto Sans", 12}, FontCase{"Noto Sans", 14}),
                         CaseName);

// The design font and anything smaller keep the design's sizes to the pixel; a larger font grows them
// by the larger of its width and height ratios.
TEST(LayoutScaleTest, TheDesignFontKeepsTheDesignSizes) {
  QFont design("DejaVu Sans");
  design.setPointSize(9);
  if (QFontInfo(design).family() != "DejaVu Sans") {
    GTEST_SKIP() << "DejaVu Sans is not installed (Debian: fonts-dejavu-core)";
  }
  EXPECT_EQ(qt::FontScale(design), 1.0);
  QFont smaller = design;
  // The factor has a floor: 8 pt gives 1.0, not something near 8/9.
  smaller.setPointSize(8);
  EXPECT_EQ(qt::FontScale(smaller), 1.0);
  QFont larger = design;
  larger.setPointSize(12);
  // The point sizes alone give 12 / 9, about 1.33; the bounds leave room because the factor comes
  // from measured font metrics.
  EXPECT_GT(qt::FontScale(larger), 1.3);
  EXPECT_LT(qt::FontScale(larger), 1.4);
}

TEST(LayoutScaleTest, AStyleSheetsLengthsGrowButItsHairlinesStay) {
  QApplication::setFont(QFont("DejaVu Sans", 18));
  qt::ScaleLayoutFor(QApplication::font());
  const double factor = qt::LayoutScale();
  // At a factor of 2, the padding 5px 18px would become 10px 36px, while the 1px border and the
  // -1px offset stay as written.
  const QString sheet =
      qt::ScaledSheet("QTabBar::tab { padding: 5px 18px; border: 1px solid #9DBCE0; top: -1px; }");
  // The font and the layout factor are shared by the whole process, so both go back to 9 pt before
  // the first check that could end the test early.
  QApplication::setFont(QFont("DejaVu Sans", 9));
  qt::ScaleLayoutFor(QApplication::font());
  // At a factor of 1 the scaled sheet would equal the original and the comparison below would
  // prove nothing about growth.
  ASSERT_GT(factor, 1.5);
  EXPECT_EQ(sheet, QString("QTabBar::tab { padding: %1px %2px; border: 1px solid #9DBCE0; top: -1px; }")
                       .arg(qRound(5 * factor))
                       .arg(qRound(18 * factor)));
}

}  // namespace
}  // namespace pexa::console
