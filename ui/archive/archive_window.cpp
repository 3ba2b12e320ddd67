/*
 * Builds the archive window around three parts that share one view span, viewFrom_ to viewTo_. The
 * filter row feeds ArchiveTable through applyFilter. The chart's range is set only in setView,
 * which zoom, pan, showAll, applyFilter and framesAdded all go through. setView restarts a
 * single-shot timer, so a burst of view changes ends in one replot. replot reads bucketed series
 * for each ticked channel and then fills the passes table for the first of them. ArchiveChartView
 * turns the wheel, drags and keys into zoom and pan calls. showAll sets viewFollowsNewest_, zoom
 * and pan clear it, and framesAdded reads it.
 */
#include "ui/archive/archive_window.h"

#include "ui/archive/archive_table.h"
#include "ui/core/core_text.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QScatterSeries>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quendal {
namespace {

// The amber of a doubtful value box.
const QColor kDoubtful(230, 140, 0);
// Seconds in a day, for the default week-long view and the axis format thresholds in setView.
constexpr UtcSeconds kDay = 86400;

// The time axis takes QDateTime values, so view seconds are turned into UTC datetimes here.
QDateTime utc(UtcSeconds seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

// Gives "index: caption", or "index: caption [unit]" when the unit is not empty. The same text
// labels the channel list and names the mean series, so both match.
QString channelName(int channel) {
  // No bounds check here: callers pass only 0 to kChannelCount - 1.
  const TelemetryChannel &c = ChannelTable[static_cast<std::size_t>(channel)];
  return c.unit.empty() ? QStringLiteral("%1: %2").arg(channel).arg(fromCore(c.caption))
                        : QStringLiteral("%1: %2 [%3]")
                              .arg(channel)
                              .arg(fromCore(c.caption), fromCore(c.unit));
}

} // namespace

// The chart: the wheel zooms about the mouse, a drag and the arrow keys pan,
// Home shows all.
class ArchiveChartView : public QChartView {
public:
  ArchiveChartView(QChart *chart, ArchiveWindow &window) : QChartView(chart), window_(window) {
    setFocusPolicy(Qt::StrongFocus);
    setRenderHint(QPainter::Antialiasing);
  }

protected:
  // A wheel notch is 120 units of angle delta. One notch away from the user gives 0.8, showing 80%
  // of the span. One notch toward the user gives 0.8^-1 = 1.25. The time under the mouse stays
  // where it is.
  void wheelEvent(QWheelEvent *event) override {
    const double steps = event->angleDelta().y() / 120.0;
    // A purely horizontal wheel gives 0 steps and changes nothing.
    if (steps == 0)
      return;
    window_.zoom(std::pow(0.8, steps), timeAt(event->position().x()));
    event->accept();
  }
  // The position is noted for any button, but only a left press starts a drag.
  void mousePressEvent(QMouseEvent *event) override {
    dragFrom_ = event->position().x();
    dragging_ = event->button() == Qt::LeftButton;
    QChartView::mousePressEvent(event);
  }
  // Pans by the pixels moved as a share of the plot width. A 100-pixel drag to the left on a
  // 500-pixel plot calls pan(0.2), moving the view a fifth of its span later. dragFrom_ is reset
  // each time, so each move pans only by its own step.
  void mouseMoveEvent(QMouseEvent *event) override {
    if (dragging_) {
      const double width = chart()->plotArea().width();
      if (width > 0) {
        window_.pan((dragFrom_ - event->position().x()) / width);
        dragFrom_ = event->position().x();
      }
    }
    QChartView::mouseMoveEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent *event) override {
    dragging_ = false;
    QChartView::mouseReleaseEvent(event);
  }
  // Left and Right pan a quarter of the span, Plus or Up halves the span about its middle, Minus
  // or Down doubles it, and Home shows all. Any other key goes to QChartView and is not accepted
  // here.
  void keyPressEvent(QKeyEvent *event) override {
    const UtcSeconds middle = window_.viewFrom() + (window_.viewTo() - window_.viewFrom()) / 2;
    switch (event->key()) {
    case Qt::Key_Left: window_.pan(-0.25); break;
    case Qt::Key_Right: window_.pan(0.25); break;
    case Qt::Key_Plus:
    case Qt::Key_Up: window_.zoom(0.5, middle); break;
    case Qt::Key_Minus:
    case Qt::Key_Down: window_.zoom(2.0, middle); break;
    case Qt::Key_Home: window_.showAll(); break;
    default: QChartView::keyPressEvent(event); return;
    }
    event->accept();
  }

private:
  // Maps a pixel x to a time in the view, clamped to the plot's edges. An unlaid plot of zero
  // width gives the middle. Example: view 0 to 1000 s with x three quarters across gives 750.
  UtcSeconds timeAt(double x) const {
    const QRectF plot = chart()->plotArea();
    const double share =
        plot.width() > 0 ? std::clamp((x - plot.left()) / plot.width(), 0.0, 1.0) : 0.5;
    return window_.viewFrom() +
           static_cast<UtcSeconds>(share *
                                   static_cast<double>(window_.viewTo() - window_.viewFrom()));
  }

