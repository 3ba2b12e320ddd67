// The desktop program's start: where it finds conf.ini, what its command line
// opens, and the options that end it before any window opens.
//
// This test writes conf.ini beside its own executable, which CMake keeps in a
// folder of its own so that no other test reads that file.

#include "ui/core/recovery_file.h"
#include "ui/window/main_window.h"
#include "ui/window/program_start.h"

#include "tests/ui/widget_test_support.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSessionManager>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quendal;
using namespace quendal::testing;

// Each slot runs against the temporary XDG folders set in initTestCase. cleanup closes any message
// box the window left open, destroys the window and removes both conf.ini files, so no row sees
// another row's files or window.
class ProgramStartTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void cleanup();

  void besideTheProgramFirstThenTheUsersFolder_data();
  void besideTheProgramFirstThenTheUsersFolder();
  void fileArgumentIsLoadedAtStart_data();
  void fileArgumentIsLoadedAtStart();
  void optionsThatEndTheProgram_data();
  void optionsThatEndTheProgram();
  void recoveryFileOfACrashedProgramIsOffered();
  void typedTextIsKeptWhenTheProgramIsEnded_data();
  void typedTextIsKeptWhenTheProgramIsEnded();
  void typedTextIsKeptWhenTheSessionAsks();
  void dataFolderFollowsTheXdgRules_data();
  void dataFolderFollowsTheXdgRules();

private:
  // The path of conf.ini beside the test's executable, as the window computes it. initTestCase
  // checks that it is absent before any row writes it.
  static QString besideProgram() { return MainWindow::defaultConfigPath(); }
  // The user's conf.ini sits in the program's own subfolder under the temporary folder that
  // initTestCase exports as XDG_CONFIG_HOME.
  QString usersFile() const {
    return configHome_.filePath(QStringLiteral("quendal-telemetry-decoder/conf.ini"));
  }

  // Its path becomes XDG_CONFIG_HOME, so the user's conf.ini lands in a folder that is removed
  // together with the test object.
  QTemporaryDir configHome_;
  // The user's data folder, where the window keeps its recovery file.
  QTemporaryDir dataHome_;
  // Other files the tests make.
  QTemporaryDir files_;
  // Kept here rather than in each test, so cleanup can close its message boxes and destroy it even
  // when a failed check returns from the test early.
  std::unique_ptr<MainWindow> window_;
};

// Both variables are set before any window opens, so every folder the tests derive from them lies
// inside the temporary folders. The last check stops a leftover conf.ini beside the executable
// from deciding the first rows.
void ProgramStartTest::initTestCase() {
  QVERIFY(configHome_.isValid());
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome_.path()));
  QVERIFY(dataHome_.isValid());
  qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome_.path()));
  nameApplication();
  QVERIFY(!QFile::exists(besideProgram()));
}

void ProgramStartTest::cleanup() {
  // A failed check returns from the test at once, so boxes are closed here. With no window, the
  // loop runs over an empty list.
  for (QMessageBox *box : window_ ? window_->findChildren<QMessageBox *>() : QList<QMessageBox *>())
    box->close();
  window_.reset();
  // QFile::remove just returns false for a file that is not there, so rows that wrote neither file
  // are handled too.
  QFile::remove(besideProgram());
  QFile::remove(usersFile());
}

// The rows cover the lookup order's three cases. The button's visibility is not a column: the test
// derives it from these columns.
void ProgramStartTest::besideTheProgramFirstThenTheUsersFolder_data() {
  QTest::addColumn<bool>("besideExists");
  QTest::addColumn<bool>("usersExists");
  QTest::addColumn<bool>("besideChosen");
  QTest::addColumn<QString>("imagePath");

  // With neither file, the user's path is still the one returned, and the window then has an empty
  // image path.
  QTest::newRow("neither: the user's file, which sets nothing") << false << false << false << "";
  QTest::newRow("only the user's") << false << true << false << "/user/shots/";
  QTest::newRow("both: beside the program wins") << true << true << true << "/beside/shots/";
}

