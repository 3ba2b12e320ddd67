// Listening through a real sound server: the window lists its capture
// sources, monitors too, follows them while the menu is open, finds a server
// started after it, listens to a monitor and tells a server that stops.
//
// Each test starts its own PulseAudio server (no system one is touched) on a
// socket of its own, which PULSE_SERVER names. Tests that need the server
// are skipped where pulseaudio is not installed; the test without a server
// runs everywhere.

#include "ui/listening/listen_indicator.h"
#include "ui/listening/listen_menu.h"
#include "ui/window/main_window.h"

#include "tests/ui/widget_test_support.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quendal;
using namespace quendal::testing;

class SoundServerTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void withoutAServerTheWindowSaysSo();
  void monitorSourcesAreListedAndFollowed();
  void aServerStartedLaterIsFound();
  void listensToAMonitorUntilTheServerStops();

private:
  QString socket() const { return dir_.filePath(QStringLiteral("native")); }
  // Starts the server with a null sink "rig" ("Rig"), whose monitor is its
  // only capture source, and `modules` more; false when it does not answer.
  bool startServer(const QStringList &modules = {});
  // Runs pactl with `arguments`; its output goes to `output` when given.
  bool pactl(const QStringList &arguments, QString *output = nullptr);
  QMenu *openDeviceMenu() {
    auto *menu = child<QMenu>(*window_, "MenuListenDevice");
    menu->popup(QPoint(0, 0));
    return menu;
  }
  static QStringList captions(const QMenu *menu) {
    QStringList shown;
    for (const QAction *entry : menu->actions())
      shown << shownCaption(entry->text());
    return shown;
  }
  static QAction *entryNamed(const QMenu *menu, const QString &part) {
    for (QAction *entry : menu->actions()) {
      if (entry->text().contains(part))
        return entry;
    }
    return nullptr;
  }
  QString messageText(const char *name) const {
    auto *box = child<QMessageBox>(*window_, name);
    return box != nullptr && box->isVisible() ? box->text() : QString();
  }

  QTemporaryDir dir_;
  QString pulseaudio_;
  std::unique_ptr<QProcess> server_;
  std::unique_ptr<MainWindow> window_;
};

void SoundServerTest::initTestCase() {
  QVERIFY(dir_.isValid());
  pulseaudio_ = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
  // The program and pactl find this test's server, and no other.
  qputenv("PULSE_SERVER", ("unix:" + socket()).toLocal8Bit());
  qputenv("PULSE_CLIENTCONFIG", dir_.filePath(QStringLiteral("client.conf")).toLocal8Bit());
  QVERIFY(writeTestFile(dir_.filePath(QStringLiteral("client.conf")), "autospawn = no\n"));
}

void SoundServerTest::init() {
  window_ = std::make_unique<MainWindow>();
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void SoundServerTest::cleanup() {
  window_.reset();
  if (server_ != nullptr) {
    server_->kill();
    server_->waitForFinished();
    server_.reset();
  }
  QFile::remove(socket());
}

bool SoundServerTest::startServer(const QStringList &modules) {
  server_ = std::make_unique<QProcess>();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), dir_.path());
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path());
  environment.remove(QStringLiteral("PULSE_SERVER"));
  server_->setProcessEnvironment(environment);
  server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList arguments{"--daemonize=no",
                        "--exit-idle-time=-1",
                        "-n",
                        "--disable-shm=yes",
                        "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket(),
                        "--load=module-null-sink sink_name=rig "
                        "sink_properties=device.description=Rig"};
  for (const QString &module : modules)
    arguments << "--load=" + module;
  server_->start(pulseaudio_, arguments);
  if (!server_->waitForStarted())
    return false;
  for (int i = 0; i < 100; ++i) {
    if (pactl({"info"}))
      return true;
    QTest::qWait(50);
  }
  return false;
}

