#pragma once

// Places, sizes, fonts and colours of the program's windows.
//
// The windows are laid out in twips (1/1440 inch): at 96 dpi, 15 twips are one
// device-independent pixel. twips() is the one conversion; Qt's high-DPI
// scaling takes the device-independent pixels to the screen.

#include <QColor>
#include <QFont>
#include <QIcon>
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

// The program's icon, the same for every window: the icon theme's
// org.quendal.TelemetryDecoder when the desktop has one, else the pictures
// built into the program.
QIcon programIcon();

// Moves the top-level `window` so that it is centred on its screen's available
// area (it has no owner window to centre on). Call before showing it.
void centreOnScreen(QWidget &window);

} // namespace quendal
