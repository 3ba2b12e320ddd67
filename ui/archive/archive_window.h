#pragma once

// The archive window: the station archive beside the main window, a window
// of its own ("Archive" in the File menu). Above, the frames in a table
// (object name "ArchiveTable": time in UTC, station, kind, the 20 values,
// the doubtful fields) of a date range and a kind ("ArchiveFrom",
// "ArchiveTo", "ArchiveAllDates", "ArchiveKind"), in time order, the newest
// first at a click on the time column's header; "Stations merged"
// ("ArchiveMerged") shows each frame several stations heard once, with the
// stations and, for a field whose copies disagree, each one's reading.
// Below, the channels ticked
// in a list ("ArchiveChannels") charted against UTC time ("ArchiveChart"):
// for each pixel of the time axis the mean of the frames it covers as a
// line, their minimum and maximum as a band, and the means of pixels with
// a doubtful field as amber points apart. The wheel zooms about the mouse
// (from ten minutes to all the archive holds), a drag or the arrow keys pan,
// Home shows everything; each view is read from the archive anew, brought
// down to the chart's pixels. Beside it the passes in view ("ArchivePasses":
// frames no more than 10 minutes apart) with the first ticked channel's
// minimum, maximum and mean. New frames (listening) show at once: the table
// is counted again, and a view that reached the newest frame moves on with
// it.

#include "archive/archive.h"

#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QListWidget;
class QTableView;
class QTableWidget;
class QTimer;

class QChart;
class QChartView;
class QDateTimeAxis;
class QValueAxis;

namespace quendal {

class ArchiveTable;
class ArchiveChartView;

class ArchiveWindow : public QWidget {
  Q_OBJECT

public:
  explicit ArchiveWindow(QWidget *parent = nullptr);
  ~ArchiveWindow() override;

  // The archive shown; it must outlive the window or be set again (nullptr)
  // before it goes.
  void setArchive(archive::Archive *archive);

  // Frames were added: the table and the chart read the archive again.
  void framesAdded();

  // The chart's view, in UTC seconds.
  UtcSeconds viewFrom() const { return viewFrom_; }
  UtcSeconds viewTo() const { return viewTo_; }
  void setView(UtcSeconds from, UtcSeconds to);
  // Shows all that the archive holds.
  void showAll();
  // Zooms by `factor` (below 1: in) about the time `at`; pans by a share
  // of the view.
  void zoom(double factor, UtcSeconds at);
  void pan(double share);
  // Ticks channel `channel` in the list (charting it) or not.
  void setChannelCharted(int channel, bool charted);

  ArchiveTable *table() const { return table_; }
  QChart *chart() const;

  // The shortest and the longest view.
  static constexpr UtcSeconds kShortestView = 10 * 60;

private:
  void applyFilter();
  void replot();
  void fillPasses(int channel);
  std::vector<int> chartedChannels() const;

  archive::Archive *archive_ = nullptr;
  ArchiveTable *table_ = nullptr;
  QTableView *tableView_ = nullptr;
  QDateTimeEdit *from_ = nullptr;
  QDateTimeEdit *to_ = nullptr;
  QCheckBox *allDates_ = nullptr;
  QComboBox *kind_ = nullptr;
  QCheckBox *merged_ = nullptr;
  QListWidget *channels_ = nullptr;
  ArchiveChartView *chartView_ = nullptr;
  QDateTimeAxis *timeAxis_ = nullptr;
  QValueAxis *valueAxis_ = nullptr;
  QTableWidget *passes_ = nullptr;
  QLabel *note_ = nullptr;
  QTimer *replotTimer_ = nullptr;
  UtcSeconds viewFrom_ = 0;
  UtcSeconds viewTo_ = 0;
  bool viewFollowsNewest_ = true;
};

} // namespace quendal
