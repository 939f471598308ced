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
// The same for a window of `design` client size on a screen whose free area is `available`: the factor
// grows no further than a window with its frame still fits that area, and never below 1 (a window
// larger than the screen at the design size scrolls, see FitFrameToScreen).
void ScaleLayoutFor(const QFont& font, QSize design, const QRect& available);
// The free area of the primary screen, where a window opens; empty without a screen.
[[nodiscard]] QRect PrimaryScreenArea();
// The factor that the font asks for, capped by what the screen holds (see above).
[[nodiscard]] double CappedScale(double fontScale, QSize design, const QRect& available);

// What a window's frame (title bar and borders, drawn by the window manager) takes of the screen at most:
// a window's client area is planned that much smaller than the screen's free area.
inline constexpr QSize kFrameReserve{16, 48};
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
