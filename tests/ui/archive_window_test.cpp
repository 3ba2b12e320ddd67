// The archive's window and File entries, on real archive files.

#include "archive/archive.h"
#include "decoder/frame_decoder.h"
#include "ui/archive/archive_keeping.h"
#include "ui/archive/archive_table.h"
#include "ui/archive/archive_window.h"
#include "ui/window/main_window.h"

#include "tests/ui/widget_test_support.h"

#include <QAction>
#include <QAreaSeries>
#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScatterSeries>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <string>
#include <vector>

using namespace quendal;
using quendal::testing::child;
using quendal::testing::writeTestFile;

namespace {

constexpr UtcSeconds kMonday = 1796601600; // 2026-12-07T00:00:00Z
constexpr UtcSeconds kDay = 86400;
constexpr int kPassesPerDay = 6;
constexpr int kFramesPerPass = 30; // one every 30 s, S1, S2 and H in turn

// A week of passes: six a day, four hours apart, 30 frames 30 s apart; the
// battery voltage (channel 8) sags day by day. Frame 102 has a doubtful
// field; one frame has no time.
void fillWeek(archive::Archive &archive) {
  std::vector<std::string> lines;
  std::vector<archive::FrameEntry> entries;
  int n = 0;
  // Builds one telemetry line per frame, choosing the kind by n modulo 3, so each pass of 30 holds
  // ten each of S1, S2 and H. The H line's first field adds day × 8 and i % 4 to 0x8F3A, so
  // channel 8 changes from day to day and within a pass.
  for (int day = 0; day < 7; ++day) {
    for (int pass = 0; pass < kPassesPerDay; ++pass) {
      for (int i = 0; i < kFramesPerPass; ++i, ++n) {
        char line[80];
        switch (n % 3) {
        case 0: std::snprintf(line, sizeof line, "S1 %02X FF 00 7F", 0x80 + i); break;
        case 1: std::snprintf(line, sizeof line, "S2 6A 5C 41 B2"); break;
        default:
          std::snprintf(line, sizeof line, "%04X:8E21:0312:0344:H:453:P:1002:T:215216217218219:0",
                        0x8F3A + day * 8 + i % 4);
        }
        lines.emplace_back(line);
      }
    }
  }
  // An extra line with the letter O in place of a zero. It becomes lines.back() and is used for
  // the undated frame.
  lines.emplace_back("S1 8O FE 01 7E");
  n = 0;
  for (int day = 0; day < 7; ++day) {
    for (int pass = 0; pass < kPassesPerDay; ++pass) {
      for (int i = 0; i < kFramesPerPass; ++i, ++n) {
        archive::FrameEntry entry;
        const std::string &line = lines[static_cast<std::size_t>(n)];
        const auto frame = decodeTelemetryLine(line);
        // Passes start at 01:00, 05:00 … 21:00 each day, and frame i of a pass comes 30 × i
        // seconds later. For n = 101 that is day 0, pass 3, i = 11, so 13:05:30 on Monday.
        entry.time = kMonday + day * kDay + pass * 4 * 3600 + 3600 + i * 30;
        entry.kind = frame->kind;
        // Line numbers count from 1 across the whole week, as in a single log.
        entry.lineNumber = n + 1;
        entry.line = line;
        entry.values = frame->values;
        if (n == 101) {
          // doubtful is a bit set of channels: bit 8 flags channel 8, and 1u, bit 0, flags channel
          // 0 for the undated frame below.
          entry.doubtful = 1u << 8;
          entry.doubts = "Batt 0 Volt (channel 8): a doubtful reading";
        }
        entries.push_back(entry);
      }
    }
  }
  // Its time is left unset, which the table shows as "no time". Its channel 0 value is set by hand
  // to the 8 read from "8O", scaled as 8 × 5/255.
  archive::FrameEntry undated;
  undated.kind = FrameKind::S1;
  undated.lineNumber = n + 1;
  undated.line = lines.back();
  undated.values[0] = 0.1568627450980392;
  undated.doubtful = 1u;
  undated.doubts = "RSSI (channel 0): read as 8 from \"8O\"";
  entries.push_back(undated);
  QVERIFY(archive.addAll({archive::SourceKind::Log, "week.log", "DL1ABC"}, entries).ok);
}

// 7 × 6 × 30 = 1260 dated frames plus the undated one, 1261 in all.
constexpr int kWeekFrames = 7 * kPassesPerDay * kFramesPerPass + 1;

} // namespace

