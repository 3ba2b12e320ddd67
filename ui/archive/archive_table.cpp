/*
 * Qt table model showing archived frames in two modes. Plain mode counts the matching frames
 * through the archive, then reads rows lazily a page at a time in frameAt, holding one page in
 * memory. Merged mode reads every merged frame of the filter's time range and kind up front into
 * mergedRows_, up to kMostMergedRows. Every change of archive, filter, merge mode or sort order
 * goes through refresh, which resets the model, drops the cached page and merged rows, and counts
 * again. data and mergedData share one column layout whose last column is the doubt column,
 * channels just before it; channel cells outside the frame's kind stay empty.
 */
#include "ui/archive/archive_table.h"

#include "ui/core/core_text.h"

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <limits>

namespace quendal {

QString archiveTimeText(const std::optional<UtcSeconds> &time) {
  // A frame without a time shows "no time"; otherwise UTC, so 0 gives "1970-01-01 00:00:00".
  if (!time)
    return QStringLiteral("no time");
  return QDateTime::fromSecsSinceEpoch(*time, QTimeZone::utc())
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

ArchiveTable::ArchiveTable(QObject *parent) : QAbstractTableModel(parent) {}

void ArchiveTable::setArchive(archive::Archive *archive) {
  archive_ = archive;
  refresh();
}

void ArchiveTable::setFilter(const archive::Filter &filter) {
  filter_ = filter;
  refresh();
}

void ArchiveTable::refresh() {
  beginResetModel();
  // -1 makes the next frameAt read a page afresh; count runs inside the reset, so views ask for
  // the new row count only after endResetModel.
  pageStart_ = -1;
  page_.clear();
  mergedRows_.clear();
  count();
  endResetModel();
}

void ArchiveTable::setMerged(bool merged) {
  if (merged == merged_)
    return;
  merged_ = merged;
  refresh();
}

void ArchiveTable::count() {
  // Cleared first, so a missing or closed archive shows an empty table with no error.
  rows_ = 0;
  error_.clear();
  if (archive_ == nullptr || !archive_->isOpen())
    return;
  if (merged_) {
    bool tooMany = false;
    // An open end of the filter becomes the smallest or largest time, so the range reaches that
    // far on that side.
    const archive::Outcome read =
        archive_->forEachMerged(filter_.from.value_or(std::numeric_limits<UtcSeconds>::min()),
                                filter_.to.value_or(std::numeric_limits<UtcSeconds>::max()),
                                filter_.kind, [&](const archive::MergedFrame &frame) {
                                  // Frames past the cap are dropped, only flagging tooMany; the
                                  // reading itself goes on.
                                  if (mergedRows_.size() < kMostMergedRows)
                                    mergedRows_.push_back(frame);
                                  else
                                    tooMany = true;
                                });
    if (!read.ok)
      error_ = fromCore(read.message);
    else if (tooMany)
      error_ = QStringLiteral("More than %1 frames to merge: the first are shown; choose a "
                              "shorter date range")
                   .arg(kMostMergedRows);
    // Whatever was collected is shown, even after a failed read, with the error beside it.
    rows_ = static_cast<int>(mergedRows_.size());
    return;
  }
  std::int64_t frames = 0;
  const archive::Outcome counted = archive_->count(filter_, frames);
  if (!counted.ok) {
    error_ = fromCore(counted.message);
    return;
  }
  // A view counts its rows in int.
  rows_ = static_cast<int>(std::min<std::int64_t>(frames, std::numeric_limits<int>::max()));
}

const archive::StoredFrame *ArchiveTable::frameAt(int row) const {
  if (row < 0 || row >= rows_ || archive_ == nullptr)
    return nullptr;
  // Cached page misses load the page holding the row: with pages of 100 rows, row 250 reads rows
  // 200 to 299; the cache is mutable state behind a const method.
  if (pageStart_ < 0 || row < pageStart_ || row >= pageStart_ + static_cast<int>(page_.size())) {
    pageStart_ = row - row % kPageRows;
    ++pagesRead_;
    // A failed read leaves the page empty, so the row gives nullptr and the next access tries
    // again.
    if (!archive_->page(filter_, pageStart_, kPageRows, page_, newestFirst_).ok)
      page_.clear();
  }
  const int at = row - pageStart_;
  // The last page may be short; rows past what the archive returned give nullptr.
  return at < static_cast<int>(page_.size()) ? &page_[static_cast<std::size_t>(at)] : nullptr;
}

int ArchiveTable::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : rows_; }

int ArchiveTable::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : kDoubtColumn + 1;
}

