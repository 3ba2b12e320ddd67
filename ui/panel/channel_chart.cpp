#include "ui/panel/channel_chart.h"

#include "ui/core/chart_scale.h"
#include "ui/window/window_look.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quendal {
namespace {

// At most this many row labels fit under the chart; with more rows only the
// first and last row with a value and every step-th row between are labelled.
constexpr int kMaxShownLabels = 12;

// How far from a drawn point, in pixels, the mouse still hovers over it.
constexpr int kPointHitRadius = 6;

int labelStep(int rows) {
  for (int step = 1;; step *= 10) {
    for (const int factor : {1, 2, 5}) {
      if (rows / (step * factor) < kMaxShownLabels)
        return step * factor;
    }
  }
}

std::optional<std::int16_t> toInt16(std::int32_t value) {
  if (value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(value);
}

QString withoutTrailingBlanks(QString text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
    --end;
  text.truncate(end);
  return text;
}

// MSChart1: a chart view whose points tell their frame and value when the
// mouse rests on them, and show their frame when clicked. Everywhere else the
// view's own tooltip shows.
class ChartView final : public QChartView {
public:
  ChartView(QChart *chart, QWidget *parent, const ChannelChart &grid)
      : QChartView(chart, parent), grid_(grid) {}

protected:
  bool viewportEvent(QEvent *event) override {
    if (event->type() != QEvent::ToolTip)
      return QChartView::viewportEvent(event);
    // The view answers every tooltip itself. Handed on, the event would first
    // reach the scene, which has no tooltips and hides the one showing; the
    // view's own tooltip, shown again with the same text, would then vanish.
    const auto *help = static_cast<QHelpEvent *>(event);
    const QString text = grid_.pointToolTip(help->pos()).value_or(toolTip());
    if (text.isEmpty())
      return QChartView::viewportEvent(event);
    QToolTip::showText(help->globalPos(), text, this);
    return true;
  }

  void mousePressEvent(QMouseEvent *event) override {
    if (event->button() == Qt::LeftButton && grid_.clickAt(event->position().toPoint())) {
      event->accept();
      return;
    }
    QChartView::mousePressEvent(event);
  }

private:
  const ChannelChart &grid_;
};

} // namespace

ChannelChart::ChannelChart(QWidget *parent) {
  chart_ = new QChart;
  chart_->legend()->hide();
  chart_->setBackgroundRoundness(0);
  const QFont axisFont = sansSerifFont(8.25);
  // The top tick's label reaches half its height above the plot area.
  chart_->setMargins(QMargins(2, QFontMetrics(axisFont).height() / 2 + 2, 8, 2));
  chart_->layout()->setContentsMargins(0, 0, 0, 0);
  chart_->setLocalizeNumbers(true);
  chart_->setLocale(displayLocale());
  // The title carries the note on frames that were counted but not kept.
  chart_->setTitleFont(sansSerifFont(8.25));
  chart_->setTitleBrush(kStatusText);

  series_ = new QLineSeries;
  series_->setPointsVisible(true);
  series_->setMarkerSize(5);
  chart_->addSeries(series_);

  doubtful_ = new QScatterSeries;
  doubtful_->setObjectName(QStringLiteral("DoubtfulPoints"));
  doubtful_->setMarkerShape(QScatterSeries::MarkerShapeCircle);
  doubtful_->setMarkerSize(9);
  doubtful_->setColor(kDoubtfulFrame);
  doubtful_->setBorderColor(kDoubtfulFrame);
  chart_->addSeries(doubtful_);

  marker_ = new QLineSeries;
  marker_->setObjectName(QStringLiteral("FrameMarker"));
  marker_->setPen(QPen(kStatusText, 1, Qt::DashLine));
  chart_->addSeries(marker_);

  xAxis_ = new QCategoryAxis;
  xAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  xAxis_->setLabelsFont(axisFont);
  xAxis_->setRange(0.5, 1.5);
  chart_->addAxis(xAxis_, Qt::AlignBottom);
  series_->attachAxis(xAxis_);
  doubtful_->attachAxis(xAxis_);
  marker_->attachAxis(xAxis_);

  yAxis_ = new QCategoryAxis;
  yAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  yAxis_->setLabelsFont(axisFont);
  chart_->addAxis(yAxis_, Qt::AlignLeft);
  series_->attachAxis(yAxis_);
  doubtful_->attachAxis(yAxis_);
  marker_->attachAxis(yAxis_);

  view_ = new ChartView(chart_, parent, *this);
  view_->setObjectName(QStringLiteral("MSChart1"));
  view_->setRenderHint(QPainter::Antialiasing);
  // Qt Charts reports a line series' bounds without the markers' full size,
  // so a partial repaint leaves the edges of earlier markers behind.
  view_->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);