  ArchiveWindow &window_;
  double dragFrom_ = 0;
  bool dragging_ = false;
};

// Builds the widgets and connects them. The last step reads the table once, and the chart keeps a
// view of 0 to 0 until setView first runs, for example through showAll in setArchive.
ArchiveWindow::ArchiveWindow(QWidget *parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("ArchiveWindow"));
  setWindowTitle(QStringLiteral("Archive - Quendal CW Telemetry Decoder (Orvane)"));
  resize(1100, 760);

  // The filter.
  from_ = new QDateTimeEdit;
  from_->setObjectName(QStringLiteral("ArchiveFrom"));
  to_ = new QDateTimeEdit;
  to_->setObjectName(QStringLiteral("ArchiveTo"));
  // The edits work in UTC, in the same text form as the table's time column.
  for (QDateTimeEdit *edit : {from_, to_}) {
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    edit->setCalendarPopup(true);
  }
  // A week up to now is the range offered, but "All dates" starts checked, so it counts only once
  // that is unticked.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  from_->setDateTime(now.addDays(-7));
  to_->setDateTime(now);
  allDates_ = new QCheckBox(QStringLiteral("All dates"));
  allDates_->setObjectName(QStringLiteral("ArchiveAllDates"));
  allDates_->setChecked(true);
  kind_ = new QComboBox;
  kind_->setObjectName(QStringLiteral("ArchiveKind"));
  kind_->addItem(QStringLiteral("All kinds"));
  // Item 0 is "All kinds", and item i + 1 is FrameKinds[i]; applyFilter relies on this offset of
  // one.
  for (const FrameKindInfo &info : FrameKinds)
    kind_->addItem(kindName(info.kind));
  merged_ = new QCheckBox(QStringLiteral("Stations merged"));
  merged_->setObjectName(QStringLiteral("ArchiveMerged"));
  merged_->setToolTip(QStringLiteral("One row for each frame several stations heard, a field "
                                     "whose copies disagree amber with each station's reading"));
  note_ = new QLabel;
  note_->setObjectName(QStringLiteral("ArchiveNote"));
  auto *filterRow = new QHBoxLayout;
  filterRow->addWidget(allDates_);
  filterRow->addWidget(new QLabel(QStringLiteral("From (UTC)")));
  filterRow->addWidget(from_);
  filterRow->addWidget(new QLabel(QStringLiteral("to")));
  filterRow->addWidget(to_);
  filterRow->addWidget(kind_);
  filterRow->addWidget(merged_);
  filterRow->addWidget(note_, 1);

