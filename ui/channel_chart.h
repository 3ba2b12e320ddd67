#pragma once

// The chart of one channel over all stored frames of its kind.
//
// ChannelChart shows a grid as a line chart: rows numbered from 1, each with a
// text label and a value in column 1 (the only column). Row r is drawn at x = r
// with its label under it; rows without a value are left out of the line.
// plotChannel fills the grid from the frame stores through the five grid
// operations, one call per operation, so that it reads as the chart's own
// contract: number of rows, current row, current column, cell data, row label.

#include "decoder/telemetry_state.h"
#include "ui/main_window_controls.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QWidget;

QT_BEGIN_NAMESPACE
class QCategoryAxis;
class QChart;
class QChartView;
class QLineSeries;
class QValueAxis;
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

private:
  friend class ChartAccess;
  struct Row {
    std::optional<double> value;
    QString label;
  };
  struct Range {
    double low;
    double high;
    bool operator==(const Range &) const = default;
  };

  // Brings the drawing up to date with the grid; changes only what differs.
  void present();
  void presentLabels();

  QChartView *view_ = nullptr;
  QChart *chart_ = nullptr;
  QLineSeries *series_ = nullptr;
  QCategoryAxis *xAxis_ = nullptr;
  QValueAxis *yAxis_ = nullptr;

  std::vector<Row> rows_;
  int row_ = 0; // current row, 0 when the grid is empty
  int accessCount_ = 0;
  bool labelsChanged_ = true;
  std::optional<Range> shownValues_;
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

// Charts channel `index` (0..19): titles Frame1 with the caption of
// Option1(index), trailing blanks removed, and " [unit]" from Label2(index)
// unless the unit is empty; then gives the chart one row per frame that the
// channel's kind counted, row r holding record r's value and the label "r".
// Channel 19 is charted with its stored number, not as ON/OFF.
//
// Stops at the first step that fails, keeping what was written so far:
// - an index outside 0..19 has no option button: nothing changes;
// - a count above 32767 does not fit the chart's row number: the caption is
//   set, the rows stay as they were;
// - a count above 100 leaves rows 101 and on without value and label, since
//   the stores end at frame 100; the chart keeps the larger number of rows.
void plotChannel(const TelemetryState &state, MainWindowControls &controls, int index);

} // namespace quendal
