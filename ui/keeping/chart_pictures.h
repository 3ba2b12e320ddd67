#pragma once

// Pictures of the chart for sharing, as a PNG image or an SVG drawing: the
// chart view as the window shows it, under a band with the chart frame's
// caption ("Upper Panel Temp [C]"), so that the picture says which channel
// it charts.

#include "files/file_writing.h"

#include <QString>

class QGroupBox;
class QWidget;

namespace quendal {

enum class PictureFormat { Png, Svg };

// Draws the caption of `chartFrame` (its title, in its font) and below it
// `chartView` as it is on screen, into memory and from there into the file at
// `path`, all or nothing (writeWholeFile):
// - Png: pixels, at the view's device pixel ratio;
// - Svg: lines and text as vector drawing, in device-independent pixels,
//   with the caption as the drawing's title.
// The file's format follows `format`, whatever the name's suffix. A file that
// cannot be written leaves any earlier file at `path` as it was and says why,
// in the system's words ("No space left on device").
FileOutcome saveChartPicture(const QGroupBox &chartFrame, QWidget &chartView, const QString &path,
                             PictureFormat format);

} // namespace quendal
