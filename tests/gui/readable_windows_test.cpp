// The three windows read under the desktop's default palette and under a dark one: every text against
// the background it is shown on has a WCAG contrast of at least 4.5:1, check and radio marks show their
// state, and a list's selected rows stand out from the others. Colours are the effective ones: the
// text colour a control's palette gives it after the style sheet, the background as painted.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>

#include "common/database/database_set.h"
#include "common/file_digest.h"
#include "console/window/skin.h"
#include "scanner/window/scan_window.h"
#include "scanner/window/skin.h"
#include "submitter/window/skin.h"
#include "submitter/window/submit_window.h"
#include "tests/gui/console_fixture.h"

namespace pexa::console {
namespace {

double Luminance(QColor color) {
  const auto channel = [](double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

double Contrast(QColor a, QColor b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour that covers most of `area` of the picture: the background there.
QColor Dominant(const QImage& picture, QRect area) {
  std::map<QRgb, int> counts;
  area &= picture.rect();
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      ++counts[picture.pixel(x, y)];
    }
  }
  if (counts.empty()) {
    return {};
  }
  return {std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
          })->first};
}

// How many pixels of two pictures of one size differ plainly.
int PlainlyDifferentPixels(const QImage& a, const QImage& b) {
  int count = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
    for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
      const QColor ca(a.pixel(x, y));
      const QColor cb(b.pixel(x, y));
      if (std::max({std::abs(ca.red() - cb.red()), std::abs(ca.green() - cb.green()),
                    std::abs(ca.blue() - cb.blue())}) > 80) {
        ++count;
      }
    }
  }
  return count;
}

QPalette DarkPalette() {
  QPalette dark(QColor("#353535"), QColor("#2A2A2A"));
  dark.setColor(QPalette::WindowText, QColor("#EEEEEE"));
  dark.setColor(QPalette::Text, QColor("#EEEEEE"));
  dark.setColor(QPalette::ButtonText, QColor("#EEEEEE"));
  dark.setColor(QPalette::Base, QColor("#1E1E1E"));
  dark.setColor(QPalette::AlternateBase, QColor("#2D2D2D"));
  dark.setColor(QPalette::Highlight, QColor("#3D6A99"));
  dark.setColor(QPalette::HighlightedText, QColor("#FFFFFF"));
  return dark;
}

// A control's text against the background painted under it, where the control is on `window`.
struct Reading {
  QString control;
  double contrast;
};

QString Name(const QWidget* widget) {
  return QString::fromLatin1(widget->metaObject()->className()) + " " + widget->objectName();
}

// Every enabled control of the shown page of `window` that shows text.
std::vector<Reading> TextContrasts(QWidget& window) {
  const QImage picture = window.grab().toImage();
  std::vector<Reading> readings;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisible() || !widget->isEnabled()) {
      continue;
    }
    QRect area(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    bool showsText = false;
    if (const auto* label = qobject_cast<QLabel*>(widget)) {
      showsText = !label->text().isEmpty();
    } else if (const auto* button = qobject_cast<QAbstractButton*>(widget)) {
      showsText = !button->text().isEmpty();
      if (qobject_cast<QCheckBox*>(widget) != nullptr || qobject_cast<QRadioButton*>(widget) != nullptr) {
        area.setLeft(area.left() + 20);  // beside the mark
      }
    } else if (qobject_cast<QLineEdit*>(widget) != nullptr || qobject_cast<QComboBox*>(widget) != nullptr ||
               qobject_cast<QPlainTextEdit*>(widget) != nullptr) {
      showsText = true;  // what the user types or picks
      area.adjust(3, 3, -3, -3);
    } else if (const auto* box = qobject_cast<QGroupBox*>(widget)) {
      showsText = !box->title().isEmpty();
      area.setHeight(box->fontMetrics().height());
    }
    if (!showsText) {
      continue;
    }
    const QColor text = widget->palette().color(widget->foregroundRole());
    double contrast = Contrast(text, Dominant(picture, area));
    // A gradient has no one colour that covers most of it: the text must stand out from each stop.
    if (const QGradient* gradient = widget->palette().brush(widget->backgroundRole()).gradient()) {
      for (const auto& [position, stop] : gradient->stops()) {
        contrast = std::min(contrast, Contrast(text, stop));
      }
    }
    readings.push_back({Name(widget), contrast});
  }
  return readings;
}

class ReadableWindowsTest : public ConsoleFixture {
 protected:
  ReadableWindowsTest() {
    const auto threat = Put("Windows/evil.exe", "MZ a made-up threat");
    Source("threats.txt", common::FileDigest(threat) + ",Trojan.Made.Up\n");
    Source("suspicious.txt",
           common::FileDigest(Put("Windows/odd.dll", "MZ a made-up suspicious file")) + "\n");
    Source("known-files.txt", "S,drivers\\known.sys\n");
    BuildDatabase();
  }