class ArchiveWindowTest : public QObject {
  Q_OBJECT

private slots:
  // Each test gets a fresh archive filled with the week. setArchive is called only after the
  // window has been exposed.
  void init() {
    QVERIFY(archive_.open(dir_.filePath(QStringLiteral("archive.sqlite")).toStdString()).ok);
    fillWeek(archive_);
    window_ = std::make_unique<ArchiveWindow>();
    window_->resize(1200, 800);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    window_->setArchive(&archive_);
  }
  // The window is released first because it was given the archive's address. Removing the file
  // makes the next init start from an empty archive.
  void cleanup() {
    window_.reset();
    archive_.close();
    QFile::remove(dir_.filePath(QStringLiteral("archive.sqlite")));
  }

  void tableReadsOnlyThePagesShownAndFiltersByDateAndKind();
  void chartShowsChannelsAgainstTimeWithDoubtfulPointsApart();
  void zoomAndPanReadEachViewAnew();
  void passesAreGroupedWithTheirMinimumMaximumAndMean();
  void stationsMergedShowEachStationsReading();
  void mainWindowAddsTypedTextAndTheWindowFollows();
  void anArchiveThatIsNoArchiveIsNamedAndLeftAlone();

private:
  ArchiveTable &table() { return *window_->table(); }
  // Collects every chart series whose name begins with name, so a prefix such as "8, doubtful"
  // picks out one series.
  std::vector<QAbstractSeries *> series(const QString &name) {
    std::vector<QAbstractSeries *> found;
    for (QAbstractSeries *s : window_->chart()->series()) {
      if (s->name().startsWith(name))
        found.push_back(s);
    }
    return found;
  }
  // Lets pending events and timers run, so the chart and tables can catch up with a change before
  // they are checked.
  void settle() { QTest::qWait(80); }

  QTemporaryDir dir_;
  archive::Archive archive_;
  std::unique_ptr<ArchiveWindow> window_;
};

