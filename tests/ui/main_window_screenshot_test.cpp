// conf.ini and the "S" button on the real main window.

#include "ui/window/main_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace quendal;

namespace {

// Writes `text` as conf.ini into `dir` and returns its path.
QString writeConfig(const QTemporaryDir &dir, const QByteArray &text) {
  const QString path = dir.filePath(QStringLiteral("conf.ini"));
  QFile file(path);
  // An empty return marks a failed open or a short write. Only settingsFileShowsOrHidesTheButton
  // checks for it; the other tests pass the result straight to MainWindow.
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
    return {};
  return path;
}

// Fakes both outside effects of a screenshot. The date is fixed, and every converter start is
// appended to the caller's list as the program followed by its arguments, with no process run.
// startSucceeds picks the Started or NotFound result.
ScreenshotSeams recordingSeams(QList<QList<QByteArray>> &started, bool startSucceeds) {
  ScreenshotSeams seams;
  // With 5 March 2014 the tests expect the file name qdl_ + day, month, year: 05, 03, 2014 gives
  // qdl_05032014.bmp.
  seams.today = [] { return QDate(2014, 3, 5); };
  seams.startDetached = [&started, startSucceeds](const QByteArray &program,
                                                  const QList<QByteArray> &arguments) {
    started.append(QList<QByteArray>{program} + arguments);
    return ConverterStart{
        startSucceeds ? ConverterStart::Result::Started : ConverterStart::Result::NotFound, {}, {}};
  };
  return seams;
}

} // namespace