  struct Window {
    const char* name;
    std::function<void()> skin;
    std::function<std::unique_ptr<QWidget>()> open;
  };

  std::vector<Window> Windows() {
    return {
        {"console", [] { ApplySkin(*qApp); }, [this]() -> std::unique_ptr<QWidget> { return Open(); }},
        {"scanner", [] { scanner::ApplySkin(*qApp); },
         [this]() -> std::unique_ptr<QWidget> {
           return std::make_unique<scanner::ScanWindow>(database::ReadDatabaseSource(program_),
                                                        QStringList{});
         }},
        {"submitter", [] { submitter::ApplySkin(*qApp); },
         [this]() -> std::unique_ptr<QWidget> {
           return std::make_unique<submitter::SubmitWindow>(submitter::ReadSubmissionSettings(program_),
                                                            QStringList{});
         }},
    };
  }

  // Each window under each palette, on each of its pages, shown.
  void ForEachShownPage(const std::function<void(const QString& where, QWidget& window)>& check) {
    const QString previous = QApplication::style()->name();
    const test::MessageBoxes boxes;  // a window that cannot start says so and the test goes on
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const QPalette fusionDefault = QApplication::style()->standardPalette();
    for (const auto& [paletteName, palette] :
         {std::pair{"default", fusionDefault}, {"dark", DarkPalette()}}) {
      for (const Window& kind : Windows()) {
        QApplication::setPalette(palette);  // the desktop's choice, before the program's skin
        kind.skin();
        const std::unique_ptr<QWidget> window = kind.open();
        window->show();
        QApplication::processEvents();
        auto* pages = window->findChild<QTabWidget*>();
        for (int page = 0; page < (pages != nullptr ? pages->count() : 1); ++page) {
          if (pages != nullptr) {
            pages->setCurrentIndex(page);
            QApplication::processEvents();
          }
          check(QString("%1 under the %2 palette, page %3").arg(kind.name, paletteName).arg(page), *window);
        }
      }
    }
    QApplication::setStyle(previous);
    EXPECT_TRUE(boxes.Texts().isEmpty()) << boxes.Texts().join('\n').toStdString();
    ApplySkin(*qApp);
  }
};

TEST_F(ReadableWindowsTest, EveryTextStandsOutFromItsBackground) {
  ForEachShownPage([](const QString& where, QWidget& window) {
    for (const Reading& reading : TextContrasts(window)) {
      EXPECT_GE(reading.contrast, 4.5) << where.toStdString() << ": " << reading.control.toStdString();
    }
  });
}

TEST_F(ReadableWindowsTest, MarksAndSelectionsShowTheirState) {
  ForEachShownPage([](const QString& where, QWidget& window) {
    for (QAbstractButton* mark : window.findChildren<QAbstractButton*>()) {
      if (!mark->isVisible() || !mark->isCheckable() ||
          (qobject_cast<QCheckBox*>(mark) == nullptr && qobject_cast<QRadioButton*>(mark) == nullptr)) {
        continue;
      }
      const QSignalBlocker quiet(mark);  // the picture only: no page reacts to the change
      const bool wasChecked = mark->isChecked();
      const bool exclusive = mark->autoExclusive();
      mark->setAutoExclusive(false);  // a radio button may be unchecked for the picture
      mark->setChecked(false);
      const QImage unchecked = mark->grab().toImage();
      mark->setChecked(true);
      const QImage checked = mark->grab().toImage();
      mark->setChecked(wasChecked);
      mark->setAutoExclusive(exclusive);
      EXPECT_GE(PlainlyDifferentPixels(checked, unchecked), 8)
          << where.toStdString() << ": " << Name(mark).toStdString();
    }
    for (const QAbstractItemView* view : window.findChildren<QAbstractItemView*>()) {
      if (!view->isVisible()) {
        continue;
      }
      const QPalette& palette = view->palette();
      EXPECT_GE(Contrast(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)), 4.5)
          << where.toStdString() << ": selected rows of " << Name(view).toStdString();
      EXPECT_GE(Contrast(palette.color(QPalette::Text), palette.color(QPalette::Base)), 4.5)
          << where.toStdString() << ": rows of " << Name(view).toStdString();
      const QColor selected = palette.color(QPalette::Highlight);
      const QColor plain = palette.color(QPalette::Base);
      EXPECT_GE(std::max({std::abs(selected.red() - plain.red()), std::abs(selected.green() - plain.green()),
                          std::abs(selected.blue() - plain.blue())}),
                40)
          << where.toStdString() << ": selected and plain rows of " << Name(view).toStdString();
    }
  });
}

}  // namespace
}  // namespace pexa::console