void ProgramStartTest::besideTheProgramFirstThenTheUsersFolder() {
  QFETCH(bool, besideExists);
  QFETCH(bool, usersExists);
  QFETCH(bool, besideChosen);
  QFETCH(QString, imagePath);
  if (besideExists)
    QVERIFY(writeTestFile(besideProgram(), "IMAGE_PATH=/beside/shots/\n"));
  if (usersExists)
    QVERIFY(writeTestFile(usersFile(), "IMAGE_PATH=/user/shots/\nSCREENSHOT=NO\n"));

  // The lookup is checked directly and then through a window. A window that read some other file
  // would fail the second half.
  QCOMPARE(findConfigFile(), besideChosen ? besideProgram() : usersFile());
  // The window that the program opens reads the file that was chosen.
  window_ = openMainWindow({QStringLiteral("quendal-telemetry-decoder")});
  QCOMPARE(window_->imagePath(), imagePath);
  // Only the user's file says SCREENSHOT=NO, so Command1 is hidden exactly when that file is the
  // one read. In the second row, !true || false gives false; in the others, the result is true.
  QCOMPARE(child<QPushButton>(*window_, "Command1")->isVisibleTo(window_.get()),
           !usersExists || besideChosen);
}

// refusal holds only the reason; the test builds the whole message from it and the file name.
void ProgramStartTest::fileArgumentIsLoadedAtStart_data() {
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("counter");
  QTest::addColumn<QString>("refusal"); // what the message box says after the name; empty: none

  // The expected text is read from the sample file itself and decoded as UTF-8, so the window must
  // show the file unchanged.
  QFile sample(QStringLiteral(QUENDAL_SAMPLE_LOG));
  QVERIFY(sample.open(QIODevice::ReadOnly));
  const QString sampleText = QString::fromUtf8(sample.readAll());

  QTest::newRow("no file: empty") << QStringList() << ""
                                  << ""
                                  << "";
  QTest::newRow("a beacon log") << QStringList{QStringLiteral(QUENDAL_SAMPLE_LOG)} << sampleText
                                << "#1 / 14"
                                << "";
  QTest::newRow("unreadable: message box, empty window")
      << QStringList{QStringLiteral("/nonexistent/pass 05.03.log")} << ""
      << ""
      << "No such file or directory";
  // Nothing writes to it: opening it would wait for ever.
  const QString fifo = files_.filePath(QStringLiteral("beacon.fifo"));
  // mkfifo runs only when the path is absent, because it fails on an existing one if this data
  // function is called again.
  QVERIFY(QFile::exists(fifo) || ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
  QTest::newRow("a FIFO: refused at once") << QStringList{fifo} << ""
                                           << ""
                                           << "it is a FIFO (a named pipe), not a regular file";
}

void ProgramStartTest::fileArgumentIsLoadedAtStart() {
  QFETCH(QStringList, files);
  QFETCH(QString, text);
  QFETCH(QString, counter);
  QFETCH(QString, refusal);

  // The program name comes first, in the place of argv[0]. An empty files list gives a start with
  // no file argument.
  window_ = openMainWindow(QStringList{QStringLiteral("quendal-telemetry-decoder")} + files);
  QVERIFY(window_->isVisible());
  QCOMPARE(child<QPlainTextEdit>(*window_, "Text8")->toPlainText(), text);
  QCOMPARE(child<QLineEdit>(*window_, "Text2")->text(), counter);
  auto *box = window_->findChild<QMessageBox *>();
  // A box must exist and be visible exactly when a refusal is expected.
  QCOMPARE(box != nullptr && box->isVisible(), !refusal.isEmpty());
  if (!refusal.isEmpty())
    QCOMPARE(box->text(),
             QStringLiteral("Cannot open the file \"%1\": %2").arg(files.constFirst(), refusal));
}

// A row's status and output come from a separate run of the built program. out is matched as a
// prefix and err as a substring.
void ProgramStartTest::optionsThatEndTheProgram_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("display"); // false: no display, and no platform chosen
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("out"); // how standard output starts; empty: nothing on it
  QTest::addColumn<QString>("err"); // what standard error contains

  // --help and --version answer as any program's do, with a display or
  // without one. The version is the one the package carries.
  const QString version = QStringLiteral("quendal-telemetry-decoder " QUENDAL_VERSION "\n");
  const QString usage = QStringLiteral("Usage: quendal-telemetry-decoder [OPTION] [FILE]\n"
                                       "Decodes the Morse-code (CW) telemetry beacon");
  // Each of the five rows is added twice, once with the offscreen platform and once with none: ten
  // rows, named for example "--help, no display".
  for (const bool display : {true, false}) {
    const char *where = display ? "" : ", no display";
    QTest::addRow("--version%s", where)
        << QStringList{QStringLiteral("--version")} << display << 0 << version << "";
    QTest::addRow("-v%s", where) << QStringList{QStringLiteral("-v")} << display << 0 << version
                                 << "";
    QTest::addRow("--help%s", where)
        << QStringList{QStringLiteral("--help")} << display << 0 << usage << "";
    // The help option ends the program even when a file name comes before it.
    QTest::addRow("a file and -h%s", where)
        << QStringList{QStringLiteral("a.log"), QStringLiteral("-h")} << display << 0 << usage
        << "";
    // The usage line that this option prints starts with the path that the program was started by,
    // which is QUENDAL_PROGRAM.
    QTest::addRow("--help-all%s", where) << QStringList{QStringLiteral("--help-all")} << display
                                         << 0 << "Usage: " QUENDAL_PROGRAM " [options] [FILE]\n"
                                         << "";
  }
  // With Qt's own options the application object reads the command line.
  QTest::newRow("-platform and --help")
      << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"),
                     QStringLiteral("--help")}
      << false << 0 << usage << "";
  // After "--", the word is a file name, so the program goes on to need a display. Without one, it
  // ends with status 1.
  QTest::newRow("a file named --help")
      << QStringList{QStringLiteral("--"), QStringLiteral("--help")} << false << 1 << ""
      << "quendal-telemetry-decoder: no display found";
  // A second file ends the program with status 1 before a window is needed, so this row keeps the
  // display.
  QTest::newRow("two files") << QStringList{QStringLiteral("a.log"), QStringLiteral("b.log")}
                             << true << 1 << ""
                             << "quendal-telemetry-decoder: give one FILE at most\n";
  QTest::newRow("wrong option") << QStringList{QStringLiteral("--frobnicate")} << true << 1 << ""
                                << "Unknown option 'frobnicate'.";
}