void ArchiveWindowTest::tableReadsOnlyThePagesShownAndFiltersByDateAndKind() {
  auto *view = child<QTableView>(*window_, QStringLiteral("ArchiveTable"));
  QCOMPARE(table().rowCount(), kWeekFrames);
  // The undated frame comes first in time order; then Monday's first pass.
  QCOMPARE(table().data(table().index(0, ArchiveTable::kTimeColumn), Qt::DisplayRole).toString(),
           QStringLiteral("no time"));
  QCOMPARE(table().data(table().index(1, ArchiveTable::kTimeColumn), Qt::DisplayRole).toString(),
           QStringLiteral("2026-12-07 01:00:00"));
  QCOMPARE(table().data(table().index(1, ArchiveTable::kStationColumn), Qt::DisplayRole).toString(),
           QStringLiteral("DL1ABC"));
  QCOMPARE(table()
               .headerData(ArchiveTable::kFirstChannelColumn + 8, Qt::Horizontal, Qt::DisplayRole)
               .toString(),
           QStringLiteral("Batt 0 Volt [V]"));
  // A doubtful field: amber, and why in its tooltip.
  const QModelIndex doubtful = table().index(102, ArchiveTable::kFirstChannelColumn + 8);
  QVERIFY(table().data(doubtful, Qt::BackgroundRole).isValid());
  QCOMPARE(table().data(doubtful, Qt::ToolTipRole).toString(),
           QStringLiteral("Batt 0 Volt (channel 8): a doubtful reading"));
  // The doubt column lists the doubtful channels by their number.
  QCOMPARE(table().data(table().index(102, ArchiveTable::kDoubtColumn), Qt::DisplayRole).toString(),
           QStringLiteral("8"));

  // Scrolling to the end reads the pages shown, not the rows between.
  const int before = table().pagesRead();
  view->scrollToBottom();
  QTest::qWait(20);
  // pagesRead counts the pages fetched from the archive. A jump to the bottom may fetch only the
  // few pages around the rows in view, far fewer than the 1261 rows would fill.
  QVERIFY(table().pagesRead() - before <= 3);
  QVERIFY(table().pagesRead() < kWeekFrames / ArchiveTable::kPageRows);

  // Newest first at a click on the time column.
  view->sortByColumn(ArchiveTable::kTimeColumn, Qt::DescendingOrder);
  // The newest frame is day 6, pass 5, i = 29, so 21:00 plus 870 s gives 21:14:30 on 2026-12-13.
  QCOMPARE(table().data(table().index(0, ArchiveTable::kTimeColumn), Qt::DisplayRole).toString(),
           QStringLiteral("2026-12-13 21:14:30"));

  // One day, H frames only.
  child<QCheckBox>(*window_, QStringLiteral("ArchiveAllDates"))->setChecked(false);
  child<QDateTimeEdit>(*window_, QStringLiteral("ArchiveFrom"))
      ->setDateTime(QDateTime::fromSecsSinceEpoch(kMonday + kDay, QTimeZone::utc()));
  child<QDateTimeEdit>(*window_, QStringLiteral("ArchiveTo"))
      ->setDateTime(QDateTime::fromSecsSinceEpoch(kMonday + 2 * kDay - 1, QTimeZone::utc()));
  // Tuesday from 00:00:00 to 23:59:59 keeps its 6 × 30 = 180 frames; once dates are chosen the
  // undated frame drops out.
  QCOMPARE(table().rowCount(), kPassesPerDay * kFramesPerPass);
  child<QComboBox>(*window_, QStringLiteral("ArchiveKind"))->setCurrentIndex(3); // H
  // Kind index 3 selects H, one frame in three, which leaves 60 rows.
  QCOMPARE(table().rowCount(), kPassesPerDay * kFramesPerPass / 3);
  for (int row = 0; row < table().rowCount(); row += 17)
    QCOMPARE(
        table().data(table().index(row, ArchiveTable::kKindColumn), Qt::DisplayRole).toString(),
        QStringLiteral("H"));
  // The chart follows the dates chosen.
  QCOMPARE(window_->viewFrom(), kMonday + kDay);
  QCOMPARE(window_->viewTo(), kMonday + 2 * kDay - 1);
}

void ArchiveWindowTest::chartShowsChannelsAgainstTimeWithDoubtfulPointsApart() {
  // Turns on channel 0, RSSI, next to channel 8.
  window_->setChannelCharted(0, true); // channel 8 is charted from the start
  settle();
  auto means = series(QStringLiteral("8: Batt 0 Volt"));
  QCOMPARE(means.size(), std::size_t{1});
  auto *mean = static_cast<QLineSeries *>(means.front());
  // A week of 42 passes of 10 H frames, brought down to the pixels: at most
  // one point a pixel, every point inside the view.
  QVERIFY(mean->count() > 40);
  // Point x values are in milliseconds, hence seconds × 1000. The point count may not exceed the
  // plot area's width in pixels plus one.
  QVERIFY(mean->count() <= static_cast<int>(window_->chart()->plotArea().width()) + 1);
  for (const QPointF &p : mean->points()) {
    QVERIFY(p.x() >= static_cast<double>(window_->viewFrom()) * 1000);
    QVERIFY(p.x() <= static_cast<double>(window_->viewTo()) * 1000);
  }
  QCOMPARE(series(QStringLiteral("0: RSSI")).size(), std::size_t{1});
  // Channel 8 also gets a band that runs from the minimum to the maximum.
  QCOMPARE(series(QStringLiteral("8, minimum to maximum")).size(), std::size_t{1});
  // The doubtful frame 102 (Monday's fourth pass) is a point apart; the
  // undated frame is not charted.
  auto *doubtful = static_cast<QScatterSeries *>(series(QStringLiteral("8, doubtful")).front());
  QCOMPARE(doubtful->count(), 1);
  const double at = doubtful->at(0).x() / 1000;
  // Frame 102 was at 13:05:30 on Monday; the hour of slack allows for points being merged down to
  // pixels.
  QVERIFY(std::abs(at - static_cast<double>(kMonday + 3 * 4 * 3600 + 3600 + 11 * 30)) < 3600);
  // Channel 0's doubtful series exists but is empty, because its only doubtful frame has no time.
  QCOMPARE(static_cast<QScatterSeries *>(series(QStringLiteral("0, doubtful")).front())->count(),
           0);
}

