// The screenshot against a small stand-in client area: the file it writes, the
// converter it starts, and what the user sees when something fails.

#include "screenshot/screenshot.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utility>

using namespace quendal;

namespace {

// The day every seam returns, so the expected names all end in qdl_05032014.bmp: day, month, then
// the four-digit year.
const QDate kFifthOfMarch2014(2014, 3, 5);

// A shown 300×200 widget with a child button near its bottom-left corner; target() hands both to
// saveScreenshot, which must keep the button out of the picture and visible afterwards.
struct ClientArea {
  QWidget widget;
  // The widget is the button's Qt parent, so the button is deleted with it and needs no delete
  // here.
  QPushButton *button = new QPushButton(QStringLiteral("S"), &widget);

  ClientArea() {
    widget.resize(300, 200);
    button->setGeometry(8, 170, 33, 17);
    // Showing the widget is what lets button->isVisible() be true; the tests check it after each
    // save to see that the button was shown again.
    widget.show();
  }
  ScreenshotTarget target() { return {&widget, button}; }
};

// What a started converter reports: no file and no reason; recordingSeams answers with it unless a
// test changes record.result.
const ConverterStart kStarted{ConverterStart::Result::Started, {}, {}};

// Each recorded call is the program followed by its arguments, and result is what the recorder
// returns for every call.
struct StartRecord {
  QList<QList<QByteArray>> calls;
  ConverterStart result = kStarted;
};

// These seams fix the day and replace the process start with a recorder, so no real converter
// runs; the lambda holds a reference to record, which must outlive every save that uses the seams.
ScreenshotSeams recordingSeams(StartRecord &record) {
  ScreenshotSeams seams;
  seams.today = [] { return kFifthOfMarch2014; };
  seams.startDetached = [&record](const QByteArray &program, const QList<QByteArray> &arguments) {
    record.calls.append(QList<QByteArray>{program} + arguments);
    return record.result;
  };
  return seams;
}

// The content of the file with the name `path`, taken as bytes.
QByteArray readAll(const QByteArray &path) {
  // The file is opened in binary mode so bytes come back unchanged; a file that cannot be opened
  // reads as an empty array, which the tests treat as missing.
  std::ifstream in(path.constData(), std::ios::binary);
  return QByteArray::fromStdString(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// A stand-in nconvert first on PATH that writes each argument it gets on a
// line of its own into `argsFile`.
QString writeStandInConverter(const QString &binDir, const QString &argsFile) {
  QDir().mkpath(binDir);
  QFile script(binDir + "/nconvert");
  if (!script.open(QIODevice::WriteOnly))
    return {};
  // The script writes to a .tmp file and renames it, so argsFile appears only once it is complete,
  // and the polling tests never read half a file; argsFile is placed inside single quotes, so it
  // must hold no single quote.
  script.write(
      QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\n"
                     "mv '%1.tmp' '%1'\n")
          .arg(argsFile)
          .toUtf8());
  script.close();
  // Only the owner may read, write and run it; the data rows below show that a file without
  // execute permission is reported as CannotRun.
  script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return script.fileName();
}

} // namespace

// Qt Test runs each private slot as one test, and a slot with a _data twin once for each of its
// newRow rows.
class ScreenshotTest : public QObject {
  Q_OBJECT

private slots:
  void pathIsAPlainPrefix_data() {
    QTest::addColumn<QByteArray>("imagePath");
    QTest::addColumn<QByteArray>("expected");
    // The rows show that the prefix is joined to the file name as bytes: no separator is added,
    // case and non-UTF-8 bytes are kept, and an empty prefix gives a relative name.
    QTest::newRow("directory") << QByteArray("/home/op/shots/")
                               << QByteArray("/home/op/shots/qdl_05032014.bmp");
    QTest::newRow("no separator glues")
        << QByteArray("/home/op/shots") << QByteArray("/home/op/shotsqdl_05032014.bmp");
    QTest::newRow("empty is relative") << QByteArray() << QByteArray("qdl_05032014.bmp");
    QTest::newRow("case kept") << QByteArray("/Home/Op/")
                               << QByteArray("/Home/Op/qdl_05032014.bmp");
    QTest::newRow("bytes that are not UTF-8 kept")
        << QByteArray("/srv/Bilder-\xe4\xf6/")
        << QByteArray("/srv/Bilder-\xe4\xf6/qdl_05032014.bmp");
  }
  void pathIsAPlainPrefix() {
    QFETCH(QByteArray, imagePath);
    QFETCH(QByteArray, expected);
    QCOMPARE(screenshotPath(imagePath, kFifthOfMarch2014), expected);
    // A second day checks that day and month take two digits each and the year four.
    QCOMPARE(screenshotPath("", QDate(2026, 12, 1)), QByteArray("qdl_01122026.bmp"));
  }

