#pragma once

// The table of the archive's frames for the archive window: time (UTC),
// station, kind, the 20 channels and the doubtful fields, one row a frame,
// in time order (oldest or newest first), of a date range and a kind.
//
// The archive may hold millions of frames: the model knows only how many
// there are, and reads the rows shown a page at a time (Archive::page), so
// scrolling through all of them never loads them all.

#include "archive/archive.h"

#include <QAbstractTableModel>
#include <QString>

#include <optional>
#include <vector>

namespace quendal {

class ArchiveTable : public QAbstractTableModel {
  Q_OBJECT

public:
  // Columns: time, station, kind, then channel c at kFirstChannelColumn + c,
  // then the doubtful fields.
  static constexpr int kTimeColumn = 0;
  static constexpr int kStationColumn = 1;
  static constexpr int kKindColumn = 2;
  static constexpr int kFirstChannelColumn = 3;
  static constexpr int kDoubtColumn = kFirstChannelColumn + kChannelCount;
  static constexpr int kPageRows = 200;

  explicit ArchiveTable(QObject *parent = nullptr);

  // The archive shown (none: an empty table); it must outlive the model or
  // be set again before it goes.
  void setArchive(archive::Archive *archive);
  // The frames shown: a date range (either end open), a kind; the table is
  // read again.
  void setFilter(const archive::Filter &filter);
  const archive::Filter &filter() const { return filter_; }
  // Reads the archive again: after frames were added.
  void refresh();
  // Several stations merged: each row a frame as the stations that heard it
  // have it (Archive::forEachMerged; dated frames only), its station column
  // naming them, a field whose copies disagree amber with each station's
  // reading in its tooltip. The merged rows of the filter are held in
  // memory, at most kMostMergedRows (more: the table says to choose a shorter
  // date range).
  void setMerged(bool merged);
  bool merged() const { return merged_; }
  static constexpr std::size_t kMostMergedRows = 200000;
  bool newestFirst() const { return newestFirst_; }

  // What went wrong at the last reading; empty when nothing did.
  const QString &error() const { return error_; }
  // Pages read from the archive since the model was made (for tests: the
  // rows shown are read, not all of them).
  int pagesRead() const { return pagesRead_; }

  // The frame of a row, or nothing (for the window's tooltips and the chart).
  const archive::StoredFrame *frameAt(int row) const;

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Sorts by time (the time column): oldest or newest first. The other
  // columns keep the time order.
  void sort(int column, Qt::SortOrder order) override;

private:
  void count();

  archive::Archive *archive_ = nullptr;
  archive::Filter filter_;
  bool newestFirst_ = false;
  int rows_ = 0;
  QString error_;
  bool merged_ = false;
  std::vector<archive::MergedFrame> mergedRows_;
  QVariant mergedData(const archive::MergedFrame &frame, int column, int role) const;
  // The page read last: its first row and its frames.
  mutable int pageStart_ = -1;
  mutable std::vector<archive::StoredFrame> page_;
  mutable int pagesRead_ = 0;
};

// "2026-12-14 10:22:03" (UTC), or "no time".
QString archiveTimeText(const std::optional<UtcSeconds> &time);

} // namespace quendal
