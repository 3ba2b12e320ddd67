/*
 * Draws a chart view under a caption band taken from its group box into memory, as PNG or SVG
 * bytes, and then writes those bytes to a file in one piece. layOut works out the geometry that
 * both encoders share. draw paints the background, the caption and then the view. pngBytes and
 * svgBytes each return the encoded bytes, or nullopt when drawing or encoding fails.
 * saveChartPicture picks one of them by format and passes the bytes to writeWholeFile.
 */
#include "ui/keeping/chart_pictures.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIODevice>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QWidget>

#include <optional>

namespace quendal {
namespace {

// Room around the caption, in device-independent pixels.
constexpr int kCaptionMargin = 4;

// The whole picture's size, the caption's box, and the point where the chart's top-left corner
// goes; all are in device-independent pixels.
struct Layout {
  QSize size;
  QRect caption;
  QPoint chart;
};

// The band is the font's line height plus a margin above and below: a height of 16 gives 24. A
// 400x300 view then gives a 400x324 picture with the chart at (0, 24), and the caption is inset by
// 4 on each side.
Layout layOut(const QGroupBox &chartFrame, const QWidget &chartView) {
  const int band = QFontMetrics(chartFrame.font()).height() + 2 * kCaptionMargin;
  const QSize view = chartView.size();
  return {QSize(view.width(), band + view.height()),
          QRect(kCaptionMargin, 0, view.width() - 2 * kCaptionMargin, band), QPoint(0, band)};
}

// Fills first, so any part the view leaves unpainted shows the window colour. The caption is drawn
// before the view is rendered below it.
void draw(QPainter &painter, const Layout &layout, const QGroupBox &chartFrame,
          QWidget &chartView) {
  const QPalette &palette = chartFrame.palette();
  painter.fillRect(QRect(QPoint(0, 0), layout.size), palette.color(QPalette::Window));
  painter.setFont(chartFrame.font());
  painter.setPen(palette.color(QPalette::WindowText));
  painter.drawText(layout.caption, Qt::AlignLeft | Qt::AlignVCenter, chartFrame.title());
  chartView.render(&painter, layout.chart);
}

// The picture's bytes; nothing when it cannot be drawn or encoded.
std::optional<QByteArray> pngBytes(const QGroupBox &chartFrame, QWidget &chartView) {
  const Layout layout = layOut(chartFrame, chartView);
  const qreal ratio = chartView.devicePixelRatioF();
  // The image is sized in device pixels: 400x324 at ratio 1.5 gives 600x486. The ratio set on the
  // next line keeps the painter's coordinates in device-independent pixels.
  QImage image(layout.size * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  QPainter painter(&image);
  draw(painter, layout, chartFrame, chartView);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG"))
    return std::nullopt;
  return bytes;
}

// Size and view box are the same rectangle, so one SVG unit is one device-independent pixel.
std::optional<QByteArray> svgBytes(const QGroupBox &chartFrame, QWidget &chartView) {
  const Layout layout = layOut(chartFrame, chartView);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator drawing;
  drawing.setOutputDevice(&buffer);
  drawing.setSize(layout.size);
  drawing.setViewBox(QRect(QPoint(0, 0), layout.size));
  drawing.setResolution(chartView.logicalDpiX());
  drawing.setTitle(chartFrame.title());
  drawing.setDescription(QStringLiteral("Quendal CW Telemetry Decoder"));
  QPainter painter;
  if (!painter.begin(&drawing))
    return std::nullopt;
  draw(painter, layout, chartFrame, chartView);
  if (!painter.end())
    return std::nullopt;
  return bytes;
}

} // namespace

FileOutcome saveChartPicture(const QGroupBox &chartFrame, QWidget &chartView, const QString &path,
                             PictureFormat format) {
  // Drawn into memory first: the encoders do not tell a short write to the
  // file (the SVG writer stops there and says it has finished), the file's
  // own writer does.
  const std::optional<QByteArray> bytes = format == PictureFormat::Svg
                                              ? svgBytes(chartFrame, chartView)
                                              : pngBytes(chartFrame, chartView);
  // Only drawing or encoding failures reach this message; writeWholeFile reports its own reasons
  // for a failed write.
  if (!bytes)
    return {false, QStringLiteral("the picture could not be drawn")};
  return writeWholeFile(path, [&](QIODevice &device) { return writeAll(device, *bytes); });
}

} // namespace quendal
