#pragma once

// The chart of one channel over all stored frames of its kind.
//
// ChannelChart shows a grid as a line chart: rows numbered from 1, each with a
// text label and a value in column 1 (the only column). Row r is drawn at x = r
// with its label under it; rows without a value are left out of the line.
// plotChannel fills the grid from the frame stores through the five grid
// operations, one call per operation, so that it reads as the chart's own
// contract: number of rows, current row, current column, cell data, row label.
//
// What the chart draws after each plot:
// - the x axis runs from the first to the last row that has a value, and
//   labels both of them; rows in between are labelled at a round step;
// - rows after the last one with a value are frames that were counted but not
//   kept (the stores end at frame 100): the chart says so above the plot,
//   "frames 101-6512 counted, not kept";
// - the y axis ticks lie at round values, all labelled with the same number of
//   decimals (at least one, as in the value boxes; steps of a million and more
//   with an exponent), without grouping and never as "-0.0";
// - hovering a point shows "Frame 7: 41.23 C" as its tooltip; elsewhere the
//   view's own tooltip applies;
// - a row whose value was read from a doubtful field is drawn again on top in
//   the amber of a doubtful value box, and its tooltip adds why it is
//   doubtful, in the value box's words;
// - the marked row (the frame the panel shows) has a dashed vertical line
//   across the plot when it lies between the first and the last row with a
//   value;
// - a left click on a point hands its row to the point-click handler (the
//   panel then shows that frame);
// - the whole view is repainted on every change, so no marker of an earlier
//   plot stays behind (Qt Charts draws a line series' markers beyond the
//   bounds it reports for it, and a partial repaint would leave their edges).

#include "decoder/telemetry_state.h"

#include <QPoint>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QGroupBox;
class QWidget;

QT_BEGIN_NAMESPACE
class QCategoryAxis;
class QChart;
class QChartView;
class QLineSeries;
class QScatterSeries;
QT_END_NAMESPACE

namespace quendal {

class ChannelChart {
public:
  // Creates the chart view as a child of `parent` (which owns it), with the
  // object name "MSChart1" and an empty grid.
  explicit ChannelChart(QWidget *parent);
  ChannelChart(const ChannelChart &) = delete;
  ChannelChart &operator=(const ChannelChart &) = delete;

  QChartView *view() const { return view_; }

  // Number of rows. A negative count is refused (false, nothing changes).
  // Rows that stay keep their value and label; new rows have neither. The
  // current row moves down to the last row when it lies beyond it.
  bool setRowCount(std::int16_t rows);
  std::int16_t rowCount() const { return static_cast<std::int16_t>(rows_.size()); }

  // Current row (1..rowCount) and column (only 1); any other number is
  // refused and leaves the current cell as it was.
  bool setRow(std::int16_t row);
  bool setColumn(std::int16_t column);

  // Value of the current cell and label of the current row; false when there
  // is no current row (an empty grid).
  bool setData(double value);
  bool setRowLabel(const QString &label);

  // What row `row` (1..rowCount) holds: nothing / the empty text when it has
  // no value / label, or when there is no such row.
  std::optional<double> data(int row) const;
  QString rowLabel(int row) const;

  // The unit that a point's tooltip puts after its value; may be empty.
  void setValueUnit(const QString &unit) { unit_ = unit; }

  // Why the value of row `row` (1..rowCount) is doubtful; empty: it is not.
  // A row that is out of range is refused (false).
  bool setRowDoubt(int row, const QString &why);

  // The row that the panel shows (its frame); 0 marks none.
  void setMarkedRow(int row) { markedRow_ = row; }
  int markedRow() const { return markedRow_; }

  // What a left click on the drawn point of a row runs, with that row.
  void setPointClicked(std::function<void(int row)> clicked) { pointClicked_ = std::move(clicked); }

  // The row whose drawn point lies at `pos` in the view's viewport (within a
  // few pixels; the nearest one), else nothing.
  std::optional<int> rowAt(QPoint pos) const;

  // The tooltip for `pos` in the view's viewport: "Frame r: value unit" when
  // it lies on the drawn point of row r (the value with two decimals), and on
  // a second line why the value is doubtful when it is; else nothing.
  std::optional<QString> pointToolTip(QPoint pos) const;

  // A left click at `pos` in the viewport: runs the point-click handler for
  // the row whose point lies there; false when there is none.
  bool clickAt(QPoint pos) const;

private:
  friend class ChartAccess;
  struct Row {
    std::optional<double> value;
    QString label;
    QString doubt;
  };
  struct Range {
    double low;
    double high;
    bool operator==(const Range &) const = default;
  };

  // Brings the drawing up to date with the grid; changes only what differs.
  void present();
  void presentRowAxis(int lastRowWithValue);
  void presentValueAxis(Range values);
  void presentMarker(int firstRow, int lastRow);

  QChartView *view_ = nullptr;
  QChart *chart_ = nullptr;
  QLineSeries *series_ = nullptr;
  // The doubtful rows' points, drawn over the line's in amber.
  QScatterSeries *doubtful_ = nullptr;
  // The marked row's vertical line.
  QLineSeries *marker_ = nullptr;
  QCategoryAxis *xAxis_ = nullptr;
  QCategoryAxis *yAxis_ = nullptr;

  std::vector<Row> rows_;
  int row_ = 0; // current row, 0 when the grid is empty
  int markedRow_ = 0;
  std::function<void(int row)> pointClicked_;
  int accessCount_ = 0;
  bool labelsChanged_ = true;
  int shownLastRow_ = -1;
  std::optional<Range> shownValues_;
  QString unit_;
};

// The program's hold on the chart while it writes to it. The writes show on
// screen when the last ChartAccess ends, also when the writer stops half way.
class ChartAccess {
public:
  explicit ChartAccess(ChannelChart &chart);
  ~ChartAccess();
  ChartAccess(const ChartAccess &) = delete;
  ChartAccess &operator=(const ChartAccess &) = delete;

  ChannelChart *operator->() const { return &chart_; }

private:
  ChannelChart &chart_;
};

// Charts channel `index` (0..19) of `state`: titles `chartFrame` (Frame1) with
// `caption` (the channel button's text), trailing blanks removed, and
// " [unit]" unless `unit` is empty; then gives `chart` one row per frame that
// the channel's kind counted, row r holding record r's value and the label
// "r". Channel 19 is charted with its stored number, not as ON/OFF.
//
// Stops at the first step that fails, keeping what was written so far:
// - an index outside 0..19 is no channel: nothing changes;
// - a count above 32767 does not fit the chart's row number: the caption is
//   set, the rows stay as they were;
// - a count above 100 leaves rows 101 and on without value and label, since
//   the stores end at frame 100; the chart keeps the larger number of rows.
// `unit` also goes to the points' tooltips.
void plotChannel(const TelemetryState &state, int index, const QString &caption,
                 const QString &unit, QGroupBox &chartFrame, ChannelChart &chart);

} // namespace quendal
