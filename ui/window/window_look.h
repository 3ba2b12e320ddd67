#pragma once

// Places, sizes, fonts and colours of the program's windows.
//
// The windows are laid out in twips (1/1440 inch): at 96 dpi, 15 twips are one
// device-independent pixel. twips() is the one conversion; Qt's high-DPI
// scaling takes the device-independent pixels to the screen.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLocale>
#include <QRect>
#include <QSize>

class QWidget;

namespace quendal {

inline constexpr int kTwipsPerPixel = 15;

// `t` twips in device-independent pixels, rounded to the nearest pixel.
constexpr int twips(int t) {
  return t >= 0 ? (t + kTwipsPerPixel / 2) / kTwipsPerPixel
                : -((-t + kTwipsPerPixel / 2) / kTwipsPerPixel);
}
constexpr QRect twipsRect(int left, int top, int width, int height) {
  return {twips(left), twips(top), twips(width), twips(height)};
}
constexpr QSize twipsSize(int width, int height) { return {twips(width), twips(height)}; }

static_assert(twips(9945) == 663 && twips(8610) == 574);
static_assert(twips(7) == 0 && twips(8) == 1 && twips(-8) == -1);

// The classic dialog face at `points` (8.25, 9.75, 13.5, ...). Where it is not
// installed a metric-compatible face stands in, else the system's sans serif.
QFont sansSerifFont(double points, QFont::Weight weight = QFont::Normal);

// The typewriter face of the input box, or the system's monospace.
QFont monospaceFont(double points);

// Colours the layouts give as RGB.
inline const QColor kInputBackground{240, 240, 240};
inline const QColor kStatusText{128, 128, 128};
inline const QColor kValueBoxWhite{255, 255, 255};
inline const QColor kValueBoxHighlight{255, 255, 192};
// The text on the light backgrounds above. A control with a background of
// its own sets its text colour too, so that a dark desktop palette (light
// text) leaves it readable.
inline const QColor kInputText{0, 0, 0};
inline const QColor kValueBoxText{0, 0, 0};
// The text of a value box whose frame is not in the current text: muted, yet
// readable on the white and on the light yellow background (contrast above
// 4.5 : 1 on both).
inline const QColor kStaleValueText{112, 112, 112};
// The frame of a value box whose field was doubtful (copy assistant).
inline const QColor kDoubtfulFrame{214, 130, 0};

// The contrast ratio of text against its background that reads well: 4.5 : 1
// (WCAG's level AA for text of usual size).
inline constexpr double kReadableContrast = 4.5;

// The contrast ratio of two colours by their relative luminance (WCAG 2):
// 1 for equal luminance up to 21 for black against white.
double contrastRatio(const QColor &a, const QColor &b);

// `wanted` when it reads on `background` (kReadableContrast), else the colour
// nearest to it on the way to black (on a light background) or white (on a
// dark one) that does: a muted grey stays as muted as the background allows.
QColor readableOn(const QColor &wanted, const QColor &background);

// The channel panel's font size, and the smallest size a value box may shrink
// its font to so that a long value still fits the box.
inline constexpr double kPanelPoints = 8.25;
inline constexpr double kValueBoxMinimumPoints = 6.0;

// The user's regional settings for numbers shown in the windows, without
// group separators ("16702.5", or "16702,5" with a decimal comma).
QLocale displayLocale();

// The program's icon, the same for every window: the icon theme's
// org.quendal.TelemetryDecoder when the desktop has one, else the pictures
// built into the program.
QIcon programIcon();

// Where a window whose frame has the size `frame` goes on a screen whose
// available area is `available`: centred, but never so that its top or left
// edge, and with them the title bar and the menu bar, lies outside the area.
// A window larger than the area starts at its top-left corner and runs over
// its right or bottom edge.
QPoint centredTopLeft(const QSize &frame, const QRect &available);

// Moves the top-level `window` to centredTopLeft() on its screen's available
// area (it has no owner window to centre on). Call before showing it.
void centreOnScreen(QWidget &window);

} // namespace quendal