void ArchiveWindowTest::zoomAndPanReadEachViewAnew() {
  settle();
  const UtcSeconds from = window_->viewFrom();
  const UtcSeconds to = window_->viewTo();
  // The first view reaches back before Monday and on past 20:00 of the last day, so the whole week
  // is in view.
  QVERIFY(from < kMonday && to > kMonday + 7 * kDay - 4 * 3600);
  // Into Tuesday's first pass: its ten H frames are ten points.
  const UtcSeconds pass = kMonday + kDay + 3600;
  // A pass lasts 30 × 30 s = 15 minutes, so one minute before to 15 minutes after holds all ten H
  // frames, each as its own point.
  window_->setView(pass - 60, pass + 15 * 60);
  settle();
  auto *mean = static_cast<QLineSeries *>(series(QStringLiteral("8: Batt 0 Volt")).front());
  QCOMPARE(mean->count(), 10);
  // The wheel zooms about the mouse, no shorter than ten minutes.
  window_->zoom(0.01, pass + 300);
  QCOMPARE(window_->viewTo() - window_->viewFrom(), ArchiveWindow::kShortestView);
  // Zooming by a factor of 2 about the same point doubles the span.
  window_->zoom(2.0, pass + 300);
  QCOMPARE(window_->viewTo() - window_->viewFrom(), 2 * ArchiveWindow::kShortestView);
  // Panning by a day's worth moves to the next pass.
  const UtcSeconds before = window_->viewFrom();
  // pan(0.5) moves by half the span, here 2 × kShortestView / 2 = kShortestView.
  window_->pan(0.5);
  QCOMPARE(window_->viewFrom(), before + ArchiveWindow::kShortestView);
  // Home brings back the view the window opened with.
  QTest::keyClick(child<QWidget>(*window_, QStringLiteral("ArchiveChart")), Qt::Key_Home);
  QCOMPARE(window_->viewFrom(), from);
  QCOMPARE(window_->viewTo(), to);
}

