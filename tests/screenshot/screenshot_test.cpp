// The screenshot against a small stand-in client area: the file it writes, the
// converter it starts, and what the user sees when something fails.

#include "screenshot/screenshot.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

using namespace quendal;

namespace {

const QDate kFifthOfMarch2014(2014, 3, 5);

struct ClientArea {
  QWidget widget;
  QPushButton *button = new QPushButton(QStringLiteral("S"), &widget);
  QLineEdit *status = new QLineEdit(&widget);

  ClientArea() {
    widget.resize(300, 200);
    button->setGeometry(8, 170, 33, 17);
    status->setGeometry(48, 170, 200, 17);
    widget.show();
  }
  ScreenshotTarget target() { return {&widget, button, status}; }
};

struct StartRecord {
  QList<QStringList> calls;
  bool result = true;
};

ScreenshotSeams recordingSeams(StartRecord &record) {
  ScreenshotSeams seams;
  seams.today = [] { return kFifthOfMarch2014; };
  seams.startDetached = [&record](const QString &program, const QStringList &arguments) {
    record.calls.append(QStringList{program} + arguments);
    return record.result;
  };
  return seams;
}

// Closes the message box that the code under test shows modally.
void closeMessageBoxWhenShown(QString *seenText) {
  QTimer::singleShot(0, [seenText] {
    QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    QVERIFY(box != nullptr);
    *seenText = box->windowTitle() + "|" + box->text() + "|" +
                QString::number(static_cast<int>(box->icon()));
    box->accept();
  });
}

} // namespace

class ScreenshotTest : public QObject {
  Q_OBJECT

private slots:
  void pathIsAPlainPrefix_data() {
    QTest::addColumn<QString>("imagePath");
    QTest::addColumn<QString>("expected");
    QTest::newRow("directory") << "/home/op/shots/"
                               << "/home/op/shots/qdl_05032014.bmp";
    QTest::newRow("no separator glues") << "/home/op/shots"
                                        << "/home/op/shotsqdl_05032014.bmp";
    QTest::newRow("empty is relative") << ""
                                       << "qdl_05032014.bmp";
    QTest::newRow("case kept") << "/Home/Op/"
                               << "/Home/Op/qdl_05032014.bmp";
  }
  void pathIsAPlainPrefix() {
    QFETCH(QString, imagePath);
    QFETCH(QString, expected);
    QCOMPARE(screenshotPath(imagePath, kFifthOfMarch2014), expected);
    QCOMPARE(screenshotPath("", QDate(2026, 12, 1)), QStringLiteral("qdl_01122026.bmp"));
  }

  void savesTheClientAreaAndStartsTheConverterTwicePerDay() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ClientArea area;
    StartRecord record;
    const QString prefix = dir.path() + "/";
    const QString path = prefix + "qdl_05032014.bmp";

    saveScreenshot(area.target(), prefix, recordingSeams(record));
    const QImage first(path, "BMP");
    QCOMPARE(first.size(), area.widget.size() * area.widget.devicePixelRatio());
    QCOMPARE(area.status->text(), path + " saved");
    QVERIFY(area.button->isVisible());
    QCOMPARE(record.calls.size(), 1);
    QCOMPARE(record.calls[0], (QStringList{"nconvert", "-out", "png", "-transpcolor", "240", "240",
                                           "240", "-colors", "256", "-quiet", "-D", path}));

    // A second click on the same day replaces the file and starts the converter again.
    QFile::remove(path);
    saveScreenshot(area.target(), prefix, recordingSeams(record));
    QVERIFY(QFile::exists(path));
    QCOMPARE(record.calls.size(), 2);
    QCOMPARE(record.calls[1], record.calls[0]);
  }

  void theButtonIsNotInThePicture() {
    QTemporaryDir dir;
    ClientArea area;
    area.widget.setStyleSheet("background: rgb(10, 200, 30)");
    area.button->setStyleSheet("background: rgb(250, 0, 0)");
    StartRecord record;
    saveScreenshot(area.target(), dir.path() + "/", recordingSeams(record));
    const QImage image(dir.path() + "/qdl_05032014.bmp", "BMP");
    // Where the button stands, the picture shows the client area's green.
    const QRect buttonArea(area.button->geometry().topLeft() * area.widget.devicePixelRatio(),
                           area.button->geometry().size() * area.widget.devicePixelRatio());
    int green = 0;
    for (int y = buttonArea.top(); y <= buttonArea.bottom(); ++y) {
      for (int x = buttonArea.left(); x <= buttonArea.right(); ++x) {
        green += QColor(image.pixel(x, y)) == QColor(10, 200, 30) ? 1 : 0;
      }
    }
    QCOMPARE(green, buttonArea.width() * buttonArea.height());
  }

  void realConverterGetsEachArgumentWhole() {
    QTemporaryDir dir;
    const QString binDir = dir.path() + "/bin";
    const QString shots = dir.path() + "/my shots/";
    QVERIFY(QDir().mkpath(binDir));
    QVERIFY(QDir().mkpath(shots));
    const QString argsFile = dir.path() + "/args.txt";
    QFile script(binDir + "/nconvert");
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(
        QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\n"
                       "mv '%1.tmp' '%1'\n")
            .arg(argsFile)
            .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", binDir.toUtf8() + ":/usr/bin:/bin");
    ClientArea area;
    ScreenshotSeams seams = defaultScreenshotSeams();
    seams.today = [] { return kFifthOfMarch2014; };
    saveScreenshot(area.target(), shots, seams);
    qputenv("PATH", oldPath);

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(argsFile), 10000);
    QFile args(argsFile);
    QVERIFY(args.open(QIODevice::ReadOnly));
    const QStringList received = QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(received, (QStringList{"-out", "png", "-transpcolor", "240", "240", "240", "-colors",
                                    "256", "-quiet", "-D", shots + "qdl_05032014.bmp"}));
  }

  void missingConverterShowsTheMessageAndKeepsTheFile() {
    QTemporaryDir dir;
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8()); // holds no nconvert
    ClientArea area;
    ScreenshotSeams seams = defaultScreenshotSeams();
    seams.today = [] { return kFifthOfMarch2014; };
    QString seen;
    closeMessageBoxWhenShown(&seen);
    saveScreenshot(area.target(), dir.path() + "/", seams);
    qputenv("PATH", oldPath);

    QCOMPARE(seen, QStringLiteral("Error|nconvert.exe not found|%1")
                       .arg(static_cast<int>(QMessageBox::Information)));
    const QString path = dir.path() + "/qdl_05032014.bmp";
    QVERIFY(QFile::exists(path));
    QCOMPARE(area.status->text(), path + " saved");
    QVERIFY(area.button->isVisible());
  }

  void unwritableFileIsReportedAndNothingIsStarted() {
    QTemporaryDir dir;
    ClientArea area;
    StartRecord record;
    const QString path = dir.path() + "/missing/qdl_05032014.bmp";
    saveScreenshot(area.target(), dir.path() + "/missing/", recordingSeams(record));
    QCOMPARE(area.status->text(), path + " could not be written");
    QVERIFY(!area.status->text().endsWith(" saved"));
    QVERIFY(record.calls.isEmpty());
    QVERIFY(area.button->isVisible());
  }
};

QTEST_MAIN(ScreenshotTest)
#include "screenshot_test.moc"