bool SoundServerTest::pactl(const QStringList &arguments, QString *output) {
  QProcess tool;
  tool.start(QStringLiteral("pactl"), arguments);
  const bool ran = tool.waitForFinished(5000) && tool.exitStatus() == QProcess::NormalExit &&
                   tool.exitCode() == 0;
  if (output != nullptr)
    *output = QString::fromLocal8Bit(tool.readAllStandardOutput());
  return ran;
}

void SoundServerTest::withoutAServerTheWindowSaysSo() {
  QMenu *menu = openDeviceMenu();
  QCOMPARE(captions(menu), QStringList{"No input device: no sound server is running"});
  menu->hide();

  child<QAction>(*window_, "MenuListenLive")->trigger();
  QVERIFY(!window_->listenMenu().isListening());
  const QString message = messageText("NoSoundInput");
  QVERIFY2(message.contains(QStringLiteral("no sound server is running")), qPrintable(message));
}

void SoundServerTest::monitorSourcesAreListedAndFollowed() {
  if (pulseaudio_.isEmpty())
    QSKIP("pulseaudio is not installed");
  if (!startServer())
    QSKIP("pulseaudio would not start here");
  QMenu *menu = openDeviceMenu();
  // The monitor is the only source: it is listed and, as the server's
  // default source, chosen.
  QCOMPARE(captions(menu), QStringList{"1 Monitor of Rig"});
  QVERIFY(menu->actions().first()->isChecked());

  // A sink that comes while the menu is open brings its monitor along, and
  // takes it away again.
  QString module;
  QVERIFY(pactl({"load-module", "module-null-sink", "sink_name=late",
                 "sink_properties=device.description=Late"},
                &module));
  QTRY_VERIFY(captions(menu).contains(QStringLiteral("2 Monitor of Late")));
  QVERIFY(menu->isVisible());
  QVERIFY(pactl({"unload-module", module.trimmed()}));
  QTRY_COMPARE(captions(menu).size(), 1);
  QVERIFY(captions(menu).first().startsWith(QStringLiteral("1 Monitor of")));
}

void SoundServerTest::aServerStartedLaterIsFound() {
  if (pulseaudio_.isEmpty())
    QSKIP("pulseaudio is not installed");
  QMenu *menu = openDeviceMenu();
  QCOMPARE(captions(menu), QStringList{"No input device: no sound server is running"});
  if (!startServer())
    QSKIP("pulseaudio would not start here");
  QTRY_COMPARE(captions(menu), QStringList{"1 Monitor of Rig"});
}

void SoundServerTest::listensToAMonitorUntilTheServerStops() {
  if (pulseaudio_.isEmpty())
    QSKIP("pulseaudio is not installed");
  // A 700 Hz tone played into the sink: what its monitor carries.
  if (!startServer({"module-sine sink=rig frequency=700"}))
    QSKIP("pulseaudio would not start here");
  QMenu *menu = openDeviceMenu();
  QAction *monitor = entryNamed(menu, QStringLiteral("Monitor of Rig"));
  QVERIFY(monitor != nullptr);
  monitor->trigger();
  menu->hide();

  child<QAction>(*window_, "MenuListenLive")->trigger();
  QVERIFY2(window_->listenMenu().isListening(), qPrintable(messageText("NoSoundInput")));
  QCOMPARE(window_->listenMenu().indicator()->findChild<QLabel *>("ListenSource")->text(),
           QStringLiteral("Sound card: Monitor of Rig"));
  // The tone's samples arrive: a level far above silence's.
  QLabel *readout = window_->listenMenu().indicator()->readout();
  const auto level = [readout] {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Level (-?\\d+) dB")).match(readout->text());
    return match.hasMatch() ? match.captured(1).toInt() : -1000;
  };
  QTRY_VERIFY2(level() > -30, qPrintable(readout->text()));

  server_->kill();
  server_->waitForFinished();
  QTRY_VERIFY(!window_->listenMenu().isListening());
  const QString message = messageText("ListeningStopped");
  QVERIFY2(message.contains(QStringLiteral("the sound server stopped")), qPrintable(message));
}

QTEST_MAIN(SoundServerTest)
#include "sound_server_test.moc"
