// The Info window and the rules by which windows close and the program ends.

#include "ui/window/info_window.h"
#include "ui/window/main_window.h"
#include "ui/window/window_look.h"

#include "tests/ui/widget_test_support.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

#include <memory>

using namespace quendal;
using namespace quendal::testing;

// Each test gets a fresh, shown MainWindow in init(); cleanup() checks that no Info window
// survives it.
class InfoWindowTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void showsTheVersionLine();
  void staysOneWindowAndComesBackAfterClosing();
  void keepsItsControlsWhenResized();
  void showsTheLicenceAndNoDeadLinks();
  void closeBoxLeavesTheInfoWindowRunning();
  void exitClosesEveryWindowAndEnds_data();
  void exitClosesEveryWindowAndEnds();

private:
  void chooseInfo() { child<QAction>(*window_, "MnuInfo")->trigger(); }
  // The bool adds 0 or 1, so the count covers only visible top-level InfoWindow instances.
  static int openInfoWindows() {
    int count = 0;
    for (QWidget *top : QApplication::topLevelWidgets()) {
      count += qobject_cast<InfoWindow *>(top) != nullptr && top->isVisible();
    }
    return count;
  }
  // A closed Info window goes through a deferred delete; flushing these events here lets QPointer
  // checks see the deletion without running an event loop.
  static void runDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::unique_ptr<MainWindow> window_;
};