// Runs the built program as a child process with the row's arguments. Its exit status and both
// output streams are checked against the row.
void ProgramStartTest::optionsThatEndTheProgram() {
  QFETCH(QStringList, arguments);
  QFETCH(bool, display);
  QFETCH(int, status);
  QFETCH(QString, out);
  QFETCH(QString, err);

  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // DISPLAY and WAYLAND_DISPLAY are removed in every row. Only the offscreen platform, inserted
  // when display is true, then gives the child a platform.
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  if (display)
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  else
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(QUENDAL_PROGRAM), arguments);
  // A child that hangs fails here after 30 seconds instead of blocking the test run.
  QVERIFY(program.waitForFinished(30000));
  // NormalExit rules out a crash, so the exit code is the status that the program chose.
  QCOMPARE(program.exitStatus(), QProcess::NormalExit);
  const QString stdOut = QString::fromUtf8(program.readAllStandardOutput());
  const QString stdErr = QString::fromUtf8(program.readAllStandardError());
  QVERIFY2(program.exitCode() == status, qPrintable(stdErr));
  // An empty out means standard output must be empty, not merely start with nothing.
  QVERIFY2(out.isEmpty() ? stdOut.isEmpty() : stdOut.startsWith(out), qPrintable(stdOut));
  QVERIFY2(stdErr.contains(err), qPrintable(stdErr));
}

