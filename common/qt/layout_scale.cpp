/*
 * Keeps one scale factor for the whole process and applies it to lengths, sizes, rectangles and
 * style sheets. Either overload of ScaleLayoutFor stores the factor, and the scaling functions
 * read it at the moment they are called, so geometry computed earlier does not follow a later
 * change. Until one has run the factor is 1.0 and whole-pixel values come out unchanged.
 */
#include "common/qt/layout_scale.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace pexa::qt {
namespace {

// The design font's measures in pixels (DejaVu Sans, 9 points at 96 dpi): its line height and the
// advance of the 52 Latin letters, the base of a form's average character width.
constexpr double kDesignHeight = 13.96875;
constexpr double kDesignLettersAdvance = 385.0625;
constexpr const char* kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

double factor = 1.0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): the one factor of the
                      // program's windows, set at start

int Round(double value) {
  return static_cast<int>(std::lround(value));
}

}  // namespace

double FontScale(const QFont& font) {
  const QFontMetricsF metrics(font);
  const double width = metrics.horizontalAdvance(QString::fromLatin1(kLetters)) / kDesignLettersAdvance;
  const double height = metrics.height() / kDesignHeight;
  // The larger ratio wins so that text fits both ways: a font 1.2 times as wide and 1.5 times as
  // high gives 1.5.
  return std::max({1.0, width, height});
}

void ScaleLayoutFor(const QFont& font) {
  factor = FontScale(font);
}

double CappedScale(double fontScale, QSize design, const QRect& available) {
  // Without a design size or a screen area there is nothing to cap by, and an empty design would
  // divide by zero below.
  if (design.isEmpty() || available.isEmpty()) {
    return std::max(1.0, fontScale);
  }
  const double roomWidth = available.width() - kFrameReserve.width();
  const double roomHeight = available.height() - kFrameReserve.height();
  // An 800x600 design on a free area of 1024x768 has 1008x720 of room, so fits is min(1.26, 1.2) =
  // 1.2 and a font scale of 1.5 is cut to 1.2.
  const double fits = std::min(roomWidth / design.width(), roomHeight / design.height());
  return std::max(1.0, std::min(fontScale, fits));
}

QRect PrimaryScreenArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

void ScaleLayoutFor(const QFont& font, QSize design, const QRect& available) {
  factor = CappedScale(FontScale(font), design, available);
}

double LayoutScale() {
  return factor;
}

int Scaled(int length) {
  return Round(length * factor);
}

QSize Scaled(QSize size) {
  return {Scaled(size.width()), Scaled(size.height())};
}

QRect Scaled(QRect place) {
  const int left = Scaled(place.x());
  const int top = Scaled(place.y());
  // Width is the difference of rounded edges: at 1.5, x 1 and width 1 give edges 2 and 3, and a
  // neighbour at x 2 also starts at 3. Scaling the width alone would give 2 and overlap it.
  return {left, top, Scaled(place.x() + place.width()) - left, Scaled(place.y() + place.height()) - top};
}

QString ScaledSheet(const QString& sheet) {
  // The lookbehind passes over negative lengths, decimals such as 1.5px, and digits inside a name
  // or colour.
  static const QRegularExpression length(QStringLiteral(R"((?<![\w#.-])(\d+)px\b)"));
  QString scaled;
  qsizetype done = 0;
  for (auto match = length.globalMatch(sheet); match.hasNext();) {
    const QRegularExpressionMatch found = match.next();
    const int pixels = found.captured(1).toInt();
    scaled += sheet.mid(done, found.capturedStart() - done);
    scaled += QString::number(pixels <= 2 ? pixels : Scaled(pixels)) + QStringLiteral("px");
    done = found.capturedEnd();
  }
  return scaled + sheet.mid(done);
}

}  // namespace pexa::qt