  present();
}

bool ChannelChart::setRowCount(std::int16_t rows) {
  if (rows < 0)
    return false;
  if (static_cast<std::size_t>(rows) != rows_.size()) {
    rows_.resize(static_cast<std::size_t>(rows));
    labelsChanged_ = true;
  }
  row_ = std::min(row_ == 0 ? 1 : row_, static_cast<int>(rows));
  return true;
}

bool ChannelChart::setRow(std::int16_t row) {
  if (row < 1 || row > rowCount())
    return false;
  row_ = row;
  return true;
}

bool ChannelChart::setColumn(std::int16_t column) { return column == 1; }

bool ChannelChart::setData(double value) {
  if (row_ == 0)
    return false;
  rows_[static_cast<std::size_t>(row_ - 1)].value = value;
  return true;
}

bool ChannelChart::setRowLabel(const QString &label) {
  if (row_ == 0)
    return false;
  QString &current = rows_[static_cast<std::size_t>(row_ - 1)].label;
  if (current != label) {
    current = label;
    labelsChanged_ = true;
  }
  return true;
}

std::optional<double> ChannelChart::data(int row) const {
  if (row < 1 || row > rowCount())
    return std::nullopt;
  return rows_[static_cast<std::size_t>(row - 1)].value;
}

QString ChannelChart::rowLabel(int row) const {
  if (row < 1 || row > rowCount())
    return {};
  return rows_[static_cast<std::size_t>(row - 1)].label;
}

bool ChannelChart::setRowDoubt(int row, const QString &why) {
  if (row < 1 || row > rowCount())
    return false;
  rows_[static_cast<std::size_t>(row - 1)].doubt = why;
  return true;
}

std::optional<int> ChannelChart::rowAt(QPoint pos) const {
  const QPointF at = chart_->mapFromScene(view_->mapToScene(pos));
  const QList<QPointF> points = series_->points();
  double nearest = kPointHitRadius * kPointHitRadius;
  std::optional<int> hit;
  for (const QPointF &point : points) {
    const QPointF offset = chart_->mapToPosition(point, series_) - at;
    const double distance = QPointF::dotProduct(offset, offset);
    if (distance <= nearest) {
      nearest = distance;
      hit = qRound(point.x());
    }
  }
  return hit;
}

std::optional<QString> ChannelChart::pointToolTip(QPoint pos) const {
  const std::optional<int> row = rowAt(pos);
  const std::optional<double> value = row ? data(*row) : std::nullopt;
  if (!value)
    return std::nullopt;
  QString tip =
      QStringLiteral("Frame %1: %2").arg(*row).arg(displayLocale().toString(*value, 'f', 2));
  if (!unit_.isEmpty())
    tip += QLatin1Char(' ') + unit_;
  const QString &doubt = rows_[static_cast<std::size_t>(*row - 1)].doubt;
  if (!doubt.isEmpty())
    tip += QLatin1Char('\n') + doubt;
  return tip;
}

bool ChannelChart::clickAt(QPoint pos) const {
  const std::optional<int> row = rowAt(pos);
  if (!row || !pointClicked_)
    return false;
  pointClicked_(*row);
  return true;
}

void ChannelChart::present() {
  QList<QPointF> points;
  QList<QPointF> doubtful;
  points.reserve(static_cast<qsizetype>(std::min(rows_.size(), std::size_t{kFramesPerStore})));
  Range values{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const std::optional<double> value = rows_[i].value;
    if (!value || !std::isfinite(*value))
      continue;
    points.append(QPointF(static_cast<double>(i + 1), *value));
    if (!rows_[i].doubt.isEmpty())
      doubtful.append(points.last());
    values.low = std::min(values.low, *value);
    values.high = std::max(values.high, *value);
  }
  // Replacing the points with equal ones would still redraw the whole chart.
  if (points != series_->points())
    series_->replace(points);
  if (doubtful != doubtful_->points())
    doubtful_->replace(doubtful);

  const int lastRow = points.isEmpty() ? 0 : static_cast<int>(points.last().x());
  if (labelsChanged_ || lastRow != shownLastRow_)
    presentRowAxis(lastRow);

  if (points.isEmpty())
    values = {0, 1};
  if (values != shownValues_)
    presentValueAxis(values);
  presentMarker(points.isEmpty() ? 0 : static_cast<int>(points.first().x()), lastRow);
}

void ChannelChart::presentMarker(int firstRow, int lastRow) {
  QList<QPointF> line;
  if (firstRow > 0 && markedRow_ >= firstRow && markedRow_ <= lastRow) {
    const auto x = static_cast<double>(markedRow_);
    line = {QPointF(x, yAxis_->min()), QPointF(x, yAxis_->max())};
  }
  if (line != marker_->points())
    marker_->replace(line);
}

