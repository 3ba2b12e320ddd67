// Makes docs/archive-week.png: the archive window charting the battery
// voltages over a week of passes (made up: six passes a day, each voltage
// rising in the sun and falling in the shadow, a little lower every day, a
// copied slip here and there).
//
//   build/dev/tests/ui/make_archive_picture docs/archive-week.png

#include "archive/archive.h"
#include "decoder/frame_decoder.h"
#include "ui/archive/archive_window.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// The program expects one argument, the output path. It exits with 2 on a wrong argument count and
// with 1 when the archive or the image cannot be written.
int main(int argc, char **argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_archive_picture OUT.png\n");
    return 2;
  }
  // The database lives in a temporary directory that is removed when the program exits.
  QTemporaryDir dir;
  quendal::archive::Archive archive;
  if (!archive.open(dir.filePath(QStringLiteral("week.sqlite")).toStdString()).ok)
    return 1;
  // The start of the week in UTC seconds; every pass time is an offset from it.
  constexpr quendal::UtcSeconds kMonday = 1796601600; // 2026-12-07T00:00:00Z
  std::vector<std::string> lines;
  std::vector<quendal::UtcSeconds> times;
  for (int day = 0; day < 7; ++day) {
    for (int pass = 0; pass < 6; ++pass) {
      // Days are 86400 s apart and passes 14400 s apart, starting 2400 s into the day and shifted
      // by 97 s per pass. For example, day 1, pass 2 starts 86400 + 28800 + 2400 + 194 = 117794 s
      // after kMonday.
      const quendal::UtcSeconds start = kMonday + day * 86400 + pass * 14400 + 2400 + pass * 97;
      for (int i = 0; i < 36; ++i) {
        // Over the 36 lines, sun climbs from 0 to about 1 and back. For day 0 at i = 18: batt0 =
        // 236 − 14 + 0 + 0 = 222.
        const double sun = std::sin(3.14159 * i / 36.0);
        const int batt0 = static_cast<int>(std::lround(236 - 14 * sun + day * 2.5 + (i % 3)));
        const int batt1 = batt0 + 6 + (i % 2);
        char line[96];
        // The heater field alternates between 0 and 1 with (day + pass) % 2.
        std::snprintf(line, sizeof line, "%04X:%04X:0312:0344:H:453:P:1002:T:215216217218219:%d",
                      batt0, batt1, (day + pass) % 2);
        std::string text = line;
        if ((day * 6 + pass) % 9 == 4 && i == 17)
          text[2] = 'O'; // a copied slip: O for 0
        lines.push_back(text);
        times.push_back(start + i * 20);
      }
    }
  }
  if (!archive.begin({quendal::archive::SourceKind::Log, "week.log", "local"}).ok)
    return 1;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const auto frame = quendal::decodeTelemetryLine(lines[n]);
    quendal::archive::FrameEntry entry;
    entry.time = times[n];
    entry.kind = frame->kind;
    entry.lineNumber = static_cast<std::int64_t>(n) + 1;
    entry.line = lines[n];
    entry.values = frame->values;
    // Only slipped lines are marked doubtful, and the doubt text names channel 8, the channel of
    // that first field.
    if (lines[n][2] == 'O') {
      entry.doubtful = 1u << 8;
      entry.doubts = "Batt 0 Volt (channel 8): read as 0 from \"OE\"; perhaps \"0E\"";
    }
    archive.add(entry);
  }
  if (!archive.commit().ok)
    return 1;

  quendal::ArchiveWindow window;
  window.resize(1200, 820);
  window.show();
  window.setArchive(&archive);
  // Channel 9 is charted as well, so the chart shows both battery fields.
  window.setChannelCharted(9, true);
  // The short wait lets the window lay out and paint before it is grabbed.
  QTest::qWait(200);
  if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "make_archive_picture: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