  // The table.
  table_ = new ArchiveTable(this);
  tableView_ = new QTableView;
  tableView_->setObjectName(QStringLiteral("ArchiveTable"));
  tableView_->setModel(table_);
  tableView_->setSortingEnabled(true);
  // The indicator starts ascending on the time column, the oldest-first order the table starts in.
  tableView_->horizontalHeader()->setSortIndicator(ArchiveTable::kTimeColumn, Qt::AscendingOrder);
  tableView_->verticalHeader()->setDefaultSectionSize(tableView_->fontMetrics().height() + 6);
  tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Widens the time column to hold a full timestamp plus some padding.
  tableView_->horizontalHeader()->resizeSection(
      ArchiveTable::kTimeColumn,
      tableView_->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-14 10:22:03")) + 24);

  // The chart.
  auto *chart = new QChart;
  chart->legend()->setAlignment(Qt::AlignBottom);
  timeAxis_ = new QDateTimeAxis;
  timeAxis_->setTitleText(QStringLiteral("UTC"));
  timeAxis_->setTickCount(7);
  valueAxis_ = new QValueAxis;
  chart->addAxis(timeAxis_, Qt::AlignBottom);
  chart->addAxis(valueAxis_, Qt::AlignLeft);
  // The view keeps a reference to this window, for zoom, pan and the current view.
  chartView_ = new ArchiveChartView(chart, *this);
  chartView_->setObjectName(QStringLiteral("ArchiveChart"));
  chartView_->setMinimumHeight(260);

  channels_ = new QListWidget;
  channels_->setObjectName(QStringLiteral("ArchiveChannels"));
  for (int c = 0; c < kChannelCount; ++c) {
    auto *item = new QListWidgetItem(channelName(c), channels_);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    // Only channel 8 starts ticked.
    item->setCheckState(c == 8 ? Qt::Checked : Qt::Unchecked);
  }
  channels_->setMaximumWidth(230);
  // A tick change replots at once rather than through the timer.
  connect(channels_, &QListWidget::itemChanged, this, [this] { replot(); });

  // Six columns, matching the six cells fillPasses writes for each pass.
  passes_ = new QTableWidget(0, 6);
  passes_->setObjectName(QStringLiteral("ArchivePasses"));
  passes_->setHorizontalHeaderLabels(
      {QStringLiteral("Pass (UTC)"), QStringLiteral("Until"), QStringLiteral("Frames (+doubtful)"),
       QStringLiteral("Minimum"), QStringLiteral("Maximum"), QStringLiteral("Mean")});
  passes_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  passes_->verticalHeader()->hide();
  passes_->setMinimumWidth(380);
  passes_->setMaximumWidth(520);

  auto *below = new QHBoxLayout;
  below->addWidget(channels_);
  below->addWidget(chartView_, 1);
  below->addWidget(passes_);
  auto *belowWidget = new QWidget;
  belowWidget->setLayout(below);
  auto *splitter = new QSplitter(Qt::Vertical);
  splitter->addWidget(tableView_);
  splitter->addWidget(belowWidget);
  splitter->setStretchFactor(1, 1);

  auto *layout = new QVBoxLayout(this);
  layout->addLayout(filterRow);
  layout->addWidget(splitter, 1);

  // Views follow each other quickly while zooming: each is read once the
  // wheel rests for a moment.
  replotTimer_ = new QTimer(this);
  replotTimer_->setSingleShot(true);
  // 40 ms of quiet after the last setView before replot runs.
  replotTimer_->setInterval(40);
  connect(replotTimer_, &QTimer::timeout, this, &ArchiveWindow::replot);
  // Any change of dates, of the All dates box or of the kind reads the table again.
  for (QDateTimeEdit *edit : {from_, to_})
    connect(edit, &QDateTimeEdit::dateTimeChanged, this, &ArchiveWindow::applyFilter);
  connect(allDates_, &QCheckBox::toggled, this, &ArchiveWindow::applyFilter);
  connect(kind_, &QComboBox::currentIndexChanged, this, &ArchiveWindow::applyFilter);
  // The table must switch mode before applyFilter reads it, so the new rows follow the new mode.
  connect(merged_, &QCheckBox::toggled, this, [this](bool on) {
    table_->setMerged(on);
    applyFilter();
  });
  applyFilter();
}

ArchiveWindow::~ArchiveWindow() = default;

QChart *ArchiveWindow::chart() const { return chartView_->chart(); }

// The table gets the archive first, so applyFilter counts its frames. showAll then frames every
// dated frame and turns on following the newest.
void ArchiveWindow::setArchive(archive::Archive *archive) {
  archive_ = archive;
  table_->setArchive(archive);
  applyFilter();
  showAll();
}

// Builds a Filter from the widgets. Both ends are set only when All dates is unticked, and the
// kind only for an item after "All kinds". The note shows the count in the locale's number format,
// or the table's error.
void ArchiveWindow::applyFilter() {
  archive::Filter filter;
  from_->setEnabled(!allDates_->isChecked());
  to_->setEnabled(!allDates_->isChecked());
  if (!allDates_->isChecked()) {
    filter.from = from_->dateTime().toSecsSinceEpoch();
    filter.to = to_->dateTime().toSecsSinceEpoch();
  }
  if (kind_->currentIndex() > 0)
    filter.kind = FrameKinds[static_cast<std::size_t>(kind_->currentIndex() - 1)].kind;
  table_->setFilter(filter);
  note_->setText(table_->error().isEmpty()
                     ? QStringLiteral("%1 frames").arg(QLocale().toString(table_->rowCount()))
                     : table_->error());
  // Only a range whose end is after its start moves the chart. Otherwise the current view is kept.
  if (!allDates_->isChecked() && filter.from && filter.to && *filter.to > *filter.from)
    setView(*filter.from, *filter.to);
}

// The span is taken before applyFilter, which may move the view through setView.
void ArchiveWindow::framesAdded() {
  const UtcSeconds span = viewTo_ - viewFrom_;
  applyFilter();
  if (archive_ == nullptr)
    return;
  // undated = false leaves out frames without a time. The single frame read below uses the same
  // arguments showAll uses to find its last frame.
  archive::Filter dated;
  dated.undated = false;
  // A view that reached the newest frame moves on with the new ones.
  if (viewFollowsNewest_) {
    std::int64_t frames = 0;
    if (archive_->count(dated, frames).ok && frames > 0) {
      std::vector<archive::StoredFrame> last;
      archive_->page(dated, 0, 1, last, true);
      if (!last.empty() && last.front().time && *last.front().time > viewTo_) {
        // Keeps the span and ends the view a minute past the newest frame. For a span of 3600 s
        // and a newest frame at T, the view becomes T - 3540 to T + 60. The return skips replot,
        // since setView has already scheduled it.
        setView(*last.front().time - span + 60, *last.front().time + 60);
        return;
      }
    }
  }
  // The view stays put, but its data are read again to show the new frames.
  replot();
}

// With no open archive, or no dated frame, it falls back to the week up to now.
void ArchiveWindow::showAll() {
  viewFollowsNewest_ = true;
  if (archive_ == nullptr || !archive_->isOpen()) {
    setView(QDateTime::currentSecsSinceEpoch() - 7 * kDay, QDateTime::currentSecsSinceEpoch());
    return;
  }
  archive::Filter dated;
  dated.undated = false;
  std::vector<archive::StoredFrame> first, last;
  archive_->page(dated, 0, 1, first, false);
  archive_->page(dated, 0, 1, last, true);
  if (first.empty() || last.empty()) {
    setView(QDateTime::currentSecsSinceEpoch() - 7 * kDay, QDateTime::currentSecsSinceEpoch());
    return;
  }
  // Relies on the dated filter returning frames that carry a time.
  const UtcSeconds from = *first.front().time;
  const UtcSeconds to = *last.front().time;
  // The margin is a fiftieth of the span, with 60 s at least. Ten days (864000 s) gives 17280 s,
  // and a 1000 s span gives 60 s.
  const UtcSeconds margin = std::max<UtcSeconds>((to - from) / 50, 60);
  setView(from - margin, to + margin);
}

// A span shorter than kShortestView, even a reversed one, is widened about its middle to exactly
// kShortestView. Example: 1000 to 1200 has middle 1100 and becomes 800 to 1400.
void ArchiveWindow::setView(UtcSeconds from, UtcSeconds to) {
  if (to - from < kShortestView) {
    const UtcSeconds middle = from + (to - from) / 2;
    from = middle - kShortestView / 2;
    to = from + kShortestView;
  }
  viewFrom_ = from;
  viewTo_ = to;
  timeAxis_->setRange(utc(from), utc(to));
  const UtcSeconds span = to - from;
  // Coarser labels for wider views: up to 2 days shows month-day and hour:minute, up to 90 days
  // month-day, up to two years year-month, and beyond that the year.
  timeAxis_->setFormat(span <= 2 * kDay         ? QStringLiteral("MM-dd HH:mm")
                       : span <= 90 * kDay      ? QStringLiteral("MM-dd")
                       : span <= 2 * 365 * kDay ? QStringLiteral("yyyy-MM")
                                                : QStringLiteral("yyyy"));
  // Restarting the single-shot timer folds many quick calls into one replot.
  replotTimer_->start();
}

// Scales the distance from `at` to each edge by the factor, so `at` stays fixed on screen. View 0
// to 1000 with at 250 and factor 0.5 gives 125 to 625. Any zoom stops following the newest frame.
void ArchiveWindow::zoom(double factor, UtcSeconds at) {
  viewFollowsNewest_ = false;
  const double from = static_cast<double>(at) - (static_cast<double>(at - viewFrom_) * factor);
  const double to = static_cast<double>(at) + (static_cast<double>(viewTo_ - at) * factor);
  setView(static_cast<UtcSeconds>(std::llround(from)), static_cast<UtcSeconds>(std::llround(to)));
}

// Shifts both ends by the share of the span, rounded to whole seconds. A span of 3600 with share
// 0.25 moves 900 s later.
void ArchiveWindow::pan(double share) {
  viewFollowsNewest_ = false;
  const auto shift =
      static_cast<UtcSeconds>(std::llround(share * static_cast<double>(viewTo_ - viewFrom_)));
  setView(viewFrom_ + shift, viewTo_ + shift);
}

// Out-of-range channels are ignored. The check change fires itemChanged, and its connection
// replots.
void ArchiveWindow::setChannelCharted(int channel, bool charted) {
  if (channel < 0 || channel >= kChannelCount)
    return;
  channels_->item(channel)->setCheckState(charted ? Qt::Checked : Qt::Unchecked);
}

// List row c is channel c, so the result comes in ascending channel order.
std::vector<int> ArchiveWindow::chartedChannels() const {
  std::vector<int> charted;
  for (int c = 0; c < kChannelCount; ++c) {
    if (channels_->item(c)->checkState() == Qt::Checked)
      charted.push_back(c);
  }
  return charted;
}

void ArchiveWindow::replot() {
  // Stopping the timer keeps a pending timeout from replotting a second time.
  replotTimer_->stop();
  QChart *chart = chartView_->chart();
  chart->removeAllSeries();
  const std::vector<int> charted = chartedChannels();
  // Nothing to plot: the chart is left empty and the passes table cleared.
  if (archive_ == nullptr || !archive_->isOpen() || charted.empty()) {
    fillPasses(-1);
    return;
  }
  // One bucket for each pixel the time axis covers.
  const int pixels = std::max(50, static_cast<int>(chart->plotArea().width()));
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  std::vector<archive::ChartBucket> buckets;
  std::vector<archive::ChannelPoint> doubtfulPoints;
  for (const int channel : charted) {
    const archive::Outcome read =
        archive_->chartChannel(channel, viewFrom_, viewTo_, pixels, buckets, &doubtfulPoints);
    // A failed read shows its message in the note and skips only that channel.
    if (!read.ok) {
      note_->setText(fromCore(read.message));
      continue;
    }
    const QString name = channelName(channel);
    auto *mean = new QLineSeries;
    mean->setName(name);
    // The band owns its edges: the chart deletes the band, not them.
    auto *band = new QAreaSeries;
    auto *minimum = new QLineSeries(band);
    auto *maximum = new QLineSeries(band);
    auto *doubtful = new QScatterSeries;
    doubtful->setName(QStringLiteral("%1, doubtful").arg(channel));
    doubtful->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    doubtful->setColor(kDoubtful);
    doubtful->setBorderColor(kDoubtful);
    doubtful->setMarkerSize(7);
    for (const archive::ChartBucket &bucket : buckets) {
      // Each bucket sits at the middle of its time span, in milliseconds as the datetime axis
      // expects. A bucket from 1000 to 1060 s is plotted at 1030000.
      const qreal x = static_cast<qreal>((bucket.first + (bucket.last - bucket.first) / 2) * 1000);
      mean->append(x, bucket.mean);
      minimum->append(x, bucket.min);
      maximum->append(x, bucket.max);
      low = std::min(low, bucket.min);
      high = std::max(high, bucket.max);
    }
    // A doubtful field's value where it was read, apart from the others.
    for (const archive::ChannelPoint &point : doubtfulPoints) {
      doubtful->append(static_cast<qreal>(point.time * 1000), point.value);
      low = std::min(low, point.value);
      high = std::max(high, point.value);
    }
    band->setUpperSeries(maximum);
    band->setLowerSeries(minimum);
    band->setName(QStringLiteral("%1, minimum to maximum").arg(channel));
    chart->addSeries(band);
    chart->addSeries(mean);
    // The mean's colour is read after addSeries, once the chart has given it one. The band gets
    // that colour, faint, so each band matches its line.
    QColor bandColour = mean->color();
    bandColour.setAlpha(60);
    band->setColor(bandColour);
    band->setBorderColor(bandColour);
    chart->addSeries(doubtful);
    // Both axes are attached only after the series are in the chart.
    for (QAbstractSeries *series : std::initializer_list<QAbstractSeries *>{band, mean, doubtful}) {
      series->attachAxis(timeAxis_);
      series->attachAxis(valueAxis_);
    }
    // The legend names the channels and the doubtful points once.
    for (QLegendMarker *marker : chart->legend()->markers(band))
      marker->setVisible(false);
    // Every doubtful series is the same amber, so only the first channel's keeps its legend entry.
    if (channel != charted.front()) {
      for (QLegendMarker *marker : chart->legend()->markers(doubtful))
        marker->setVisible(false);
    }
  }
  // low and high stay infinite when no bucket and no point was read, and the value axis is then
  // left as it was.
  if (std::isfinite(low) && std::isfinite(high)) {
    // A 5% margin. A flat series uses 5% of its magnitude, 1 at least: all values 20 give 19 to
    // 21.
    const double margin = high > low ? (high - low) * 0.05 : std::max(1.0, std::abs(high) * 0.05);
    valueAxis_->setRange(low - margin, high + margin);
  }
  // The passes are those of the first ticked channel, the lowest index.
  fillPasses(charted.front());
}

// Groups the channel's points in view into passes. A point more than kPassGapSeconds after the
// current pass's last point opens a new one.
void ArchiveWindow::fillPasses(int channel) {
  passes_->setRowCount(0);
  if (channel < 0 || archive_ == nullptr)
    return;
  struct PassStats {
    UtcSeconds first = 0, last = 0;
    std::int64_t frames = 0, doubtful = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double sum = 0;
  };
  std::vector<PassStats> passes;
  constexpr std::size_t kMostPasses = 2000;
  archive_->forEachPoint(channel, viewFrom_, viewTo_, [&](const archive::ChannelPoint &point) {
    if (passes.empty() || point.time - passes.back().last > archive::kPassGapSeconds) {
      // Holds at most kMostPasses passes, dropping the oldest when a new one would exceed that.
      if (passes.size() == kMostPasses)
        passes.erase(passes.begin());
      passes.push_back({});
      passes.back().first = point.time;
    }
    PassStats &pass = passes.back();
    pass.last = point.time;
    // A doubtful reading is counted, not taken into the pass's figures.
    if (point.doubtful) {
      ++pass.doubtful;
      return;
    }
    ++pass.frames;
    pass.min = std::min(pass.min, point.value);
    pass.max = std::max(pass.max, point.value);
    pass.sum += point.value;
  });
  passes_->setRowCount(static_cast<int>(passes.size()));
  const QLocale locale;
  for (int row = 0; row < static_cast<int>(passes.size()); ++row) {
    const PassStats &pass = passes[static_cast<std::size_t>(row)];
    const bool any = pass.frames > 0;
    const QString cells[] = {
        archiveTimeText(pass.first),
        archiveTimeText(pass.last).mid(11),
        pass.doubtful == 0 ? QString::number(pass.frames)
                           : QStringLiteral("%1 +%2 ?").arg(pass.frames).arg(pass.doubtful),
        any ? locale.toString(pass.min, 'g', 6) : QString(),
        any ? locale.toString(pass.max, 'g', 6) : QString(),
        any ? locale.toString(pass.sum / static_cast<double>(pass.frames), 'g', 6) : QString()};
    for (int column = 0; column < 6; ++column)
      passes_->setItem(row, column, new QTableWidgetItem(cells[column]));
  }
  passes_->resizeColumnsToContents();
}

} // namespace quendal