void InfoWindowTest::init() {
  window_ = std::make_unique<MainWindow>();
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

// Flushing deferred deletes after destroying the main window, then requiring zero visible Info
// windows, checks that the main window takes its Info window with it.
void InfoWindowTest::cleanup() {
  window_.reset();
  runDeferredDeletes();
  QCOMPARE(openInfoWindows(), 0);
}

void InfoWindowTest::showsTheVersionLine() {
  chooseInfo();
  InfoWindow *info = window_->infoWindow();
  QVERIFY(info != nullptr);
  QVERIFY(QTest::qWaitForWindowExposed(info));
  QVERIFY(info->isWindow());
  // The Info window has no parent widget, so closing the main window does not hide it on its own;
  // closeBoxLeavesTheInfoWindowRunning depends on this.
  QVERIFY(info->parentWidget() == nullptr);
  QCOMPARE(info->windowTitle(), QStringLiteral("Info"));

  auto *version = child<QLabel>(*info, "Label2");
  // QUENDAL_VERSION must expand to a string literal, since it is joined to the neighbouring
  // literals at compile time.
  QCOMPARE(version->text(), QStringLiteral("Version " QUENDAL_VERSION "    (11 March 2014)"));
  QCOMPARE(version->parentWidget()->objectName(), QStringLiteral("Frame1"));
  QVERIFY(version->alignment() & Qt::AlignHCenter);
  QCOMPARE(child<QLabel>(*info, "Label1")->text(), QStringLiteral("Quendal CW Telemetry Decoder"));
  QCOMPARE(child<QLabel>(*info, "Label8")->text(), QStringLiteral("Orvane"));
  QVERIFY(!child<QLabel>(*info, "Image1")->pixmap().isNull());
  QVERIFY(!info->windowIcon().isNull());
}

void InfoWindowTest::staysOneWindowAndComesBackAfterClosing() {
  chooseInfo();
  // The QPointer turns null once the window is deleted; the second chooseInfo() must return the
  // same object, not a new one.
  QPointer<InfoWindow> first = window_->infoWindow();
  chooseInfo();
  QCOMPARE(window_->infoWindow(), first.data());
  QCOMPARE(openInfoWindows(), 1);

  first->close();
  runDeferredDeletes();
  QVERIFY(first.isNull());
  QVERIFY(window_->infoWindow() == nullptr);

  chooseInfo();
  QVERIFY(window_->infoWindow() != nullptr);
  QCOMPARE(openInfoWindows(), 1);
  QCOMPARE(child<QLabel>(*window_->infoWindow(), "Label2")->text(), versionLine());
}

void InfoWindowTest::keepsItsControlsWhenResized() {
  chooseInfo();
  InfoWindow *info = window_->infoWindow();
  // After a resize, the controls keep their twip positions and sizes rather than moving or
  // stretching.
  info->resize(900, 700);
  QCOMPARE(child<QLabel>(*info, "Image1")->geometry(), twipsRect(3600, 600, 2610, 2865));
  QCOMPARE(child<QGroupBox>(*info, "Frame1")->geometry(), twipsRect(120, 1560, 3135, 615));
  QCOMPARE(info->palette().color(QPalette::Window), QColor(Qt::white));
}

void InfoWindowTest::showsTheLicenceAndNoDeadLinks() {
  chooseInfo();
  InfoWindow *info = window_->infoWindow();
  QVERIFY(QTest::qWaitForWindowExposed(info));
  // The client area the window is designed for is 6330 by 3615 twips.
  const QRect client(QPoint(0, 0), twipsSize(6330, 3615));

  QLabel *licence = nullptr;
  for (QLabel *label : info->findChildren<QLabel *>()) {
    if (label->text().contains(QStringLiteral("GPL-3.0-or-later")))
      licence = label;
  }
  QVERIFY(licence != nullptr);
  QVERIFY(licence->isVisible());
  // Whole inside the window's client area, clear of every other control.
  QVERIFY(client.contains(licence->geometry()));
  // The text's width in the label's own font must fit the label, so none of it is clipped.
  QVERIFY(QFontMetrics(licence->font()).horizontalAdvance(licence->text()) <= licence->width());
  // Only direct children are compared; labels nested inside Frame1 are not checked against the
  // licence line.
  for (QWidget *other : info->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    if (other != licence)
      QVERIFY2(!other->geometry().intersects(licence->geometry()), qPrintable(other->objectName()));
  }
  QVERIFY(licence->toolTip().contains(QStringLiteral("WITHOUT ANY WARRANTY")));

  // No address that leads nowhere, and nothing that looks like a link.
  for (const char *name : {"Label4", "Label5"}) {
    auto *line = child<QLabel>(*info, name);
    QVERIFY(!line->text().contains(QStringLiteral("example.")));
    QVERIFY(!line->font().underline());
    QVERIFY(line->palette().color(QPalette::WindowText) != QColor(0, 0, 255));
  }
}

// Runs the application's event loop with `steps` queued and returns its exit
// status, or 99 when the program did not end within five seconds.
static int runProgram(const std::function<void()> &steps) {
  // The steps run only once exec() has started the loop. The watchdog ends the loop with 99 after
  // five seconds, so a program that fails to quit fails the test instead of hanging.
  QTimer::singleShot(0, qApp, steps);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
  watchdog.start(5000);
  // exec() returns the code given to exit(); a normal end through quitOnLastWindowClosed returns
  // 0.
  return QApplication::exec();
}

void InfoWindowTest::closeBoxLeavesTheInfoWindowRunning() {
  // This is a precondition: without quitting on the last closed window, the loop would only end
  // through the watchdog.
  QVERIFY(QApplication::quitOnLastWindowClosed());
  QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
  chooseInfo();
  QPointer<InfoWindow> info = window_->infoWindow();
  QVERIFY(QTest::qWaitForWindowExposed(info));

  bool infoOutlivedTheMainWindow = false;
  // Closing the main window must not emit lastWindowClosed while Info is still shown; closing Info
  // afterwards emits it exactly once and ends the loop with status 0.
  const int status = runProgram([&] {
    window_->close();
    // processEvents delivers the close's effects before the state is sampled.
    QCoreApplication::processEvents();
    infoOutlivedTheMainWindow =
        !window_->isVisible() && info && info->isVisible() && lastClosed.count() == 0;
    info->close();
  });
  QVERIFY(infoOutlivedTheMainWindow);
  QCOMPARE(lastClosed.count(), 1);
  QCOMPARE(status, 0);
}

void InfoWindowTest::exitClosesEveryWindowAndEnds_data() {
  QTest::addColumn<bool>("byKey"); // Ctrl+Q in the main window, else the menu entry
  QTest::newRow("File > Exit") << false;
  QTest::newRow("Ctrl+Q") << true;
}

void InfoWindowTest::exitClosesEveryWindowAndEnds() {
  QFETCH(bool, byKey);
  chooseInfo();
  QPointer<InfoWindow> info = window_->infoWindow();
  QVERIFY(QTest::qWaitForWindowExposed(info));
  // Ctrl+Q is a shortcut of the main window, so that window must be active for the key sent to
  // Text8 to reach it.
  if (byKey) {
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }

  const int status = runProgram([this, byKey] {
    if (byKey)
      QTest::keySequence(child<QWidget>(*window_, "Text8"), QKeySequence(Qt::CTRL | Qt::Key_Q));
    else
      child<QAction>(*window_, "MenuFileExit")->trigger();
  });
  // Status 0, not the watchdog's 99, shows that Exit itself ended the loop.
  QCOMPARE(status, 0);
  QVERIFY(!window_->isVisible());
  runDeferredDeletes();
  // Once deferred deletes are flushed, the Info window must be gone, not merely hidden.
  QVERIFY(info.isNull());
}

QTEST_MAIN(InfoWindowTest)
#include "info_window_test.moc"
