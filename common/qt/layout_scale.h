#pragma once
// The windows' pixel geometry was laid out for one font: DejaVu Sans at 9 points on a 96-dpi screen, the
// font Qt chooses on Debian when no desktop theme names one. Under a larger application font every size
// grows by one factor, the way forms laid out for one system font scale on another: window, controls,
// columns, the style sheets' lengths and the pictures drawn from vector sources. A smaller font keeps
// the design's sizes.

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

namespace pexa::qt {

// How much larger than the design font `font` is: the larger of the ratios of its average letter width
// and of its line height to the design font's, never below 1.
double FontScale(const QFont& font);

// Sets the factor of this process's windows from `font` (the application's font, at start). Windows made
// afterwards take their geometry from it.
void ScaleLayoutFor(const QFont& font);
[[nodiscard]] double LayoutScale();

// A design length, size or place at the current factor. A place is scaled by its edges, so controls
// that touch or keep a gap in the design keep doing so.
[[nodiscard]] int Scaled(int length);
[[nodiscard]] QSize Scaled(QSize size);
[[nodiscard]] QRect Scaled(QRect place);

// A style sheet with its pixel lengths at the current factor; lines of one or two pixels keep their
// width.
[[nodiscard]] QString ScaledSheet(const QString& sheet);

}  // namespace pexa::qt