void ProgramStartTest::recoveryFileOfACrashedProgramIsOffered() {
  const QString folder = dataHome_.filePath(QStringLiteral("quendal-telemetry-decoder"));
  const QString recovery = folder + QStringLiteral("/recovery.txt");
  // The file is written before the child starts, so the child finds an existing recovery file.
  QVERIFY(writeTestFile(recovery, "s1 80 ff 00 7f\n"));

  // The program runs: it keeps the recovery file, and a window opened now
  // leaves it alone.
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  program.setProcessEnvironment(environment);
  program.start(QStringLiteral(QUENDAL_PROGRAM), QStringList());
  QVERIFY(program.waitForStarted());
  // The lock file shows that the child holds the recovery file. The window opens only after that,
  // so it must find the file already held.
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recovery + QStringLiteral(".lock")), 20000);
  window_ = openMainWindow({QStringLiteral("quendal-telemetry-decoder")});
  QCOMPARE(
      window_->statusLine()->text(),
      QStringLiteral("Another window keeps the recovery file; this window's text is not kept"));
  // A window that does not hold the recovery file cannot recover from it.
  QVERIFY(!child<QAction>(*window_, "MenuFileRecover")->isEnabled());
  window_.reset();

  // It crashes, leaving its lock behind: the next start takes the file over
  // and offers its text.
  program.kill();
  // kill ends the child without letting it clean up. The next check confirms that its lock is
  // still there.
  QVERIFY(program.waitForFinished());
  QVERIFY(QFile::exists(recovery + QStringLiteral(".lock")));
  // This window finds a lock whose holder is gone, and it is expected to take the file over.
  window_ = openMainWindow({QStringLiteral("quendal-telemetry-decoder")});
  QCOMPARE(
      window_->statusLine()->text(),
      QStringLiteral("Text from an earlier session can be recovered: File > Recover last text"));
  child<QAction>(*window_, "MenuFileRecover")->trigger();
  QCOMPARE(child<QPlainTextEdit>(*window_, "Text8")->toPlainText(),
           QStringLiteral("s1 80 ff 00 7f\n"));

  window_.reset();
  // The recovery folder is removed, so later tests start without a recovery file.
  QVERIFY(QDir(folder).removeRecursively());
}

void ProgramStartTest::typedTextIsKeptWhenTheProgramIsEnded_data() {
  QTest::addColumn<int>("signal");
  QTest::newRow("SIGTERM (shutdown)") << SIGTERM;
  QTest::newRow("SIGHUP (logout)") << SIGHUP;
  QTest::newRow("SIGINT (Ctrl+C)") << SIGINT;
}

// Ended by a signal right after typing, before the recovery timer has run:
// the program writes what was typed and ends with the status of the signal.
void ProgramStartTest::typedTextIsKeptWhenTheProgramIsEnded() {
  QFETCH(int, signal);
  const QString recovery =
      dataHome_.filePath(QStringLiteral("quendal-telemetry-decoder/recovery.txt"));
  window_ = openMainWindow({QStringLiteral("quendal-telemetry-decoder")});
  QTest::keyClicks(child<QPlainTextEdit>(*window_, "Text8"), QStringLiteral("s1 80 ff"));
  // The timer is still pending and the file is absent, so only the signal's handling can write the
  // file.
  QVERIFY(child<QTimer>(*window_, "RecoveryTimer")->isActive());
  QVERIFY(!QFile::exists(recovery));

  // The signal goes to the test process itself, which runs the window; exec below handles it.
  QCOMPARE(::kill(::getpid(), signal), 0);
  // The expected status is 128 plus the signal number, for example 143 for SIGTERM, which is 15.
  QCOMPARE(QApplication::exec(), 128 + signal);
  QFile kept(recovery);
  QVERIFY(kept.open(QIODevice::ReadOnly));
  QCOMPARE(kept.readAll(), QByteArray("s1 80 ff"));
  window_.reset();
  QVERIFY(QFile::remove(recovery));
}

