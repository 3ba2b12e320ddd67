/*
 * Saves the chart as a PNG or SVG picture: a band with the chart frame's title on top and the
 * chart view rendered under it. layOut works out the sizes once per save, draw paints them onto
 * any QPainter target, writePng and writeSvg prepare that target, and saveChartPicture hands the
 * chosen writer to writeWholeFile, which supplies the device.
 */
#include "ui/chart_pictures.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QIODevice>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QWidget>

namespace quendal {
namespace {

// Room around the caption, in device-independent pixels.
constexpr int kCaptionMargin = 4;

struct Layout {
  QSize size;
  QRect caption;
  QPoint chart;
};

// The band is one line of the frame's font plus a margin above and below; e.g. a font 16 high and
// a 600x400 view give a band of 24, a 600x424 picture, the caption in (4, 0, 592, 24) and the
// chart at (0, 24).
Layout layOut(const QGroupBox &chartFrame, const QWidget &chartView) {
  const int band = QFontMetrics(chartFrame.font()).height() + 2 * kCaptionMargin;
  const QSize view = chartView.size();
  return {QSize(view.width(), band + view.height()),
          QRect(kCaptionMargin, 0, view.width() - 2 * kCaptionMargin, band), QPoint(0, band)};
}

void draw(QPainter &painter, const Layout &layout, const QGroupBox &chartFrame,
          QWidget &chartView) {
  const QPalette &palette = chartFrame.palette();
  // The whole picture is filled first, so the band gets the frame's background colour and no pixel
  // is left unset.
  painter.fillRect(QRect(QPoint(0, 0), layout.size), palette.color(QPalette::Window));
  painter.setFont(chartFrame.font());
  painter.setPen(palette.color(QPalette::WindowText));
  painter.drawText(layout.caption, Qt::AlignLeft | Qt::AlignVCenter, chartFrame.title());
  chartView.render(&painter, layout.chart);
}

bool writePng(const QGroupBox &chartFrame, QWidget &chartView, QIODevice &device) {
  const Layout layout = layOut(chartFrame, chartView);
  const qreal ratio = chartView.devicePixelRatioF();
  // The image is made in device pixels and told the ratio, so draw's logical coordinates map onto
  // it: at ratio 2 the 600x424 layout becomes 1200x848 pixels.
  QImage image(layout.size * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  QPainter painter(&image);
  draw(painter, layout, chartFrame, chartView);
  // Painting has to end before the image is saved.
  painter.end();
  return image.save(&device, "PNG");
}

bool writeSvg(const QGroupBox &chartFrame, QWidget &chartView, QIODevice &device) {
  const Layout layout = layOut(chartFrame, chartView);
  QSvgGenerator drawing;
  drawing.setOutputDevice(&device);
  drawing.setSize(layout.size);
  drawing.setViewBox(QRect(QPoint(0, 0), layout.size));
  drawing.setResolution(chartView.logicalDpiX());
  drawing.setTitle(chartFrame.title());
  drawing.setDescription(QStringLiteral("Quendal CW Telemetry Decoder"));
  QPainter painter;
  // A painter that cannot begin on the generator draws nothing, and the save reports failure.
  if (!painter.begin(&drawing))
    return false;
  draw(painter, layout, chartFrame, chartView);
  return painter.end();
}

} // namespace

FileOutcome saveChartPicture(const QGroupBox &chartFrame, QWidget &chartView, const QString &path,
                             PictureFormat format) {
  // Any format other than Svg is written as PNG.
  return writeWholeFile(path, [&](QIODevice &device) {
    return format == PictureFormat::Svg ? writeSvg(chartFrame, chartView, device)
                                        : writePng(chartFrame, chartView, device);
  });
}

} // namespace quendal
