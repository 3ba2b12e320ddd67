// conf.ini and the "S" button on the real main window.

#include "ui/main_window.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace quendal;

namespace {

// Writes `text` as conf.ini into `dir` and returns its path.
QString writeConfig(const QTemporaryDir &dir, const QByteArray &text) {
  const QString path = dir.filePath(QStringLiteral("conf.ini"));
  QFile file(path);
  // A failed open or a short write returns an empty path, which the caller's
  // QVERIFY(!path.isEmpty()) turns into a test failure.
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
    return {};
  return path;
}

} // namespace

class Form1ScreenshotTest : public QObject {
  Q_OBJECT

private slots:
  // Each row gives the settings text, whether command1 ends up visible, and the expected
  // imagePath. Keys are matched without regard to case, spaces around "=" are allowed, and a later
  // line overrides an earlier one ("shown, last wins"). An empty QByteArray means no file is
  // written at all.
  void settingsFileShowsOrHidesTheButton_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("imagePath");
    QTest::newRow("no settings") << QByteArray() << true << QString();
    QTest::newRow("hidden") << QByteArray("SCREENSHOT=NO\n") << false << QString();
    QTest::newRow("shown, last wins")
        << QByteArray("screenshot=no\nScreenShot = Yes\n") << true << QString();
    QTest::newRow("path as written") << QByteArray("# shots\nIMAGE_PATH=/srv/Op Shots/\n") << true
                                     << QStringLiteral("/srv/Op Shots/");
  }
  void settingsFileShowsOrHidesTheButton() {
    QFETCH(QByteArray, config);
    QFETCH(bool, visible);
    QFETCH(QString, imagePath);
    QTemporaryDir dir;
    // Without a config, the path names a conf.ini that does not exist, so the window starts with
    // no settings and the button stays visible.
    const QString path =
        config.isEmpty() ? dir.filePath(QStringLiteral("conf.ini")) : writeConfig(dir, config);
    QVERIFY(!path.isEmpty());
    Form1 window(path);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.command1()->isVisible(), visible);
    QCOMPARE(window.imagePath(), imagePath);
  }

  void theButtonSavesTheClientArea() {
    QTemporaryDir dir;
    const QString shots = dir.filePath(QStringLiteral("my shots")) + QDir::separator();
    QVERIFY(QDir().mkpath(shots));
    // The lines end in CR LF, and the folder name holds a space, so both must survive the settings
    // parser.
    Form1 window(writeConfig(dir, "IMAGE_PATH=" + shots.toUtf8() + "\r\nSCREENSHOT=YES\r\n"));
    QList<QStringList> started;
    ScreenshotSeams seams;
    // The seams fix the date the file name is built from and record every program launch instead
    // of starting it; the fixed day gives qdl_05032014.bmp, day then month then year.
    seams.today = [] { return QDate(2014, 3, 5); };
    seams.startDetached = [&started](const QString &program, const QStringList &arguments) {
      started.append(QStringList{program} + arguments);
      return true;
    };
    window.setScreenshotSeams(seams);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(window.command1(), Qt::LeftButton);

    const QString path = shots + QStringLiteral("qdl_05032014.bmp");
    const QImage image(path, "BMP");
    QVERIFY2(!image.isNull(), qPrintable(path));
    QWidget *client = window.centralWidget();
    // The bitmap is in device pixels, so the client area's size is scaled by its devicePixelRatio.
    QCOMPARE(image.size(), client->size() * client->devicePixelRatio());
    QCOMPARE(window.text7()->text(), path + QStringLiteral(" saved"));
    QVERIFY(window.command1()->isVisible());
    // Exactly one launch is expected: nconvert with "-out" first and the saved bitmap's path last.
    QCOMPARE(started.size(), 1);
    QCOMPARE(started[0].mid(0, 2),
             (QStringList{QStringLiteral("nconvert"), QStringLiteral("-out")}));
    QCOMPARE(started[0].last(), path);
  }
};

QTEST_MAIN(Form1ScreenshotTest)
#include "form1_screenshot_test.moc"
