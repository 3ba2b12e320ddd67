/*
 * Keeps a chart of numbered rows, counted from 1, each with an optional value and a label. setRow
 * picks the current row, and setData and setRowLabel write to it. Nothing is drawn while it is
 * written: ChartAccess counts nested users, and the last one to go calls present, which passes the
 * points, the axis labels and the value range to Qt Charts only when they changed. plotChannel
 * fills the chart for one channel from the telemetry state, one row a frame, each labelled with
 * its number.
 */
#include "ui/channel_chart.h"

#include "ui/window_look.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QRadioButton>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quendal {
namespace {

// At most this many row labels fit under the chart; with more rows only row 1
// and every step-th row are labelled.
constexpr int kMaxShownLabels = 12;

// Returns the smallest of 1, 2, 5, 10, 20, 50 and so on that brings rows divided by it below
// kMaxShownLabels. For 30 rows, 30/1 = 30 and 30/2 = 15, but 30/5 = 6, so the step is 5. Zero rows
// give 1.
int labelStep(int rows) {
  for (int step = 1;; step *= 10) {
    for (const int factor : {1, 2, 5}) {
      if (rows / (step * factor) < kMaxShownLabels)
        return step * factor;
    }
  }
}

// Gives nothing for a value outside the int16 range rather than letting it wrap.
std::optional<std::int16_t> toInt16(std::int32_t value) {
  if (value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int16_t>(value);
}

// Strips trailing spaces only, not other blanks or leading ones.
QString withoutTrailingBlanks(QString text) {
  qsizetype end = text.size();
  while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
    --end;
  text.truncate(end);
  return text;
}

} // namespace

// The parent is given to the chart view. The x range 0.5 to 1.5 frames a single row, and y starts
// at 0 to 1.
ChannelChart::ChannelChart(QWidget *parent) {
  chart_ = new QChart;
  chart_->legend()->hide();
  chart_->setBackgroundRoundness(0);
  chart_->setMargins(QMargins(2, 4, 8, 2));
  chart_->layout()->setContentsMargins(0, 0, 0, 0);
  chart_->setLocalizeNumbers(true);
  chart_->setLocale(QLocale::system());

  series_ = new QLineSeries;
  series_->setPointsVisible(true);
  series_->setMarkerSize(5);
  chart_->addSeries(series_);

  const QFont axisFont = sansSerifFont(8.25);
  xAxis_ = new QCategoryAxis;
  xAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  xAxis_->setLabelsFont(axisFont);
  xAxis_->setRange(0.5, 1.5);
  chart_->addAxis(xAxis_, Qt::AlignBottom);
  series_->attachAxis(xAxis_);

  yAxis_ = new QValueAxis;
  yAxis_->setLabelsFont(axisFont);
  yAxis_->setRange(0, 1);
  chart_->addAxis(yAxis_, Qt::AlignLeft);
  series_->attachAxis(yAxis_);

  view_ = new QChartView(chart_, parent);
  view_->setObjectName(QStringLiteral("MSChart1"));
  view_->setRenderHint(QPainter::Antialiasing);
}

// A negative count is refused. A resize keeps the rows that remain and marks the labels for
// redrawing. The current row becomes 1 if unset, and is clamped to the count: row 5 with 3 rows
// becomes 3, and 0 rows leave none, so setData then fails.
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

// Only column 1 exists, and no state changes here.
bool ChannelChart::setColumn(std::int16_t column) { return column == 1; }

// Without a current row, for example after setRowCount(0), nothing is written.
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

// Rows without a value, or with a non-finite one, are left out. Each point's x is its row number.
void ChannelChart::present() {
  QList<QPointF> points;
  points.reserve(static_cast<qsizetype>(rows_.size()));
  Range values{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const std::optional<double> value = rows_[i].value;
    if (!value || !std::isfinite(*value))
      continue;
    points.append(QPointF(static_cast<double>(i + 1), *value));
    values.low = std::min(values.low, *value);
    values.high = std::max(values.high, *value);
  }
  // Replacing the points with equal ones would still redraw the whole chart.
  if (points != series_->points())
    series_->replace(points);

  if (labelsChanged_)
    presentLabels();

  // With no points the value range falls back to 0 to 1.
  if (points.isEmpty())
    values = {0, 1};
  // The axis is touched only when the value range changed. The margin is 10% of the span, or for
  // flat values 10% of their magnitude with 1 at least. applyNiceNumbers may widen the range
  // further.
  if (values != shownValues_) {
    shownValues_ = values;
    const double span = values.high - values.low;
    const double margin = span > 0 ? span * 0.1 : std::max(std::abs(values.high) * 0.1, 1.0);
    yAxis_->setRange(values.low - margin, values.high + margin);
    yAxis_->applyNiceNumbers();
  }
}

// Removes every old category, then labels row 1 and every step-th row that has a label. The range
// is at least one row wide.
void ChannelChart::presentLabels() {
  labelsChanged_ = false;
  for (const QString &label : xAxis_->categoriesLabels())
    xAxis_->remove(label);
  const int rows = rowCount();
  const int step = labelStep(rows);
  xAxis_->setStartValue(0.5);
  for (int r = 1; r <= rows; ++r) {
    const QString &label = rows_[static_cast<std::size_t>(r - 1)].label;
    // The axis takes each label once; a repeated one is left out.
    if ((r == 1 || r % step == 0) && !label.isEmpty())
      xAxis_->append(label, r);
  }
  xAxis_->setRange(0.5, std::max(rows, 1) + 0.5);
}

// Nested accesses only count up. The outermost one's destructor presents, so two nested accesses
// draw once.
ChartAccess::ChartAccess(ChannelChart &chart) : chart_(chart) { ++chart_.accessCount_; }

ChartAccess::~ChartAccess() {
  if (--chart_.accessCount_ == 0)
    chart_.present();
}

// The caption is "name [unit]", or the name alone without a unit. The ChartAccess is made before
// any write, so present runs on each return after it, the early ones included.
void plotChannel(const TelemetryState &state, MainWindowControls &controls, int index) {
  // Only channels 0..19 have an option button to take the name from.
  const std::optional<FrameKind> kind = kindOfChannel(index);
  if (!kind)
    return;
  const auto channel = static_cast<std::size_t>(index);

  const QString name = withoutTrailingBlanks(controls.channelButtons[channel]->text());
  const QString unit = controls.unitLabels[channel]->text();
  controls.chartFrame->setTitle(
      unit.isEmpty() ? name : name + QStringLiteral(" [") + unit + QLatin1Char(']'));

  ChartAccess chart(*controls.chart);
  const std::optional<std::int16_t> count = toInt16(countOf(state, *kind));
  // A count the chart cannot take ends the plot: the caption is set, no row
  // is written.
  if (!count || !chart->setRowCount(*count))
    return;

  const FrameStore &store = storeOf(state, *kind);
  const int rows = chart->rowCount();
  for (int r = 1; r <= rows; ++r) {
    // setColumn(1) always succeeds, so only an out-of-range row ends the loop here.
    if (!chart->setRow(static_cast<std::int16_t>(r)) || !chart->setColumn(1))
      return;
    const std::optional<double> value = readSlot(store, r, index);
    // There is no record past frame 100: the plot ends at this row, and it
    // and the rows after it keep no value and no label.
    if (!value)
      return;
    // Each row is labelled with its own number.
    if (!chart->setData(*value) || !chart->setRowLabel(QString::number(r)))
      return;
  }
}

} // namespace quendal