// The desktop session asks the program to save its data (before a logout):
// what was typed goes into the recovery file at once.
void ProgramStartTest::typedTextIsKeptWhenTheSessionAsks() {
  // The test needs a QSessionManager among the application's children and emits the request with
  // it, in the place of the session.
  auto *session = qApp->findChild<QSessionManager *>();
  QVERIFY(session != nullptr);
  const QString recovery =
      dataHome_.filePath(QStringLiteral("quendal-telemetry-decoder/recovery.txt"));
  window_ = openMainWindow({QStringLiteral("quendal-telemetry-decoder")});
  QTest::keyClicks(child<QPlainTextEdit>(*window_, "Text8"), QStringLiteral("s2 6a"));
  QVERIFY(!QFile::exists(recovery));

  // The file is checked right after the emit, with no event loop turned in between, so it must be
  // written while the request is handled.
  emit qApp->commitDataRequest(*session);
  QFile kept(recovery);
  QVERIFY(kept.open(QIODevice::ReadOnly));
  QCOMPARE(kept.readAll(), QByteArray("s2 6a"));
  // The pending timer is expected to be stopped, since the text has already been written.
  QVERIFY(!child<QTimer>(*window_, "RecoveryTimer")->isActive());
  window_.reset();
  QVERIFY(QFile::remove(recovery));
}

void ProgramStartTest::dataFolderFollowsTheXdgRules_data() {
  QTest::addColumn<QByteArray>("dataHome");
  QTest::addColumn<QByteArray>("home");
  QTest::addColumn<QString>("folder");
  // The home folder from the user database is what the last row expects when HOME is unset.
  const struct passwd *user = ::getpwuid(::getuid());
  QVERIFY(user != nullptr);
  const QString fromDatabase = QFile::decodeName(user->pw_dir);
  const QString name = QStringLiteral("/quendal-telemetry-decoder");
  QTest::newRow("XDG_DATA_HOME") << QByteArray("/srv/op/data") << QByteArray("/home/op")
                                 << "/srv/op/data" + name;
  // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
  QTest::newRow("a relative XDG_DATA_HOME")
      << QByteArray("op/data") << QByteArray("/home/op") << "/home/op/.local/share" + name;
  // A root home gives "/.local/share" plus the name, with no doubled slash.
  QTest::newRow("home is the root") << QByteArray() << QByteArray("/") << "/.local/share" + name;
  // cleanPath keeps the expectation independent of a trailing slash in pw_dir.
  QTest::newRow("HOME unset") << QByteArray() << QByteArray()
                              << QDir::cleanPath(fromDatabase + "/.local/share" + name);
}

void ProgramStartTest::dataFolderFollowsTheXdgRules() {
  QFETCH(QByteArray, dataHome);
  QFETCH(QByteArray, home);
  QFETCH(QString, folder);
  // Both values are saved and set back before QCOMPARE, which returns at once on failure and would
  // otherwise leave them changed for later tests.
  const QByteArray earlierData = qgetenv("XDG_DATA_HOME");
  const QByteArray earlierHome = qgetenv("HOME");
  // An empty value unsets the variable, so a QByteArray() row means "unset". A variable that was
  // empty before is also set back as unset.
  const auto set = [](const char *name, const QByteArray &value) {
    if (value.isEmpty())
      qunsetenv(name);
    else
      qputenv(name, value);
  };
  set("XDG_DATA_HOME", dataHome);
  set("HOME", home);
  const QString found = userDataFolder();
  set("XDG_DATA_HOME", earlierData);
  set("HOME", earlierHome);
  QCOMPARE(found, folder);
}

QTEST_MAIN(ProgramStartTest)
#include "program_start_test.moc"