void ArchiveWindowTest::passesAreGroupedWithTheirMinimumMaximumAndMean() {
  const UtcSeconds monday = kMonday;
  window_->setView(monday, monday + kDay - 1);
  settle();
  auto *passes = child<QTableWidget>(*window_, QStringLiteral("ArchivePasses"));
  // Setting the view to Monday fills the passes table with Monday's six passes.
  QCOMPARE(passes->rowCount(), kPassesPerDay);
  // The start shown, 01:01:00, is the time of the pass's first H frame (i = 2). Column 2 counts
  // its ten H frames.
  QCOMPARE(passes->item(0, 0)->text(), QStringLiteral("2026-12-07 01:01:00"));
  QCOMPARE(passes->item(0, 2)->text(), QStringLiteral("10"));
  // Monday's H frames: 8F3A + i % 4 with i = 2, 5, 8, ... (every third frame).
  double sum = 0, low = 1e9, high = -1e9;
  for (int i = 2; i < kFramesPerPass; i += 3) {
    // The H line's first field is read as signed 16 bits, so 0x8F3A − 0x10000 gives the negative
    // value that batt0Volts converts.
    const double v = calibration::batt0Volts(0x8F3A - 0x10000 + i % 4);
    sum += v;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  // Columns 3 to 5 hold the minimum, maximum and mean, written with the locale to six significant
  // digits.
  QCOMPARE(passes->item(0, 3)->text(), QLocale().toString(low, 'g', 6));
  QCOMPARE(passes->item(0, 4)->text(), QLocale().toString(high, 'g', 6));
  QCOMPARE(passes->item(0, 5)->text(), QLocale().toString(sum / 10, 'g', 6));
}

void ArchiveWindowTest::stationsMergedShowEachStationsReading() {
  // DL2XYZ heard Monday's first two frames 5 s later, the second with a
  // slip, and nothing else.
  std::vector<archive::FrameEntry> theirs(2);
  // The S2 line ends in B7 where DL1ABC heard B2.
  const std::string lines[] = {"S1 80 FF 00 7F", "S2 6A 5C 41 B7"};
  for (int i = 0; i < 2; ++i) {
    const auto frame = decodeTelemetryLine(lines[i]);
    theirs[static_cast<std::size_t>(i)].time = kMonday + 3600 + i * 30 + 5;
    theirs[static_cast<std::size_t>(i)].kind = frame->kind;
    theirs[static_cast<std::size_t>(i)].lineNumber = i + 1;
    theirs[static_cast<std::size_t>(i)].line = lines[i];
    theirs[static_cast<std::size_t>(i)].values = frame->values;
  }
  QVERIFY(archive_.addAll({archive::SourceKind::Log, "dl2xyz.log", "DL2XYZ"}, theirs).ok);
  // framesAdded makes the window read the archive again. Without merging, the two copies add two
  // rows.
  window_->framesAdded();
  QCOMPARE(table().rowCount(), kWeekFrames + 2);
  child<QCheckBox>(*window_, QStringLiteral("ArchiveMerged"))->setChecked(true);
  // The dated frames, the copies once each.
  QCOMPARE(table().rowCount(), kWeekFrames - 1);
  const auto text = [&](int row, int column, int role = Qt::DisplayRole) {
    return table().data(table().index(row, column), role).toString();
  };
  QCOMPARE(text(0, ArchiveTable::kStationColumn), QStringLiteral("DL1ABC, DL2XYZ"));
  // The S1 readings agree, so no channel is in doubt.
  QCOMPARE(text(0, ArchiveTable::kDoubtColumn), QString());
  QCOMPARE(text(1, ArchiveTable::kStationColumn), QStringLiteral("DL1ABC, DL2XYZ"));
  // B2 and B7 disagree on channel 7. The tooltip lists each station's reading and the cell gets a
  // background colour.
  QCOMPARE(text(1, ArchiveTable::kDoubtColumn), QStringLiteral("7"));
  const QString readings = text(1, ArchiveTable::kFirstChannelColumn + 7, Qt::ToolTipRole);
  QVERIFY2(readings.startsWith(QStringLiteral("The stations disagree:\nDL1ABC: ")) &&
               readings.contains(QStringLiteral("\nDL2XYZ: ")),
           qPrintable(readings));
  QVERIFY(table()
              .data(table().index(1, ArchiveTable::kFirstChannelColumn + 7), Qt::BackgroundRole)
              .isValid());
  // Row 2, Monday's first H frame, was heard only by DL1ABC.
  QCOMPARE(text(2, ArchiveTable::kStationColumn), QStringLiteral("DL1ABC"));
}

void ArchiveWindowTest::mainWindowAddsTypedTextAndTheWindowFollows() {
  // The window and archive from init are released so that MainWindow can open the same file in
  // dir_ by itself.
  window_.reset();
  archive_.close();
  MainWindow main;
  main.archiveKeeping().keepArchiveIn(dir_.path());
  main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  auto *show = main.findChild<QAction *>(QStringLiteral("MenuFileArchive"));
  auto *add = main.findChild<QAction *>(QStringLiteral("MenuFileAddToArchive"));
  QVERIFY(show != nullptr && add != nullptr);
  // Showing the archive opens the week stored by init.
  show->trigger();
  ArchiveWindow *archiveWindow = main.archiveKeeping().window();
  QVERIFY(archiveWindow != nullptr && archiveWindow->isVisible());
  QCOMPARE(archiveWindow->table()->rowCount(), kWeekFrames);

  // Typed text with a slip and a time line: its frames go in, the slip
  // stored as doubtful; adding it again adds nothing.
  auto *input = main.findChild<QPlainTextEdit *>(QStringLiteral("Text8"));
  // The time line dates both frames at 2026-12-14T10:22:03Z; "8O" is the slip.
  input->setPlainText(QStringLiteral("@ 2026-12-14T10:22:03Z\nS1 8O FE 01 7E\nS2 6A 5C 41 B2\n"));
  add->trigger();
  auto *status = main.findChild<QLineEdit *>(QStringLiteral("Text7"));
  QCOMPARE(status->text(), QStringLiteral("Added to the archive: 2 frames (0 already there)"));
  QCOMPARE(archiveWindow->table()->rowCount(), kWeekFrames + 2);
  // The view reached the newest frame: it moves on to the new ones.
  QVERIFY(archiveWindow->viewTo() >= 1797243723);
  // Adding the same text again finds both frames already stored and adds none.
  add->trigger();
  QCOMPARE(status->text(), QStringLiteral("Added to the archive: 0 frames (2 already there)"));

  // A separate read-only connection checks what was written to the file.
  archive::Archive reread;
  QVERIFY(reread
              .open(dir_.filePath(QStringLiteral("archive.sqlite")).toStdString(),
                    archive::Archive::Mode::ReadOnly)
              .ok);
  archive::Filter added;
  // Only frames from the typed time onward, which are the two just added.
  added.from = 1797243723;
  std::vector<archive::StoredFrame> frames;
  QVERIFY(reread.page(added, 0, 10, frames).ok);
  QCOMPARE(frames.size(), std::size_t{2});
  QCOMPARE(frames[0].sourceKind, archive::SourceKind::Typed);
  QCOMPARE(frames[0].line, std::string("S1 8O FE 01 7E"));
  QCOMPARE(frames[0].doubtful, 1u);
  // The stored doubt offers the digit reading "80".
  QVERIFY(frames[0].doubts.find("perhaps \"80\"") != std::string::npos);
}

void ArchiveWindowTest::anArchiveThatIsNoArchiveIsNamedAndLeftAlone() {
  window_.reset();
  archive_.close();
  const QString notes = dir_.filePath(QStringLiteral("notes"));
  QDir().mkpath(notes);
  const QByteArray text = "S1 80 FF 00 7F\nnot a database\n";
  // A text file carrying the archive's name, used to check that opening it is refused and the file
  // is left unchanged.
  QVERIFY(writeTestFile(QDir(notes).filePath(QStringLiteral("archive.sqlite")), text));
  MainWindow main;
  main.archiveKeeping().keepArchiveIn(notes);
  main.show();
  QVERIFY(QTest::qWaitForWindowExposed(&main));
  // Adding opens the archive. The failure appears in a message box that names the path and says
  // the file is not an SQLite database.
  main.findChild<QAction *>(QStringLiteral("MenuFileAddToArchive"))->trigger();
  auto *box = main.findChild<QMessageBox *>(QStringLiteral("ArchiveNotOpened"));
  QVERIFY(box != nullptr);
  QVERIFY2(box->text().contains(QDir(notes).filePath(QStringLiteral("archive.sqlite"))) &&
               box->text().contains(QStringLiteral("not an SQLite database")),
           qPrintable(box->text()));
  QFile file(QDir(notes).filePath(QStringLiteral("archive.sqlite")));
  QVERIFY(file.open(QIODevice::ReadOnly));
  // The file's bytes are just as they were written.
  QCOMPARE(file.readAll(), text);
}

// QTEST_MAIN creates the application object and runs each private slot in turn, calling init
// before each one and cleanup after it.
QTEST_MAIN(ArchiveWindowTest)
#include "archive_window_test.moc"