void ChannelChart::presentRowAxis(int lastRow) {
  labelsChanged_ = false;
  shownLastRow_ = lastRow;
  for (const QString &label : xAxis_->categoriesLabels())
    xAxis_->remove(label);

  int firstRow = 0;
  for (int r = 1; r <= lastRow && firstRow == 0; ++r) {
    if (data(r))
      firstRow = r;
  }
  if (firstRow == 0) {
    // An axis without categories keeps drawing the grid lines of its last
    // ones: one blank category from edge to edge leaves only the edges.
    xAxis_->setStartValue(0.5);
    xAxis_->append(QStringLiteral(" "), 1.5);
    xAxis_->setRange(0.5, 1.5);
  } else {
    // Half a row beyond each end, and a little more with many rows, so that
    // the end points' markers are not cut by the plot's edge.
    const double room = 0.5 + (lastRow - firstRow) / 100.0;
    xAxis_->setStartValue(firstRow - room);
    const int step = labelStep(lastRow - firstRow + 1);
    for (int r = firstRow; r <= lastRow; ++r) {
      // Rows between the ends are labelled at the step, but not so close to
      // an end that the two labels would run into each other.
      const bool end = r == firstRow || r == lastRow;
      const bool between = r % step == 0 && 2 * (r - firstRow) >= step && 2 * (lastRow - r) >= step;
      const QString &label = rows_[static_cast<std::size_t>(r - 1)].label;
      // The axis takes each label once; a repeated one is left out.
      if ((end || between) && !label.isEmpty())
        xAxis_->append(label, r);
    }
    xAxis_->setRange(firstRow - room, lastRow + room);
  }

  // Rows after the last one with a value: frames that were counted, whose
  // values the stores did not keep.
  const int rows = rowCount();
  QString note;
  if (lastRow > 0 && rows == lastRow + 1)
    note = QStringLiteral("frame %1 counted, not kept").arg(rows);
  else if (lastRow > 0 && rows > lastRow + 1)
    note = QStringLiteral("frames %1-%2 counted, not kept").arg(lastRow + 1).arg(rows);
  if (chart_->title() != note)
    chart_->setTitle(note);
}

void ChannelChart::presentValueAxis(Range values) {
  shownValues_ = values;
  const ValueScale scale = valueScale(values.low, values.high);
  for (const QString &label : yAxis_->categoriesLabels())
    yAxis_->remove(label);
  const QLocale locale = displayLocale();
  // Each label sits on the end of its category; the first category starts a
  // step below the axis, where it is not drawn.
  yAxis_->setStartValue(static_cast<double>(scale.first - 1) * scale.step);
  for (long long tick = scale.first; tick <= scale.last; ++tick) {
    // A tick of 0 is +0.0, which is never written with a minus sign.
    const double value = static_cast<double>(tick) * scale.step;
    yAxis_->append(locale.toString(value, scale.format, scale.precision), value);
  }
  yAxis_->setRange(static_cast<double>(scale.first) * scale.step,
                   static_cast<double>(scale.last) * scale.step);
}

ChartAccess::ChartAccess(ChannelChart &chart) : chart_(chart) { ++chart_.accessCount_; }

ChartAccess::~ChartAccess() {
  if (--chart_.accessCount_ == 0)
    chart_.present();
}

void plotChannel(const TelemetryState &state, int index, const QString &caption,
                 const QString &unit, QGroupBox &chartFrame, ChannelChart &channelChart) {
  const std::optional<FrameKind> kind = kindOfChannel(index);
  if (!kind)
    return;

  const QString name = withoutTrailingBlanks(caption);
  chartFrame.setTitle(unit.isEmpty() ? name
                                     : name + QStringLiteral(" [") + unit + QLatin1Char(']'));

  ChartAccess chart(channelChart);
  chart->setValueUnit(unit);
  const std::optional<std::int16_t> count = toInt16(countOf(state, *kind));
  // A count the chart cannot take ends the plot: the caption is set, no row
  // is written.
  if (!count || !chart->setRowCount(*count))
    return;

  const FrameStore &store = storeOf(state, *kind);
  const int rows = chart->rowCount();
  for (int r = 1; r <= rows; ++r) {
    if (!chart->setRow(static_cast<std::int16_t>(r)) || !chart->setColumn(1))
      return;
    const std::optional<double> value = readSlot(store, r, index);
    // There is no record past frame 100: the plot ends at this row, and it
    // and the rows after it keep no value and no label.
    if (!value)
      return;
    if (!chart->setData(*value) || !chart->setRowLabel(QString::number(r)))
      return;
  }
}

} // namespace quendal