class MainWindowScreenshotTest : public QObject {
  Q_OBJECT

private slots:
  // Each row gives the conf.ini text, whether the button should show, and the IMAGE_PATH bytes the
  // window should keep. An empty config means no file is written at all.
  void settingsFileShowsOrHidesTheButton_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QByteArray>("imagePath");
    QTest::newRow("no settings") << QByteArray() << true << QByteArray();
    QTest::newRow("hidden") << QByteArray("SCREENSHOT=NO\n") << false << QByteArray();
    // Keys match regardless of case, spaces around "=" are dropped, and the later line overrides
    // the earlier "no", so the button shows.
    QTest::newRow("shown, last wins")
        << QByteArray("screenshot=no\nScreenShot = Yes\n") << true << QByteArray();
    // The "#" line is skipped. The inner space and the trailing slash stay in the value.
    QTest::newRow("path as written") << QByteArray("# shots\nIMAGE_PATH=/srv/Op Shots/\n") << true
                                     << QByteArray("/srv/Op Shots/");
    // The lone high byte must come back unchanged, which is why imagePath is compared as a
    // QByteArray.
    QTest::newRow("bytes that are not UTF-8 kept")
        << QByteArray("IMAGE_PATH=/srv/Bilder-\xe4/\n") << true << QByteArray("/srv/Bilder-\xe4/");
    // As a Windows editor saves it: a byte order mark, tabs around "=".
    QTest::newRow("byte order mark")
        << QByteArray("\xEF\xBB\xBFIMAGE_PATH=/srv/shots/\r\nSCREENSHOT=NO\r\n") << false
        << QByteArray("/srv/shots/");
    // The tab after the value is dropped as well as those around "=".
    QTest::newRow("tabs around =")
        << QByteArray("IMAGE_PATH\t=\t/srv/shots/\t\nSCREENSHOT\t=\tNO\n") << false
        << QByteArray("/srv/shots/");
  }
  void settingsFileShowsOrHidesTheButton() {
    QFETCH(QByteArray, config);
    QFETCH(bool, visible);
    QFETCH(QByteArray, imagePath);
    QTemporaryDir dir;
    const QString path =
        config.isEmpty() ? dir.filePath(QStringLiteral("conf.ini")) : writeConfig(dir, config);
    QVERIFY(!path.isEmpty());
    MainWindow window(path);
    window.show();
    // A child's isVisible stays false while its window is hidden, so the window must be shown and
    // exposed before visibility means anything.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.screenshotButton()->isVisible(), visible);
    QCOMPARE(window.imagePath(), imagePath);
  }

  void theButtonSavesTheClientArea() {
    QTemporaryDir dir;
    // The space in the folder name and the trailing separator are both part of IMAGE_PATH.
    const QString shots = dir.filePath(QStringLiteral("my shots")) + QDir::separator();
    QVERIFY(QDir().mkpath(shots));
    MainWindow window(writeConfig(dir, "IMAGE_PATH=" + shots.toUtf8() + "\r\nSCREENSHOT=YES\r\n"));
    QList<QList<QByteArray>> started;
    window.setScreenshotSeams(recordingSeams(started, true));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The checks follow the click at once, so the save must finish within the click.
    QTest::mouseClick(window.screenshotButton(), Qt::LeftButton);

    const QString path = shots + QStringLiteral("qdl_05032014.bmp");
    const QImage image(path, "BMP");
    QVERIFY2(!image.isNull(), qPrintable(path));
    QWidget *client = window.centralWidget();
    // The image is in device pixels. For example, a 400x300 client area at ratio 2 must give an
    // 800x600 file.
    QCOMPARE(image.size(), client->size() * client->devicePixelRatio());
    QCOMPARE(window.statusLine()->text(), path + QStringLiteral(" saved"));
    QVERIFY(window.screenshotButton()->isVisible());
    // The click starts the converter exactly once, as "nconvert -out …", with the saved file's
    // path in local 8-bit encoding as the last argument.
    QCOMPARE(started.size(), 1);
    QCOMPARE(started[0].mid(0, 2), (QList<QByteArray>{"nconvert", "-out"}));
    QCOMPARE(started[0].last(), QFile::encodeName(path));
  }

  // The status line names the file with its whole path, also when IMAGE_PATH
  // is relative (to the current directory) or absent.
  void theStatusLineNamesTheWholePath_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("file"); // under the current directory
    QTest::addColumn<bool>("written");
    QTest::newRow("no IMAGE_PATH") << QByteArray("SCREENSHOT=YES\n") << "qdl_05032014.bmp" << true;
    QTest::newRow("a relative folder")
        << QByteArray("IMAGE_PATH=shots/\n") << "shots/qdl_05032014.bmp" << true;
    // The dot segments collapse to shots/. "pass-" has no trailing slash, so it becomes a prefix
    // of the file name rather than a folder.
    QTest::newRow("dot segments and a prefix") << QByteArray("IMAGE_PATH=./shots/../shots/pass-\n")
                                               << "shots/pass-qdl_05032014.bmp" << true;
    QTest::newRow("a relative folder that is not there")
        << QByteArray("IMAGE_PATH=missing/\n") << "missing/qdl_05032014.bmp" << false;
  }
  void theStatusLineNamesTheWholePath() {
    QFETCH(QByteArray, config);
    QFETCH(QString, file);
    QFETCH(bool, written);
    QTemporaryDir dir;
    // Only "shots" is created, so the "missing/" row has no folder to write into.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shots")));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    // The guard is declared after dir, so it restores the working directory before the temporary
    // folder is removed, even when a QVERIFY returns early.
    const auto restore = qScopeGuard([&before] { QDir::setCurrent(before); });
    MainWindow window(writeConfig(dir, config));
    QList<QList<QByteArray>> started;
    window.setScreenshotSeams(recordingSeams(started, true));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.screenshotButton(), Qt::LeftButton);
    // The expected name uses the canonical temp path, since the temp folder may be reached through
    // a symlink and the status line is compared with it character for character.
    const QString whole = QFileInfo(dir.path()).canonicalFilePath() + '/' + file;
    QCOMPARE(QFile::exists(whole), written);
    QCOMPARE(window.statusLine()->text(),
             whole + (written ? QStringLiteral(" saved")
                              : QStringLiteral(" could not be written: ") +
                                    QString::fromLocal8Bit(std::strerror(ENOENT))));
  }

  // The window speaks for the screenshot: a converter that is not there, and
  // one that is there but cannot be run (the real start, on PATH), each get
  // their message box, and the status line still says the file is saved.
  void converterThatDoesNotStartShowsTheMessageBox_data() {
    QTest::addColumn<bool>("there");
    QTest::addColumn<QString>("box");
    // The %1 stays in the row and is filled with the bin folder in the comparison below.
    QTest::addColumn<QString>("text"); // %1: the folder on PATH
    QTest::newRow("not there") << false << "ConverterNotFound"
                               << QStringLiteral("nconvert.exe not found");
    // arg puts a literal "%1" back for the folder and fills %2 with the EACCES text.
    QTest::newRow("no execute permission")
        << true << "ConverterNotRun"
        << QStringLiteral("The converter %1/nconvert cannot be run: it may not be executed (%2)")
               .arg(QStringLiteral("%1"), QString::fromLocal8Bit(std::strerror(EACCES)));
  }
  void converterThatDoesNotStartShowsTheMessageBox() {
    QFETCH(bool, there);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    if (there) {
      QFile nconvert(bin + QStringLiteral("/nconvert"));
      QVERIFY(nconvert.open(QIODevice::WriteOnly));
      nconvert.write("#!/bin/sh\nexit 0\n");
      nconvert.close();
      // The script gets no execute bit, so the real start finds it on PATH but cannot run it.
      QVERIFY(nconvert.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    }
    MainWindow window(writeConfig(dir, "IMAGE_PATH=" + QFile::encodeName(dir.path()) + "/\n"));
    // Keeps the real process start and fixes only the date.
    ScreenshotSeams seams = defaultScreenshotSeams();
    seams.today = [] { return QDate(2014, 3, 5); };
    window.setScreenshotSeams(seams);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QByteArray oldPath = qgetenv("PATH");
    // PATH holds only bin during the click. It is restored on the next line, before any QVERIFY
    // could return early and leave it narrowed.
    qputenv("PATH", QFile::encodeName(bin));
    QTest::mouseClick(window.screenshotButton(), Qt::LeftButton);
    qputenv("PATH", oldPath);
    // The box opens as every message box of the program does: window-modal,
    // and the click returns at once.
    auto *message = window.findChild<QMessageBox *>(box);
    QVERIFY(message != nullptr);
    QVERIFY(message->isVisible());
    QCOMPARE(message->windowModality(), Qt::WindowModal);
    // Title, text and icon are joined into one string so that a failure shows all three at once.
    QCOMPARE(message->windowTitle() + "|" + message->text() + "|" +
                 QString::number(static_cast<int>(message->icon())),
             QStringLiteral("Error|%1|%2")
                 .arg(text.arg(bin), QString::number(static_cast<int>(QMessageBox::Information))));
    // Closing the box first shows that the file is already saved whatever the user does with it.
    message->accept();
    const QString path = dir.path() + QStringLiteral("/qdl_05032014.bmp");
    QVERIFY(QFile::exists(path));
    QCOMPARE(window.statusLine()->text(), path + QStringLiteral(" saved"));
    QVERIFY(window.screenshotButton()->isVisible());
  }

  void fileThatCannotBeWrittenIsReported() {
    QTemporaryDir dir;
    const QString missing = dir.path() + QStringLiteral("/missing/");
    MainWindow window(writeConfig(dir, "IMAGE_PATH=" + QFile::encodeName(missing) + "\n"));
    QList<QList<QByteArray>> started;
    window.setScreenshotSeams(recordingSeams(started, true));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.screenshotButton(), Qt::LeftButton);
    QCOMPARE(window.statusLine()->text(),
             missing + QStringLiteral("qdl_05032014.bmp could not be written: ") +
                 QString::fromLocal8Bit(std::strerror(ENOENT)));
    // A failed save never reaches the converter.
    QVERIFY(started.isEmpty());
    // The reason is the message's tooltip, and goes with it: the next
    // message, whoever shows it, does not carry it on.
    QCOMPARE(window.statusLine()->toolTip(), QString::fromLocal8Bit(std::strerror(ENOENT)));
    // Any later setText clears the tooltip, so a stale reason never appears under an unrelated
    // message.
    window.statusLine()->setText(QStringLiteral("Listened to pass.wav: 12 lines decoded"));
    QCOMPARE(window.statusLine()->toolTip(), QString());
  }

  // A NUL byte in IMAGE_PATH: the status line shows it as "\0" and says why
  // nothing was written.
  void nulInTheImagePathIsShownAndRefused() {
    QTemporaryDir dir;
    // The NUL is added with QByteArray(1, '\0') because a string literal would end at it.
    const QByteArray prefix = QFile::encodeName(dir.path()) + "/shot" + QByteArray(1, '\0') + "s/";
    MainWindow window(writeConfig(dir, "IMAGE_PATH=" + prefix + "\n"));
    // The bytes after the NUL are kept, not cut off.
    QCOMPARE(window.imagePath(), prefix);
    QList<QList<QByteArray>> started;
    window.setScreenshotSeams(recordingSeams(started, true));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.screenshotButton(), Qt::LeftButton);
    QCOMPARE(window.statusLine()->text(),
             dir.path() + QStringLiteral("/shot\\0s/qdl_05032014.bmp could not be written: the "
                                         "name holds a NUL byte, which no file name can hold"));
    QVERIFY(started.isEmpty());
    // Only conf.ini remains, so nothing was created under the name cut off at the NUL.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"conf.ini"});
  }
};

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MainWindowScreenshotTest)
#include "main_window_screenshot_test.moc"