  void pathThatLooksLikeAnOptionIsMadeRelative_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("handedOver");
    QTest::newRow("absolute") << QByteArray("/srv/qdl_05032014.bmp")
                              << QByteArray("/srv/qdl_05032014.bmp");
    QTest::newRow("relative") << QByteArray("shots/qdl_05032014.bmp")
                              << QByteArray("shots/qdl_05032014.bmp");
    // Only a leading dash gets ./ in front, so the converter cannot take the path for an option;
    // every other path is handed over as given.
    QTest::newRow("leading dash") << QByteArray("-o/qdl_05032014.bmp")
                                  << QByteArray("./-o/qdl_05032014.bmp");
    QTest::newRow("dash in the middle")
        << QByteArray("a-b/qdl_05032014.bmp") << QByteArray("a-b/qdl_05032014.bmp");
  }
  void pathThatLooksLikeAnOptionIsMadeRelative() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, handedOver);
    // Eleven arguments with -D tenth and the path last; the program name is not among them, since
    // the recorded call below holds twelve entries with nconvert first.
    const QList<QByteArray> arguments = converterArguments(path);
    QCOMPARE(arguments.size(), 11);
    QCOMPARE(arguments.at(9), QByteArray("-D"));
    QCOMPARE(arguments.last(), handedOver);
  }

  void savesTheClientAreaAndStartsTheConverter() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ClientArea area;
    StartRecord record;
    // The prefix ends with a slash because screenshotPath adds none.
    const QByteArray prefix = QFile::encodeName(dir.path()) + "/";
    const QByteArray path = prefix + "qdl_05032014.bmp";

    const ScreenshotOutcome outcome = saveScreenshot(area.target(), prefix, recordingSeams(record));
    // The whole outcome is compared: the path, written true, an empty write error, and a started
    // converter.
    QCOMPARE(outcome, (ScreenshotOutcome{path, true, QString(), kStarted}));
    const QImage first(QString::fromLocal8Bit(path), "BMP");
    // The bitmap holds device pixels, so its size is the logical size scaled by the ratio: at a
    // ratio of 2, 300×200 becomes 600×400.
    QCOMPARE(first.size(), area.widget.size() * area.widget.devicePixelRatio());
    QVERIFY(area.button->isVisible());
    QCOMPARE(record.calls.size(), 1);
    QCOMPARE(record.calls[0],
             (QList<QByteArray>{"nconvert", "-out", "png", "-transpcolor", "240", "240", "240",
                                "-colors", "256", "-quiet", "-D", path}));

    // A second click on the same day replaces the file: the old content goes.
    QFile old(QString::fromLocal8Bit(path));
    // Putting non-bitmap bytes into the file means the next size check can only pass if the second
    // save replaced the content.
    QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old.write("not a bitmap");
    old.close();
    QVERIFY(saveScreenshot(area.target(), prefix, recordingSeams(record)).written);
    QCOMPARE(QImage(QString::fromLocal8Bit(path), "BMP").size(), first.size());
    QCOMPARE(record.calls.size(), 2);
    // Exactly one file is left, so a save leaves no temporary or second file beside the bitmap.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"qdl_05032014.bmp"});
  }

  void theButtonIsNotInThePicture() {
    QTemporaryDir dir;
    ClientArea area;
    // Different colours for the area and the button, so any button pixel in the picture would
    // lower the count below.
    area.widget.setStyleSheet("background: rgb(10, 200, 30)");
    area.button->setStyleSheet("background: rgb(250, 0, 0)");
    StartRecord record;
    saveScreenshot(area.target(), QFile::encodeName(dir.path()) + "/", recordingSeams(record));
    const QImage image(dir.path() + "/qdl_05032014.bmp", "BMP");
    // Where the button stands, the picture shows the client area's green.
    const QRect buttonArea(area.button->geometry().topLeft() * area.widget.devicePixelRatio(),
                           area.button->geometry().size() * area.widget.devicePixelRatio());
    // Counts the pixels in the button's rectangle, in device pixels, that show the area's colour;
    // all of them must, which proves the button was hidden during the capture.
    int green = 0;
    // QRect's bottom() and right() are inclusive, hence <= in both loops.
    for (int y = buttonArea.top(); y <= buttonArea.bottom(); ++y) {
      for (int x = buttonArea.left(); x <= buttonArea.right(); ++x) {
        green += QColor(image.pixel(x, y)) == QColor(10, 200, 30) ? 1 : 0;
      }
    }
    QCOMPARE(green, buttonArea.width() * buttonArea.height());
  }

  // The real process start: each argument arrives whole, byte for byte, also
  // in a folder whose name is not UTF-8 and for a prefix that starts with "-".
  void realConverterGetsEachArgumentWhole() {
    QTemporaryDir dir;
    const QString argsFile = dir.path() + "/args.txt";
    QVERIFY(!writeStandInConverter(dir.path() + "/bin", argsFile).isEmpty());
    const QByteArray base = QFile::encodeName(dir.path());
    // A folder whose name has a space and a byte that is not UTF-8, to show that the path reaches
    // the converter as raw bytes.
    const QByteArray shots = base + "/my shots \xe4/";
    QVERIFY(::mkdir(shots.constData(), 0700) == 0);
    // The -shots folder serves the prefix that starts with a dash, which must arrive as ./-shots/.
    QVERIFY(::mkdir((base + "/-shots").constData(), 0700) == 0);

    const QByteArray oldPath = qgetenv("PATH");
    const QString oldDir = QDir::currentPath();
    qputenv("PATH", QFile::encodeName(dir.path()) + "/bin:/usr/bin:/bin");
    // The working directory is dir so that the relative ./-shots path lands inside it.
    QDir::setCurrent(dir.path());
    ClientArea area;
    // The default seams start a real process; only the day is fixed.
    ScreenshotSeams seams = defaultScreenshotSeams();
    seams.today = [] { return kFifthOfMarch2014; };
    const std::pair<QByteArray, QByteArray> cases[] = {
        {shots, shots + "qdl_05032014.bmp"},
        {"-shots/", "./-shots/qdl_05032014.bmp"},
    };
    for (const auto &[prefix, expected] : cases) {
      // Removing the old argsFile makes the wait below see only this case's run.
      QFile::remove(argsFile);
      const ScreenshotOutcome outcome = saveScreenshot(area.target(), prefix, seams);
      QVERIFY(outcome.written);
      QCOMPARE(outcome.converter, kStarted);
      // The converter runs detached, so the test polls for up to ten seconds for the file it
      // writes.
      QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(argsFile), 10000);
      const QByteArray received = readAll(QFile::encodeName(argsFile));
      QCOMPARE(received,
               QByteArray("-out\npng\n-transpcolor\n240\n240\n240\n-colors\n256\n-quiet\n-D\n") +
                   expected + "\n");
      // The bitmap must also exist, non-empty, under exactly the name the converter was given.
      QVERIFY(!readAll(expected).isEmpty());
    }
    // The working directory and PATH go back to what they were, so later tests see the process's
    // own.
    QDir::setCurrent(oldDir);
    qputenv("PATH", oldPath);
    // QTemporaryDir cannot name what is not UTF-8: remove it by its bytes.
    QVERIFY(::unlink((shots + "qdl_05032014.bmp").constData()) == 0);
    // rmdir only removes an empty folder, hence the unlink of the bitmap first.
    QVERIFY(::rmdir(shots.constData()) == 0);
  }

  // A converter that is not there, and one that is there but that the
  // system does not run: the outcome tells them apart, names the file PATH
  // led to and says why. The bitmap stays in every case.
  void converterThatDoesNotStartIsTold_data() {
    // mode is applied only when a file is written; the row named "a folder" uses the content
    // "folder" as a marker to make a directory instead.
    QTest::addColumn<QByteArray>("nconvert"); // the content of bin/nconvert; empty: none
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("reason");
    // Gives the system's message for an errno value, as the expected reasons embed it.
    const auto system = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    QTest::newRow("not there") << QByteArray() << 0 << int(ConverterStart::Result::NotFound)
                               << QString();
    QTest::newRow("no execute permission")
        << QByteArray("#!/bin/sh\nexit 0\n") << 0644 << int(ConverterStart::Result::CannotRun)
        << QStringLiteral("it may not be executed (%1)").arg(system(EACCES));
    QTest::newRow("not a program")
        << QByteArray("\x01\x02 no program\n") << 0755 << int(ConverterStart::Result::CannotRun)
        << QStringLiteral("it is not a program (%1)").arg(system(ENOEXEC));
    QTest::newRow("its interpreter is missing")
        << QByteArray("#!/nonexistent/interpreter\n") << 0755
        << int(ConverterStart::Result::CannotRun)
        << QStringLiteral("what it needs to run is missing (%1)").arg(system(ENOENT));
    QTest::newRow("a folder") << QByteArray("folder") << 0755
                              << int(ConverterStart::Result::CannotRun)
                              << QStringLiteral("it is a folder");
  }
  void converterThatDoesNotStartIsTold() {
    QFETCH(QByteArray, nconvert);
    QFETCH(int, mode);
    QFETCH(int, result);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QByteArray bin = QFile::encodeName(dir.path()) + "/bin";
    QVERIFY(::mkdir(bin.constData(), 0755) == 0);
    const QByteArray file = bin + "/nconvert";
    if (nconvert == "folder") {
      QVERIFY(::mkdir(file.constData(), 0755) == 0);
    } else if (!nconvert.isEmpty()) {
      std::ofstream(file.constData(), std::ios::binary) << nconvert.toStdString();
      QVERIFY(::chmod(file.constData(), static_cast<mode_t>(mode)) == 0);
    }
    const QByteArray oldPath = qgetenv("PATH");
    // PATH holds only bin, so the search can find no other nconvert.
    qputenv("PATH", bin);
    ClientArea area;
    ScreenshotSeams seams = defaultScreenshotSeams();
    seams.today = [] { return kFifthOfMarch2014; };
    const ScreenshotOutcome outcome =
        saveScreenshot(area.target(), QFile::encodeName(dir.path()) + "/", seams);
    qputenv("PATH", oldPath);

    QVERIFY(outcome.written);
    // NotFound expects no file; every other row expects the file PATH led to, bin/nconvert.
    const ConverterStart expected{static_cast<ConverterStart::Result>(result),
                                  nconvert.isEmpty() ? QByteArray() : file, reason};
    QCOMPARE(outcome.converter.result, expected.result);
    QCOMPARE(outcome.converter.file, expected.file);
    QCOMPARE(outcome.converter.reason, expected.reason);
    // The bitmap is kept and the button is shown again, whatever happened to the converter.
    QVERIFY(QFile::exists(dir.path() + "/qdl_05032014.bmp"));
    QVERIFY(area.button->isVisible());
  }

  // The search goes on past a file it may not run, as the shell's does: a
  // runnable converter later in PATH is started.
  void runnableConverterLaterInPathIsStarted() {
    QTemporaryDir dir;
    const QString argsFile = dir.path() + "/args.txt";
    QVERIFY(!writeStandInConverter(dir.path() + "/later", argsFile).isEmpty());
    const QByteArray first = QFile::encodeName(dir.path()) + "/first";
    QVERIFY(::mkdir(first.constData(), 0755) == 0);
    // A decoy in the first PATH folder; chmod 0644 below makes it not runnable, so the search must
    // go past it.
    std::ofstream((first + "/nconvert").constData()) << "#!/bin/sh\n";
    QVERIFY(::chmod((first + "/nconvert").constData(), 0644) == 0);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", first + ":" + QFile::encodeName(dir.path()) + "/later:/usr/bin:/bin");
    ClientArea area;
    ScreenshotSeams seams = defaultScreenshotSeams();
    seams.today = [] { return kFifthOfMarch2014; };
    const ScreenshotOutcome outcome =
        saveScreenshot(area.target(), QFile::encodeName(dir.path()) + "/", seams);
    qputenv("PATH", oldPath);
    QCOMPARE(outcome.converter, kStarted);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(argsFile), 10000);
  }

  void unwritableFileIsReportedAndNothingIsStarted() {
    QTemporaryDir dir;
    ClientArea area;
    StartRecord record;
    // The missing subfolder is not created: the open fails with ENOENT and the recorder sees no
    // call.
    const ScreenshotOutcome outcome = saveScreenshot(
        area.target(), QFile::encodeName(dir.path()) + "/missing/", recordingSeams(record));
    QVERIFY(!outcome.written);
    QCOMPARE(outcome.writeError, QString::fromLocal8Bit(std::strerror(ENOENT)));
    QVERIFY(record.calls.isEmpty());
    QVERIFY(area.button->isVisible());
  }

  // No file name holds a NUL byte: a prefix with one is refused, and nothing
  // is written, neither under the name cut at the NUL nor beside it.
  void nulInThePrefixIsRefused() {
    QTemporaryDir dir;
    ClientArea area;
    StartRecord record;
    // A QByteArray keeps the NUL inside the prefix, where a C string would end.
    const QByteArray prefix = QFile::encodeName(dir.path()) + "/shot" + QByteArray(1, '\0') + "s/";
    const ScreenshotOutcome outcome = saveScreenshot(area.target(), prefix, recordingSeams(record));
    QVERIFY(!outcome.written);
    // The path is reported in full, with the NUL and what follows it.
    QCOMPARE(outcome.path, prefix + "qdl_05032014.bmp");
    QCOMPARE(outcome.writeError,
             QStringLiteral("the name holds a NUL byte, which no file name can hold"));
    QVERIFY(record.calls.isEmpty());
    // Hidden files are listed as well, so no temporary file may be left either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(area.button->isVisible());
  }

  // A disk that fills up while the bitmap is written: the file size limit
  // makes every write past 64 KiB fail, as a full disk would.
  void fullDiskKeepsTheEarlierFile() {
    QTemporaryDir dir;
    ClientArea area;
    StartRecord record;
    const QByteArray prefix = QFile::encodeName(dir.path()) + "/";
    QVERIFY(saveScreenshot(area.target(), prefix, recordingSeams(record)).written);
    const QByteArray earlier = readAll(prefix + "qdl_05032014.bmp");
    // The earlier bitmap is larger than 64 KiB, so the limit set below is sure to cut the second
    // write.
    QVERIFY(earlier.size() > 64 * 1024);

    area.widget.setStyleSheet("background: rgb(10, 200, 30)"); // a different picture
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the test
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; the saved limits are put back right after the save.
    small.rlim_cur = 64 * 1024;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    const ScreenshotOutcome outcome = saveScreenshot(area.target(), prefix, recordingSeams(record));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The earlier SIGXFSZ handler is restored once the limit is lifted.
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!outcome.written);
    QCOMPARE(outcome.writeError, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QCOMPARE(record.calls.size(), 1); // only the first, successful save
    // The failed save left the earlier file byte for byte, so it must not write over it in place.
    QCOMPARE(readAll(prefix + "qdl_05032014.bmp"), earlier);
    // No partial file from the failed save is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"qdl_05032014.bmp"});
  }
};

// QTEST_MAIN supplies a main that creates the application object the widgets need and runs every
// test slot.
QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