QVariant ArchiveTable::data(const QModelIndex &index, int role) const {
  if (!index.isValid())
    return {};
  // Roles other than these four carry no data.
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::BackgroundRole &&
      role != Qt::TextAlignmentRole)
    return {};
  const int column = index.column();
  const bool channel = column >= kFirstChannelColumn && column < kDoubtColumn;
  // Channel values are right-aligned; other columns keep the default.
  if (role == Qt::TextAlignmentRole)
    return channel ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
  if (merged_) {
    if (index.row() >= rows_)
      return {};
    // Plain mode lets the archive sort its pages; merged rows stay in reading order, and
    // newest-first mirrors the index: with 5 rows, row 0 shows mergedRows_[4].
    const std::size_t at =
        static_cast<std::size_t>(newestFirst_ ? rows_ - 1 - index.row() : index.row());
    return mergedData(mergedRows_[at], column, role);
  }
  const archive::StoredFrame *frame = frameAt(index.row());
  if (frame == nullptr)
    return {};
  const FrameKindInfo &kind = kindInfo(frame->kind);
  const int c = column - kFirstChannelColumn;
  // Only the kind's channels hold values: a kind with firstChannel 4 and channelCount 3 fills the
  // columns of channels 4 to 6.
  const bool ofKind =
      channel && c >= kind.firstChannel && c < kind.firstChannel + kind.channelCount;
  // Bit c of the doubtful mask marks channel c.
  const bool doubtful = ofKind && ((frame->doubtful >> c) & 1u) != 0;
  if (role == Qt::BackgroundRole)
    return doubtful ? QVariant(QBrush(QColor(255, 224, 160))) : QVariant();
  if (role == Qt::ToolTipRole) {
    // Doubtful cells and the doubt column show the doubts text; the time and kind columns show the
    // frame's line with its source kind and name.
    if (doubtful || column == kDoubtColumn)
      return QString::fromStdString(frame->doubts);
    if (column == kTimeColumn || column == kKindColumn)
      return QStringLiteral("%1 (%2 %3)")
          .arg(QString::fromStdString(frame->line),
               QString::fromStdString(std::string(archive::sourceKindName(frame->sourceKind))),
               QString::fromStdString(frame->sourceName));
    return {};
  }
  switch (column) {
  case kTimeColumn: return archiveTimeText(frame->time);
  case kStationColumn: return QString::fromStdString(frame->station);
  case kKindColumn: return kindName(frame->kind);
  case kDoubtColumn: {
    QStringList channels;
    // Lists every set bit across all channels, so a mask of 0b101 gives "0, 2".
    for (int d = 0; d < kChannelCount; ++d) {
      if ((frame->doubtful >> d) & 1u)
        channels << QString::number(d);
    }
    return channels.join(QStringLiteral(", "));
  }
  default: break;
  }
  if (!ofKind)
    return {};
  // Formatted in the user's locale with up to 10 significant digits.
  return QLocale().toString(frame->values[static_cast<std::size_t>(c)], 'g', 10);
}

// Mirrors data for one merged frame, except that the tooltip appears only on channels where
// stations disagree, listing each station's reading, and the station column joins every station
// that reported the frame.
QVariant ArchiveTable::mergedData(const archive::MergedFrame &frame, int column, int role) const {
  const FrameKindInfo &kind = kindInfo(frame.kind);
  const bool channel = column >= kFirstChannelColumn && column < kDoubtColumn;
  const int c = column - kFirstChannelColumn;
  const bool ofKind =
      channel && c >= kind.firstChannel && c < kind.firstChannel + kind.channelCount;
  const bool doubtful = ofKind && ((frame.doubtful >> c) & 1u) != 0;
  const bool disagreeing = ofKind && ((frame.disagreeing >> c) & 1u) != 0;
  if (role == Qt::BackgroundRole)
    return doubtful ? QVariant(QBrush(QColor(255, 224, 160))) : QVariant();
  if (role == Qt::ToolTipRole) {
    if (!disagreeing)
      return {};
    QStringList readings;
    for (const archive::StationReading &reading : frame.readings[static_cast<std::size_t>(c)])
      readings << QStringLiteral("%1: %2").arg(QString::fromStdString(reading.station),
                                               QLocale().toString(reading.value, 'g', 10));
    return QStringLiteral("The stations disagree:\n") + readings.join(QLatin1Char('\n'));
  }
  switch (column) {
  case kTimeColumn: return archiveTimeText(frame.time);
  case kStationColumn: {
    QStringList stations;
    for (const std::string &station : frame.stations)
      stations << QString::fromStdString(station);
    return stations.join(QStringLiteral(", "));
  }
  case kKindColumn: return kindName(frame.kind);
  case kDoubtColumn: {
    QStringList channels;
    for (int d = 0; d < kChannelCount; ++d) {
      if ((frame.doubtful >> d) & 1u)
        channels << QString::number(d);
    }
    return channels.join(QStringLiteral(", "));
  }
  default: break;
  }
  if (!ofKind)
    return {};
  return QLocale().toString(frame.values[static_cast<std::size_t>(c)], 'g', 10);
}

QVariant ArchiveTable::headerData(int section, Qt::Orientation orientation, int role) const {
  // Vertical headers and other roles keep the base class behaviour.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  switch (section) {
  case kTimeColumn: return QStringLiteral("Time (UTC)");
  case kStationColumn: return QStringLiteral("Station");
  case kKindColumn: return QStringLiteral("Kind");
  case kDoubtColumn: return QStringLiteral("Doubtful");
  default: break;
  }
  const int c = section - kFirstChannelColumn;
  // Sections past the channel columns have no header.
  if (c < 0 || c >= kChannelCount)
    return {};
  const TelemetryChannel &channel = ChannelTable[static_cast<std::size_t>(c)];
  const QString caption = fromCore(std::string(channel.caption));
  // The unit is appended in brackets when there is one, so a caption "Temp" with unit "C" reads
  // "Temp [C]".
  return channel.unit.empty()
             ? caption
             : QStringLiteral("%1 [%2]").arg(caption, fromCore(std::string(channel.unit)));
}

void ArchiveTable::sort(int column, Qt::SortOrder order) {
  // Only the time column sorts; clicks on other columns are ignored.
  if (column != kTimeColumn)
    return;
  const bool newestFirst = order == Qt::DescendingOrder;
  // An unchanged order returns early, avoiding a model reset.
  if (newestFirst == newestFirst_)
    return;
  newestFirst_ = newestFirst;
  refresh();
}

} // namespace quendal
