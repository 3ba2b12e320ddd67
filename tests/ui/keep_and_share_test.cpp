// Keeping and sharing the copy: saving the text (all or nothing, UTF-8, LF),
// exporting the CSV that quendal-decode writes, the recovery file, the
// tables that the panel and the chart copy, and the chart's pictures.

#include "ui/core/recovery_file.h"
#include "ui/core/text_file.h"
#include "ui/keeping/keep_and_share.h"
#include "ui/panel/channel_chart.h"
#include "ui/window/main_window.h"

#include "tests/ui/widget_test_support.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProperty>
#include <QRadioButton>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

#include <csignal>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

#include <sys/resource.h>

using namespace quendal;
using namespace quendal::testing;

namespace {

const QString kTitle = QStringLiteral("Quendal CW Telemetry Decoder (Orvane)");

QByteArray readAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The visible popup menu; null when none is open.
QMenu *openMenu() {
  for (QWidget *top : QApplication::topLevelWidgets()) {
    if (auto *menu = qobject_cast<QMenu *>(top); menu != nullptr && menu->isVisible())
      return menu;
  }
  return nullptr;
}

// What `command` writes to standard output for `input`.
QByteArray runDecoder(const QStringList &arguments, const QByteArray &input = {}) {
  QProcess decoder;
  decoder.start(QStringLiteral(QUENDAL_DECODE_PATH), arguments);
  if (!decoder.waitForStarted())
    return {};
  decoder.write(input);
  decoder.closeWriteChannel();
  if (!decoder.waitForFinished() || decoder.exitCode() != 0)
    return {};
  return decoder.readAllStandardOutput();
}

// The file permissions of an ordinary user while it lives: a test run as
// root drops to the user "nobody" (its effective ids only), as root passes
// every permission check. `folder` is handed to that user.
class OrdinaryUser {
public:
  explicit OrdinaryUser(const QString &folder) {
    if (::geteuid() != 0)
      return;
    const QByteArray name = QFile::encodeName(folder);
    dropped_ = ::chmod(QFile::encodeName(QFileInfo(folder).path()).constData(), 0755) == 0 &&
               ::chown(name.constData(), kNobody, kNobody) == 0 && ::setegid(kNobody) == 0 &&
               ::seteuid(kNobody) == 0;
  }
  ~OrdinaryUser() {
    if (dropped_ && ::seteuid(0) == 0)
      (void)::setegid(0);
  }
  OrdinaryUser(const OrdinaryUser &) = delete;
  OrdinaryUser &operator=(const OrdinaryUser &) = delete;
  // False when the test runs as root and could not drop its rights.
  bool ok() const { return ::geteuid() != 0; }

private:
  static constexpr uid_t kNobody = 65534;
  bool dropped_ = false;
};

} // namespace

class KeepAndShareTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void fileMenuFollowsTheDesktop();
  void savesUtf8WithLfAndRemembersTheFile();
  void failedSaveKeepsTextAndFile_data();
  void failedSaveKeepsTextAndFile();
  void failedWriteLeavesTheEarlierFile();
  void dialogsWriteTheChosenFile_data();
  void dialogsWriteTheChosenFile();
  void chartPicturesAreNamedAfterTheChartedChannel_data();
  void chartPicturesAreNamedAfterTheChartedChannel();
  void exportEqualsTheCommandLineOutput_data();
  void exportEqualsTheCommandLineOutput();
  void exportFormatIsTheDialogsChosenFilter_data();
  void exportFormatIsTheDialogsChosenFilter();
  void editsOfATextFileMarkTheWindow();
  void closingWithUnsavedEditsAsks_data();
  void closingWithUnsavedEditsAsks();
  void exitWithUnsavedEditsAsks();

  void earlierTextIsOfferedAndRecoveredInOneStep();
  void recoveredTextBelongsToItsFileAgain();
  void recoveryFileFollowsTheText();
  void windowsThatKeepNoRecoveryFile_data();
  void windowsThatKeepNoRecoveryFile();
  void locksLeftBehindAreTakenOver_data();
  void locksLeftBehindAreTakenOver();
  void recoveryFileIsReadAsALog_data();
  void recoveryFileIsReadAsALog();
  void nothingIsSavedOntoTheRecoveryFile_data();
  void nothingIsSavedOntoTheRecoveryFile();
  void unsavedTextWithoutAFileAsks_data();
  void unsavedTextWithoutAFileAsks();
  void earlierTextOutlivesNewTyping();
  void recoveryFileThisUserMayNotWrite_data();
  void recoveryFileThisUserMayNotWrite();
  void whatIsKeptIsReadBack();

  void copyFrameCopiesTheBoxesAsShown();
  void copyRowsCopiesTheChartedValues_data();
  void copyRowsCopiesTheChartedValues();
  void chartPicturesAreWrittenAndReadable();
  void chartPictureOnAFullDiskLeavesTheEarlierFile_data();
  void chartPictureOnAFullDiskLeavesTheEarlierFile();

private:
  KeepAndShare &keep() const { return window_->keepAndShare(); }
  QPlainTextEdit *inputBox() const { return child<QPlainTextEdit>(*window_, "Text8"); }
  QChartView *chartView() const { return child<QChartView>(*window_, "MSChart1"); }
  QAction *action(const char *name) const { return child<QAction>(*window_, name); }
  QTimer *recoveryTimer() const { return child<QTimer>(*window_, "RecoveryTimer"); }
  QString path(const QString &name) const { return dir_->filePath(name); }
  QString recoveryFile() const { return path(QStringLiteral("data/recovery.txt")); }

  // The text of the visible message box named `name`, which it closes.
  QString takeMessage(const char *name) {
    auto *box = child<QMessageBox>(*window_, name);
    if (box == nullptr || !box->isVisible())
      return {};
    const QString text = box->text();
    delete box;
    return text;
  }

  // Opens the context menu of `widget` at `at` (in its coordinates) as a right
  // click does, and returns its action named `name`.
  QAction *contextMenuAction(QWidget *widget, QPoint at, const char *name) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    QMenu *menu = openMenu();
    if (menu == nullptr)
      return nullptr;
    QAction *found = menu->findChild<QAction *>(QLatin1String(name));
    menu->close();
    return found;
  }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<MainWindow> window_;
};

void KeepAndShareTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  window_ = std::make_unique<MainWindow>();
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void KeepAndShareTest::cleanup() {
  window_.reset();
  dir_.reset();
}

void KeepAndShareTest::fileMenuFollowsTheDesktop() {
  auto *file = child<QMenu>(*window_, "MnuFile");
  QStringList entries;
  for (const QAction *entry : file->actions())
    entries << (entry->isSeparator() ? QStringLiteral("-") : entry->objectName());
  QCOMPARE(entries, QStringList({"MenuFileOpen", "MenuFileRecover", "MenuFileSave",
                                 "MenuFileSaveAs", "-", "MenuFileExportCsv", "-",
                                 "MenuFileAddToArchive", "MenuFileArchive", "-", "MenuFileExit"}));
  QCOMPARE(shownCaption(action("MenuFileOpen")->text()), QStringLiteral("Open…"));
  QCOMPARE(shownCaption(action("MenuFileRecover")->text()), QStringLiteral("Recover last text"));
  QCOMPARE(shownCaption(action("MenuFileSave")->text()), QStringLiteral("Save"));
  QCOMPARE(shownCaption(action("MenuFileSaveAs")->text()), QStringLiteral("Save text as…"));
  QCOMPARE(shownCaption(action("MenuFileExportCsv")->text()), QStringLiteral("Export CSV…"));
  QCOMPARE(shownCaption(action("MenuFileExit")->text()), QStringLiteral("Exit"));

  // Spelled out: under some key schemes QKeySequence::SaveAs is empty.
  QCOMPARE(action("MenuFileSave")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  QCOMPARE(action("MenuFileSaveAs")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  QCOMPARE(action("MenuFileOpen")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  QCOMPARE(action("MenuFileExit")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  for (const char *name : {"MnuInfo", "MenuFileRecover"})
    QVERIFY2(action(name)->shortcut().isEmpty(), name);
  // Without a recovery file there is nothing to recover.
  QVERIFY(!action("MenuFileRecover")->isEnabled());
}

void KeepAndShareTest::savesUtf8WithLfAndRemembersTheFile() {
  // A log from Windows: Windows-1252, CR LF.
  const QString opened = path("pass.log");
  QVERIFY(writeTestFile(opened, "# Gr\xfc\xdf"
                                "e\r\ns1 80 ff 00 7f\r\n"));
  QVERIFY(window_->openTelemetryFile(opened));
  QCOMPARE(keep().textFile(), opened);
  QCOMPARE(window_->windowTitle(), QStringLiteral("pass.log[*] - ") + kTitle);

  const QString copy = path("copy.log");
  QVERIFY(keep().saveTextTo(copy));
  QCOMPARE(readAll(copy), QByteArray("# Gr\xc3\xbc\xc3\x9f"
                                     "e\ns1 80 ff 00 7f\n"));
  QCOMPARE(keep().textFile(), copy);
  QCOMPARE(window_->windowTitle(), QStringLiteral("copy.log[*] - ") + kTitle);
  QCOMPARE(window_->statusLine()->text(), QDir::toNativeSeparators(copy) + " saved");
  QCOMPARE(readAll(opened), QByteArray("# Gr\xfc\xdf"
                                       "e\r\ns1 80 ff 00 7f\r\n"));

  // Ctrl+S writes the remembered file again, without asking.
  QTest::keyClicks(inputBox(), "s2 6a 5c 41 b2");
  QTest::keyClick(inputBox(), Qt::Key_S, Qt::ControlModifier);
  QVERIFY(window_->findChild<QFileDialog *>() == nullptr);
  QCOMPARE(readAll(copy), QByteArray("s2 6a 5c 41 b2# Gr\xc3\xbc\xc3\x9f"
                                     "e\ns1 80 ff 00 7f\n"));
}

void KeepAndShareTest::failedSaveKeepsTextAndFile_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("reason");
  // Both fail also for root, who may write anywhere.
  QTest::newRow("folder missing") << "missing/pass.log"
                                  << "No such file or directory";
  QTest::newRow("a folder") << "folder"
                            << "directory";
}

void KeepAndShareTest::failedSaveKeepsTextAndFile() {
  QFETCH(QString, target);
  QFETCH(QString, reason);
  QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("folder")));
  const QString first = path("first.log");
  QVERIFY(keep().saveTextTo(first));
  QTest::keyClicks(inputBox(), "s1 80 ff 00 7f");

  QVERIFY(!keep().saveTextTo(path(target)));
  const QString message = takeMessage("TextNotSaved");
  QVERIFY2(message.contains(QDir::toNativeSeparators(path(target))), qPrintable(message));
  QVERIFY2(message.contains(reason), qPrintable(message));
  QCOMPARE(inputBox()->toPlainText(), QStringLiteral("s1 80 ff 00 7f"));
  QVERIFY(inputBox()->document()->isModified());
  QCOMPARE(keep().textFile(), first);
  QCOMPARE(window_->windowTitle(), QStringLiteral("first.log[*] - ") + kTitle);
}

void KeepAndShareTest::failedWriteLeavesTheEarlierFile() {
  // The disk fills up half way through the file: here, the file size limit.
  const QString target = path("pass.log");
  QVERIFY(writeTestFile(target, "s1 80 ff 00 7f\n"));
  inputBox()->setPlainText(QStringList(s2Lines(100)).join('\n').repeated(10));

  rlimit unlimited{};
  QVERIFY(getrlimit(RLIMIT_FSIZE, &unlimited) == 0);
  const rlimit tight{4096, unlimited.rlim_max};
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  QVERIFY(setrlimit(RLIMIT_FSIZE, &tight) == 0);
  const bool saved = keep().saveTextTo(target);
  QVERIFY(setrlimit(RLIMIT_FSIZE, &unlimited) == 0);
  std::signal(SIGXFSZ, oldHandler);

  QVERIFY(!saved);
  QCOMPARE(readAll(target), QByteArray("s1 80 ff 00 7f\n"));
  QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{"pass.log"});
  const QString message = takeMessage("TextNotSaved");
  QVERIFY2(message.contains(QStringLiteral("File too large")), qPrintable(message));
}

void KeepAndShareTest::dialogsWriteTheChosenFile_data() {
  // How the dialog is asked for: a key, an entry of the File menu or one of
  // the chart's context menu.
  QTest::addColumn<QKeySequence>("key");
  QTest::addColumn<QString>("fileEntry");
  QTest::addColumn<QString>("chartEntry");
  QTest::addColumn<QString>("dialog");
  QTest::addColumn<QString>("chosen");
  QTest::addColumn<QString>("written");
  QTest::addColumn<QByteArray>("start");
  const QKeySequence save(Qt::CTRL | Qt::Key_S);
  const QKeySequence saveAs(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
  const QString none;
  const QByteArray text("s2 6a");
  // A text file without a suffix gets ".log", which the Open dialog lists.
  QTest::newRow("Ctrl+S without a file asks as Save As") << save << none << none << "SaveTextDialog"
                                                         << "pass"
                                                         << "pass.log" << text;
  QTest::newRow("Ctrl+Shift+S") << saveAs << none << none << "SaveTextDialog"
                                << "pass.log"
                                << "pass.log" << text;
  QTest::newRow("Ctrl+Shift+S keeps a suffix given") << saveAs << none << none << "SaveTextDialog"
                                                     << "pass.txt"
                                                     << "pass.txt" << text;
  QTest::newRow("Export CSV adds its suffix")
      << QKeySequence() << "MenuFileExportCsv" << none << "ExportCsvDialog"
      << "pass"
      << "pass.csv" << QByteArray("kind,frame,channel,caption,unit,value\r\nS2,1,4,");
  QTest::newRow("chart as PNG") << QKeySequence() << none << "SaveChartPng"
                                << "SaveChartPngDialog"
                                << "chart"
                                << "chart.png" << QByteArray("\x89PNG");
  QTest::newRow("chart as SVG") << QKeySequence() << none << "SaveChartSvg"
                                << "SaveChartSvgDialog"
                                << "chart"
                                << "chart.svg" << QByteArray("<?xml");
}

void KeepAndShareTest::dialogsWriteTheChosenFile() {
  QFETCH(QKeySequence, key);
  QFETCH(QString, fileEntry);
  QFETCH(QString, chartEntry);
  QFETCH(QString, dialog);
  QFETCH(QString, chosen);
  QFETCH(QString, written);
  QFETCH(QByteArray, start);
  inputBox()->setPlainText(s2Lines(3).join('\n'));

  if (!key.isEmpty()) {
    QTest::keySequence(inputBox(), key);
  } else {
    QWidget *viewport = chartView()->viewport();
    QAction *entry = !fileEntry.isEmpty() ? action(fileEntry.toLatin1().constData())
                                          : contextMenuAction(viewport, viewport->rect().center(),
                                                              chartEntry.toLatin1().constData());
    QVERIFY(entry != nullptr);
    QVERIFY(entry->isEnabled());
    entry->trigger();
  }
  auto *asked = window_->findChild<QFileDialog *>(dialog);
  QVERIFY(asked != nullptr);
  QVERIFY(asked->isVisible());
  asked->selectFile(path(chosen));
  static_cast<QDialog *>(asked)->accept(); // as the dialog's Save button does

  QVERIFY2(readAll(path(written)).startsWith(start), qPrintable(readAll(path(written)).left(40)));
  QCOMPARE(window_->statusLine()->text().left(QDir::toNativeSeparators(path(written)).size() + 6),
           QDir::toNativeSeparators(path(written)) + " saved");
}

void KeepAndShareTest::chartPicturesAreNamedAfterTheChartedChannel_data() {
  QTest::addColumn<bool>("decoded");    // the text is decoded before the menu is opened
  QTest::addColumn<int>("clicked");     // then this channel button is clicked, if any
  QTest::addColumn<QString>("caption"); // then its button shows this, if given
  QTest::addColumn<bool>("opened");     // the text came from a file in the test folder
  QTest::addColumn<QString>("entry");
  QTest::addColumn<QString>("dialog");
  QTest::addColumn<QString>("suggested");
  QTest::newRow("nothing charted yet") << false << -1 << QString() << false << "SaveChartPng"
                                       << "SaveChartPngDialog"
                                       << "chart.png";
  QTest::newRow("the channel charted after a decode")
      << true << -1 << QString() << false << "SaveChartSvg"
      << "SaveChartSvgDialog"
      << "Upper Panel Temp.svg";
  // The name comes from the channel table, not from what the chart's caption
  // happens to say.
  QTest::newRow("a chosen channel, whatever its button says")
      << true << 12 << "Humidity [wet]" << false << "SaveChartPng"
      << "SaveChartPngDialog"
      << "MM Hudimity.png";
  QTest::newRow("beside the text file") << true << -1 << QString() << true << "SaveChartPng"
                                        << "SaveChartPngDialog"
                                        << "Upper Panel Temp.png";
}

void KeepAndShareTest::chartPicturesAreNamedAfterTheChartedChannel() {
  QFETCH(bool, decoded);
  QFETCH(int, clicked);
  QFETCH(QString, caption);
  QFETCH(bool, opened);
  QFETCH(QString, entry);
  QFETCH(QString, dialog);
  QFETCH(QString, suggested);
  const QString text = s2Lines(3).join('\n') + '\n' + hLine();
  if (opened) {
    QVERIFY(writeTestFile(path("pass.log"), text.toUtf8()));
    QVERIFY(window_->openTelemetryFile(path("pass.log")));
  } else if (decoded) {
    inputBox()->setPlainText(text);
  }
  if (clicked >= 0) {
    auto *option = child<QRadioButton>(*window_, QStringLiteral("Option1_%1").arg(clicked));
    if (!caption.isEmpty())
      option->setText(caption);
    QTest::mouseClick(option, Qt::LeftButton);
  }

  QWidget *viewport = chartView()->viewport();
  QAction *save =
      contextMenuAction(viewport, viewport->rect().center(), entry.toLatin1().constData());
  QVERIFY(save != nullptr);
  save->trigger();
  auto *asked = window_->findChild<QFileDialog *>(dialog);
  QVERIFY(asked != nullptr);
  const QFileInfo chosen(asked->selectedFiles().value(0));
  QCOMPARE(chosen.fileName(), suggested);
  if (opened)
    QCOMPARE(chosen.absolutePath(), QFileInfo(path("pass.log")).absolutePath());
  asked->reject();
}

void KeepAndShareTest::exportEqualsTheCommandLineOutput_data() {
  QTest::addColumn<QString>("log");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("frames");
  QTest::newRow("the sample log") << QStringLiteral(QUENDAL_SAMPLE_LOG) << QString()
                                  << "13 S1, 14 S2 and 12 H frames";
  // The window keeps 100 frames of a kind; the export has every frame.
  QTest::newRow("150 S2 lines typed")
      << QString() << s2Lines(150).join('\n') << "0 S1, 150 S2 and 0 H frames";
}

void KeepAndShareTest::exportEqualsTheCommandLineOutput() {
  QFETCH(QString, log);
  QFETCH(QString, typed);
  QFETCH(QString, frames);
  QByteArray expected;
  if (!log.isEmpty()) {
    QVERIFY(window_->openTelemetryFile(log));
    expected = runDecoder({log});
  } else {
    inputBox()->setPlainText(typed);
    expected = runDecoder({}, typed.toUtf8());
  }
  QVERIFY(expected.startsWith("kind,frame,channel,caption,unit,value\r\n"));

  const QString csv = path("frames.csv");
  QVERIFY(keep().exportCsvTo(csv));
  QCOMPARE(readAll(csv), expected);
  QCOMPARE(window_->statusLine()->text(), QDir::toNativeSeparators(csv) + " saved: " + frames);
}

void KeepAndShareTest::exportFormatIsTheDialogsChosenFilter_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QStringList>("options"); // quendal-decode's for the same CSV
  QTest::addColumn<bool>("typed");          // 150 S2 lines typed, else the sample log opened
  const QString perValue = QStringLiteral("CSV, one row per value (*.csv)");
  const QString perFrame = QStringLiteral("CSV, one row per frame (*.csv)");
  const QStringList wide{QStringLiteral("--format"), QStringLiteral("wide")};
  QTest::newRow("one row per value") << perValue << QStringList() << false;
  QTest::newRow("one row per frame") << perFrame << wide << false;
  QTest::newRow("one row per frame, past the 100 kept") << perFrame << wide << true;
  QTest::newRow("all files: one row per value")
      << QStringLiteral("All files (*)") << QStringList() << false;
}

void KeepAndShareTest::exportFormatIsTheDialogsChosenFilter() {
  QFETCH(QString, filter);
  QFETCH(QStringList, options);
  QFETCH(bool, typed);
  QByteArray expected;
  if (typed) {
    const QString text = s2Lines(150).join('\n');
    inputBox()->setPlainText(text);
    expected = runDecoder(options, text.toUtf8());
  } else {
    const QString log = QStringLiteral(QUENDAL_SAMPLE_LOG);
    QVERIFY(window_->openTelemetryFile(log));
    expected = runDecoder(options << log);
  }
  QVERIFY(!expected.isEmpty());

  action("MenuFileExportCsv")->trigger();
  auto *asked = window_->findChild<QFileDialog *>("ExportCsvDialog");
  QVERIFY(asked != nullptr);
  QVERIFY2(asked->nameFilters().contains(filter), qPrintable(asked->nameFilters().join(" | ")));
  asked->selectNameFilter(filter);
  asked->selectFile(path("frames.csv"));
  static_cast<QDialog *>(asked)->accept(); // as the dialog's Save button does

  QCOMPARE(readAll(path("frames.csv")), expected);
}

void KeepAndShareTest::editsOfATextFileMarkTheWindow() {
  // Without a text file an edit marks nothing, and closing asks nothing: the
  // recovery file keeps the text.
  QTest::keyClicks(inputBox(), "s1 80 ff 00 7f");
  QVERIFY(!window_->isWindowModified());

  const QString file = path("pass.log");
  QVERIFY(writeTestFile(file, "s1 80 ff 00 7f\n"));
  QVERIFY(window_->openTelemetryFile(file));
  QCOMPARE(window_->windowTitle(), QStringLiteral("pass.log[*] - ") + kTitle);
  QVERIFY(!window_->isWindowModified());
  QTest::keyClick(inputBox(), Qt::Key_X);
  QVERIFY(window_->isWindowModified());
  // Undone back to the file's text, the window is unmodified again.
  QTest::keyClick(inputBox(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(inputBox()->toPlainText(), QStringLiteral("s1 80 ff 00 7f\n"));
  QVERIFY(!window_->isWindowModified());
  QTest::keyClicks(inputBox(), "# x");
  QVERIFY(window_->isWindowModified());
  // Ctrl+S clears the mark; Save as does too, for the new file.
  QTest::keyClick(inputBox(), Qt::Key_S, Qt::ControlModifier);
  QVERIFY(!window_->isWindowModified());
  QTest::keyClicks(inputBox(), "# y");
  QVERIFY(keep().saveTextTo(path("copy.log")));
  QVERIFY(!window_->isWindowModified());
  QCOMPARE(window_->windowTitle(), QStringLiteral("copy.log[*] - ") + kTitle);
}

void KeepAndShareTest::closingWithUnsavedEditsAsks_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("saveFails");
  QTest::addColumn<bool>("closes");
  QTest::addColumn<QByteArray>("written");
  const QByteArray before("s1 80 ff 00 7f\n");
  const QByteArray edited("# edited s1 80 ff 00 7f\n");
  QTest::newRow("save") << int(QMessageBox::Save) << false << true << edited;
  QTest::newRow("discard") << int(QMessageBox::Discard) << false << true << before;
  QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false << before;
  // The file's place became a folder: the failed save keeps the window open.
  QTest::newRow("save fails") << int(QMessageBox::Save) << true << false << QByteArray();
}

void KeepAndShareTest::closingWithUnsavedEditsAsks() {
  QFETCH(int, answer);
  QFETCH(bool, saveFails);
  QFETCH(bool, closes);
  QFETCH(QByteArray, written);
  const QString file = path("pass.log");
  QVERIFY(writeTestFile(file, "s1 80 ff 00 7f\n"));
  QVERIFY(window_->openTelemetryFile(file));
  QTest::keyClicks(inputBox(), "# edited ");
  if (saveFails)
    QVERIFY(QFile::remove(file) && QDir(dir_->path()).mkdir(QStringLiteral("pass.log")));

  QVERIFY(!window_->close());
  QVERIFY(window_->isVisible());
  auto *box = child<QMessageBox>(*window_, "UnsavedChanges");
  QVERIFY(box != nullptr && box->isVisible());
  QVERIFY(box->text().contains(QStringLiteral("pass.log")));
  QAbstractButton *button = box->button(QMessageBox::StandardButton(answer));
  QVERIFY(button != nullptr);
  button->click();

  QCOMPARE(window_->isVisible(), !closes);
  QCOMPARE(readAll(file), written);
  QCOMPARE(window_->isWindowModified(), answer != QMessageBox::Save || saveFails);
  if (saveFails)
    QVERIFY(!takeMessage("TextNotSaved").isEmpty());
}

void KeepAndShareTest::exitWithUnsavedEditsAsks() {
  const QString file = path("pass.log");
  QVERIFY(writeTestFile(file, "s1 80 ff 00 7f\n"));
  QVERIFY(window_->openTelemetryFile(file));
  QTest::keyClicks(inputBox(), "# edited ");
  action("MenuFileExit")->trigger();
  auto *box = child<QMessageBox>(*window_, "UnsavedChanges");
  QVERIFY(box != nullptr && box->isVisible());
  QVERIFY(window_->isVisible());
  // Exit again raises the same question instead of a second one.
  action("MenuFileExit")->trigger();
  QCOMPARE(window_->findChildren<QMessageBox *>(QStringLiteral("UnsavedChanges")).size(), 1);
  box->button(QMessageBox::Cancel)->click();
  QVERIFY(window_->isVisible());
  QVERIFY(window_->isWindowModified());
}

void KeepAndShareTest::earlierTextIsOfferedAndRecoveredInOneStep() {
  const QString earlier = QStringLiteral("# before the crash\ns1 80 ff 00 7f\ns1 81 fe 02 7e\n");
  QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("data")));
  QVERIFY(writeTestFile(recoveryFile(), earlier.toUtf8()));

  keep().keepRecoveryIn(path(QStringLiteral("data")));
  QVERIFY(action("MenuFileRecover")->isEnabled());
  QCOMPARE(
      window_->statusLine()->text(),
      QStringLiteral("Text from an earlier session can be recovered: File > Recover last text"));
  // The window still starts empty, and the file stays until it is replaced.
  QVERIFY(inputBox()->toPlainText().isEmpty());
  QCOMPARE(readAll(recoveryFile()), earlier.toUtf8());

  QTest::keyClicks(inputBox(), "s2");
  const QString typed = inputBox()->toPlainText();
  action("MenuFileRecover")->trigger();
  QCOMPARE(inputBox()->toPlainText(), earlier);
  QCOMPARE(child<QLineEdit>(*window_, "Text2")->text(), QStringLiteral("#1 / 2"));
  QVERIFY(!action("MenuFileRecover")->isEnabled());
  QVERIFY(window_->statusLine()->text().isEmpty());

  // One undo brings back what was typed before; redo the recovered text.
  QTest::keyClick(inputBox(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(inputBox()->toPlainText(), typed);
  QTest::keyClick(inputBox(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(inputBox()->toPlainText(), earlier);

  // Saved, the recovered text needs no recovery file any more.
  QVERIFY(keep().saveTextTo(path("recovered.log")));
  QVERIFY(!QFile::exists(recoveryFile()));
}

void KeepAndShareTest::recoveredTextBelongsToItsFileAgain() {
  keep().keepRecoveryIn(path(QStringLiteral("data")));
  // A name that a URL must encode.
  const QString log = path(QStringLiteral("pass 7% #2.log"));
  QVERIFY(writeTestFile(log, "s1 80 ff 00 7f\n"));
  QVERIFY(window_->openTelemetryFile(log));
  inputBox()->moveCursor(QTextCursor::End);
  QTest::keyClicks(inputBox(), "s2 6a 5c 41 b2");
  const QString edited = inputBox()->toPlainText();
  // The program ends before the edit is saved.
  window_.reset();

  window_ = std::make_unique<MainWindow>();
  keep().keepRecoveryIn(path(QStringLiteral("data")));
  QVERIFY(keep().textFile().isEmpty());
  action("MenuFileRecover")->trigger();
  QCOMPARE(inputBox()->toPlainText(), edited);
  QCOMPARE(keep().textFile(), QFileInfo(log).absoluteFilePath());
  QVERIFY2(window_->windowTitle().startsWith(QStringLiteral("pass 7% #2.log[*] - ")),
           qPrintable(window_->windowTitle()));
  QVERIFY(window_->isWindowModified());
  QVERIFY(keep().hasUnsavedChanges());
  // Save writes that file again, without asking for one.
  action("MenuFileSave")->trigger();
  QVERIFY(child<QFileDialog>(*window_, "SaveTextDialog") == nullptr);
  QCOMPARE(readAll(log), edited.toUtf8());
  QVERIFY(!window_->isWindowModified());

  // A recovery file written before files were named in it is text alone.
  window_.reset();
  QVERIFY(writeTestFile(recoveryFile(), "s1 81 fe 02 7e\n"));
  window_ = std::make_unique<MainWindow>();
  keep().keepRecoveryIn(path(QStringLiteral("data")));
  action("MenuFileRecover")->trigger();
  QCOMPARE(inputBox()->toPlainText(), QStringLiteral("s1 81 fe 02 7e\n"));
  QVERIFY(keep().textFile().isEmpty());
}

void KeepAndShareTest::recoveryFileFollowsTheText() {
  keep().keepRecoveryIn(path(QStringLiteral("data")));
  QVERIFY(!action("MenuFileRecover")->isEnabled());
  QVERIFY(window_->statusLine()->text().isEmpty());
  QTimer *timer = recoveryTimer();
  QVERIFY(!timer->isActive());

  // Typing starts the timer once; later keystrokes do not put it off. A
  // restart would stop the timer and start it again: the timer's "active"
  // property tells each start and stop, with no clock involved.
  int starts = 0;
  int stops = 0;
  const QPropertyNotifier startsAndStops =
      timer->bindableActive().addNotifier([&] { ++(timer->isActive() ? starts : stops); });
  QTest::keyClicks(inputBox(), "s1 80");
  QTest::keyClicks(inputBox(), " ff");
  QVERIFY(timer->isActive());
  QCOMPARE(timer->interval(), kRecoveryDelayMs);
  QCOMPARE(starts, 1);
  QCOMPARE(stops, 0);
  QVERIFY(!QFile::exists(recoveryFile()));

  // The rest of the test need not wait two seconds each time: each write
  // waits for the timer's timeout.
  timer->setInterval(10);
  QSignalSpy written(timer, &QTimer::timeout);
  const auto waitForTheWrite = [&] {
    written.clear();
    return timer->isActive() && written.wait(60'000);
  };
  timer->start();
  QVERIFY(waitForTheWrite());
  QCOMPARE(readAll(recoveryFile()), QByteArray("s1 80 ff"));

  // Saved: the file goes. Typed again: it is back; undone to the saved text:
  // gone again.
  QVERIFY(keep().saveTextTo(path("pass.log")));
  QVERIFY(!QFile::exists(recoveryFile()));
  QVERIFY(!timer->isActive());
  QTest::keyClicks(inputBox(), " 00");
  QVERIFY(waitForTheWrite());
  // The text's file is named in a first line of its own.
  QCOMPARE(readAll(recoveryFile()), "# Quendal recovery of " +
                                        QUrl::fromLocalFile(path("pass.log")).toEncoded() +
                                        "\ns1 80 ff 00");
  inputBox()->undo();
  QCOMPARE(inputBox()->toPlainText(), QStringLiteral("s1 80 ff"));
  QVERIFY(!QFile::exists(recoveryFile()));

  // Emptied: the file goes too.
  QTest::keyClicks(inputBox(), "x");
  QVERIFY(waitForTheWrite());
  QVERIFY(QFile::exists(recoveryFile()));
  inputBox()->selectAll();
  QTest::keyClick(inputBox(), Qt::Key_Delete);
  QVERIFY(!QFile::exists(recoveryFile()));
  QVERIFY(!timer->isActive());

  // The last keystrokes before the window closes are kept.
  QTest::keyClicks(inputBox(), "s2 6a");
  timer->setInterval(kRecoveryDelayMs);
  timer->start();
  window_.reset();
  QCOMPARE(readAll(recoveryFile()), "# Quendal recovery of " +
                                        QUrl::fromLocalFile(path("pass.log")).toEncoded() +
                                        "\ns2 6a");
}

void KeepAndShareTest::windowsThatKeepNoRecoveryFile_data() {
  QTest::addColumn<bool>("otherWindow");
  QTest::addColumn<QString>("status");
  QTest::newRow("another window keeps it")
      << true << "Another window keeps the recovery file; this window's text is not kept";
  QTest::newRow("a file where the folder should be")
      << false << "The text cannot be kept for recovery: cannot make the folder %1";
}

void KeepAndShareTest::windowsThatKeepNoRecoveryFile() {
  QFETCH(bool, otherWindow);
  QFETCH(QString, status);
  const QString folder = path(QStringLiteral("data"));
  std::unique_ptr<MainWindow> first;
  if (otherWindow) {
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("data")));
    QVERIFY(writeTestFile(recoveryFile(), "s1 80 ff 00 7f"));
    first = std::make_unique<MainWindow>();
    first->keepAndShare().keepRecoveryIn(folder);
    QVERIFY(first->findChild<QAction *>(QStringLiteral("MenuFileRecover"))->isEnabled());
    keep().keepRecoveryIn(folder);
  } else {
    QVERIFY(writeTestFile(folder, "in the way"));
    keep().keepRecoveryIn(folder);
  }
  QCOMPARE(window_->statusLine()->text(), status.arg(QDir::toNativeSeparators(folder)));
  QVERIFY(!action("MenuFileRecover")->isEnabled());

  QTest::keyClicks(inputBox(), "s2 6a");
  QVERIFY(!recoveryTimer()->isActive());
  QVERIFY(keep().saveTextTo(path("pass.log")));
  window_.reset();
  if (otherWindow)
    QCOMPARE(readAll(recoveryFile()), QByteArray("s1 80 ff 00 7f"));
  else
    QCOMPARE(readAll(folder), QByteArray("in the way"));
}

void KeepAndShareTest::locksLeftBehindAreTakenOver_data() {
  QTest::addColumn<QByteArray>("lock");
  // A process of this machine that has ended.
  QProcess ended;
  ended.start(QStringLiteral("true"), QStringList());
  QVERIFY(ended.waitForStarted());
  const qint64 endedPid = ended.processId();
  QVERIFY(ended.waitForFinished());
  const QByteArray host = QSysInfo::machineHostName().toUtf8();

  QTest::newRow("empty") << QByteArray();
  QTest::newRow("garbage") << QByteArray("\x01\xfe not a lock \n\n\n");
  QTest::newRow("another machine's")
      << QByteArray("4242\nquendal-telemetry-decoder\nanother-machine\n");
  QTest::newRow("an older format") << QByteArray("4242\n");
  QTest::newRow("its program has ended")
      << QByteArray::number(endedPid) + "\nquendal-telemetry-decoder\n" + host + "\n";
}

// Whatever a lock says, only a running window keeps it: a lock that no
// running window holds is taken over, and the text it guarded is offered.
void KeepAndShareTest::locksLeftBehindAreTakenOver() {
  QFETCH(QByteArray, lock);
  QVERIFY(writeTestFile(recoveryFile(), "s1 80 ff 00 7f"));
  QVERIFY(writeTestFile(recoveryFile() + QStringLiteral(".lock"), lock));

  keep().keepRecoveryIn(path(QStringLiteral("data")));
  QCOMPARE(
      window_->statusLine()->text(),
      QStringLiteral("Text from an earlier session can be recovered: File > Recover last text"));
  QVERIFY(action("MenuFileRecover")->isEnabled());
  // Now this window holds it.
  MainWindow second;
  second.keepAndShare().keepRecoveryIn(path(QStringLiteral("data")));
  QCOMPARE(
      second.statusLine()->text(),
      QStringLiteral("Another window keeps the recovery file; this window's text is not kept"));
}

void KeepAndShareTest::recoveryFileIsReadAsALog_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("status");
  QTest::newRow("a FIFO") << "fifo"
                          << "The recovery file is not read: it is a FIFO (a named pipe), not a "
                             "regular file";
  QTest::newRow("a link to a FIFO") << "link"
                                    << "The recovery file is not read: it is a FIFO (a named "
                                       "pipe), not a regular file";
  QTest::newRow("too big") << "big"
                           << "The recovery file is not read: it is 64.0 MiB, more than the 64 "
                              "MiB kept for recovery";
}

// What an earlier run left is read as File > Open reads a log: a regular
// file, but of up to kMaxRecoveryBytes. Anything else is not read (the start
// does not wait for it), and the window keeps its own text there as usual.
void KeepAndShareTest::recoveryFileIsReadAsALog() {
  QFETCH(QString, kind);
  QFETCH(QString, status);
  QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("data")));
  const QString fifo = path(QStringLiteral("receiver.fifo"));
  if (kind == QStringLiteral("big")) {
    QFile big(recoveryFile());
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(kMaxRecoveryBytes + 1));
  } else {
    const QString made = kind == QStringLiteral("fifo") ? recoveryFile() : fifo;
    QVERIFY(::mkfifo(QFile::encodeName(made).constData(), 0600) == 0);
    if (kind == QStringLiteral("link"))
      QVERIFY(QFile::link(fifo, recoveryFile()));
  }

  keep().keepRecoveryIn(path(QStringLiteral("data")));
  QVERIFY2(window_->statusLine()->text().startsWith(status),
           qPrintable(window_->statusLine()->text()));
  QVERIFY(!action("MenuFileRecover")->isEnabled());

  // The window's own text replaces it with a file of its own.
  QTest::keyClicks(inputBox(), "s2 6a");
  QTimer *timer = recoveryTimer();
  QVERIFY(timer->isActive());
  QSignalSpy written(timer, &QTimer::timeout);
  timer->setInterval(10);
  timer->start();
  QVERIFY(written.wait());
  QVERIFY(QFileInfo(recoveryFile()).isFile() && !QFileInfo(recoveryFile()).isSymLink());
  QCOMPARE(readAll(recoveryFile()), QByteArray("s2 6a"));
  if (kind == QStringLiteral("link"))
    QVERIFY(!QFileInfo(fifo).isFile());
}

void KeepAndShareTest::nothingIsSavedOntoTheRecoveryFile_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("what");
  QTest::newRow("text onto the recovery file") << "data/recovery.txt"
                                               << "text";
  QTest::newRow("text onto its lock") << "data/recovery.txt.lock"
                                      << "text";
  QTest::newRow("text by way of ..") << "data/../data/./recovery.txt"
                                     << "text";
  QTest::newRow("text through a link") << "link.log"
                                       << "text";
  QTest::newRow("CSV onto the recovery file") << "data/recovery.txt"
                                              << "csv";
  QTest::newRow("chart onto the lock") << "data/recovery.txt.lock"
                                       << "chart";
}

// The recovery file and its lock belong to the program: "saved" there, the
// file would go or be overwritten a moment later.
void KeepAndShareTest::nothingIsSavedOntoTheRecoveryFile() {
  QFETCH(QString, target);
  QFETCH(QString, what);
  keep().keepRecoveryIn(path(QStringLiteral("data")));
  QVERIFY(QFile::link(recoveryFile(), path(QStringLiteral("link.log"))));
  QTest::keyClicks(inputBox(), "s2 6a");
  recoveryTimer()->setInterval(10);
  recoveryTimer()->start();
  QTRY_COMPARE(readAll(recoveryFile()), QByteArray("s2 6a"));
  QTest::keyClicks(inputBox(), " 5c");
  const QString lock = recoveryFile() + QStringLiteral(".lock");
  const QByteArray lockContent = readAll(lock);

  const QString shown = QDir::toNativeSeparators(path(target));
  const QString reason = QStringLiteral(
      "it is where the program keeps unsaved text for recovery; choose another name");
  if (what == QStringLiteral("text")) {
    QVERIFY(!keep().saveTextTo(path(target)));
    QCOMPARE(takeMessage("TextNotSaved"),
             QStringLiteral("Cannot save the text to \"%1\": %2").arg(shown, reason));
  } else if (what == QStringLiteral("csv")) {
    QVERIFY(!keep().exportCsvTo(path(target)));
    QCOMPARE(takeMessage("CsvNotExported"),
             QStringLiteral("Cannot write the CSV file \"%1\": %2").arg(shown, reason));
  } else {
    QVERIFY(!keep().saveChartPictureTo(path(target), PictureFormat::Png));
    QCOMPARE(takeMessage("ChartNotSaved"),
             QStringLiteral("Cannot save the chart to \"%1\": %2").arg(shown, reason));
  }
  QCOMPARE(readAll(recoveryFile()), QByteArray("s2 6a"));
  QCOMPARE(readAll(lock), lockContent);
  QVERIFY(keep().textFile().isEmpty());
  QVERIFY(recoveryTimer()->isActive());
  // The lock still keeps other windows out.
  MainWindow second;
  second.keepAndShare().keepRecoveryIn(path(QStringLiteral("data")));
  QCOMPARE(
      second.statusLine()->text(),
      QStringLiteral("Another window keeps the recovery file; this window's text is not kept"));
}

void KeepAndShareTest::unsavedTextWithoutAFileAsks_data() {
  QTest::addColumn<QString>("before");
  QTest::addColumn<int>("answer");
  QTest::addColumn<QString>("question");
  const QString closing = QStringLiteral("Save the text before closing?");
  const QString opening = QStringLiteral("Save the text before opening \"pass.log\"?");
  QTest::newRow("close, cancel") << "close" << int(QMessageBox::Cancel) << closing;
  QTest::newRow("close, discard") << "close" << int(QMessageBox::Discard) << closing;
  QTest::newRow("exit, save as") << "exit" << int(QMessageBox::Save) << closing;
  QTest::newRow("open, cancel") << "open" << int(QMessageBox::Cancel) << opening;
  QTest::newRow("open, save as") << "open" << int(QMessageBox::Save) << opening;
}

// Text that is saved nowhere (here: recovered from an earlier run) is not
// thrown away without a question, by closing, Exit or a file opened over it.
void KeepAndShareTest::unsavedTextWithoutAFileAsks() {
  QFETCH(QString, before);
  QFETCH(int, answer);
  QFETCH(QString, question);
  const QByteArray earlier("s1 80 ff 00 7f\ns2 6a 5c 41 b2\n");
  QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("data")));
  QVERIFY(writeTestFile(recoveryFile(), earlier));
  QVERIFY(writeTestFile(path("pass.log"), "s1 81 fe 02 7e\n"));
  keep().keepRecoveryIn(path(QStringLiteral("data")));
  action("MenuFileRecover")->trigger();
  QCOMPARE(inputBox()->toPlainText().toUtf8(), earlier);

  if (before == QStringLiteral("close"))
    QVERIFY(!window_->close());
  else if (before == QStringLiteral("exit"))
    action("MenuFileExit")->trigger();
  else
    window_->openAfterAsking(path("pass.log"));
  auto *box = child<QMessageBox>(*window_, "UnsavedChanges");
  QVERIFY(box != nullptr && box->isVisible());
  QCOMPARE(box->text(), question);
  box->button(QMessageBox::StandardButton(answer))->click();

  if (answer == QMessageBox::Save) {
    // Without a text file, Save asks for one; the rest follows the save.
    auto *asked = child<QFileDialog>(*window_, "SaveTextDialog");
    QVERIFY(asked != nullptr);
    asked->selectFile(path("kept.log"));
    static_cast<QDialog *>(asked)->accept();
    QCOMPARE(readAll(path("kept.log")), earlier);
  }
  const bool proceeds = answer != QMessageBox::Cancel;
  if (before == QStringLiteral("open"))
    QCOMPARE(inputBox()->toPlainText(),
             proceeds ? QStringLiteral("s1 81 fe 02 7e\n") : QString::fromUtf8(earlier));
  else
    QCOMPARE(window_->isVisible(), !proceeds);
  // Whatever the answer, the text recovered is somewhere: in the window, a
  // file, or still the recovery file.
  if (answer != QMessageBox::Save && (before != QStringLiteral("open") || !proceeds)) {
    window_.reset();
    QCOMPARE(readAll(recoveryFile()), earlier);
  }
}

// A window that starts with an earlier run's text waiting, and is typed into
// without recovering it, keeps its own text without losing the earlier one:
// each is offered by a later start, newest first.
void KeepAndShareTest::earlierTextOutlivesNewTyping() {
  const QString folder = path(QStringLiteral("data"));
  QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("data")));
  QVERIFY(writeTestFile(recoveryFile(), "# the first evening\n"));
  keep().keepRecoveryIn(folder);
  QTest::keyClicks(inputBox(), "# the second evening");
  keep().keepTextForRecoveryNow();
  QCOMPARE(readAll(recoveryFile()), QByteArray("# the second evening"));
  QVERIFY(!window_->statusLine()->text().contains(QStringLiteral("could not")));

  const auto nextStart = [&] {
    window_ = std::make_unique<MainWindow>();
    keep().keepRecoveryIn(folder);
    if (!action("MenuFileRecover")->isEnabled())
      return QString();
    action("MenuFileRecover")->trigger();
    const QString recovered = inputBox()->toPlainText();
    // Saved to a file, it needs no recovery any more.
    return keep().saveTextTo(path("saved.log")) ? recovered : QStringLiteral("not saved");
  };
  QCOMPARE(nextStart(), QStringLiteral("# the second evening"));
  QCOMPARE(nextStart(), QStringLiteral("# the first evening\n"));
  QCOMPARE(nextStart(), QString());
  QCOMPARE(QDir(folder).entryList({QStringLiteral("recovery*.txt")}), QStringList());
}

void KeepAndShareTest::recoveryFileThisUserMayNotWrite_data() {
  QTest::addColumn<QString>("barred");
  QTest::addColumn<bool>("keeps");
  QTest::addColumn<QString>("status");
  const QString hint =
      QStringLiteral("Text from an earlier session can be recovered: File > Recover last text");
  // Left by a run as root, or by a chmod: the folder is the user's.
  QTest::newRow("a recovery file the user may not read or write")
      << "file" << true << "The recovery file is not read: Permission denied";
  QTest::newRow("a lock the user may not open for writing") << "lock" << true << hint;
  // A read-only home: this window's text cannot be kept, the earlier one is
  // still offered.
  QTest::newRow("a folder the user may not write")
      << "folder" << false
      << "The text cannot be kept for recovery: cannot write the lock file %1: Permission "
         "denied. " +
             hint;
  // The folder is barred only after the start: the failure is told, and
  // taken back once the text could be kept again.
  QTest::newRow("a write that fails, then one that works") << "later" << true << QString();
}

void KeepAndShareTest::recoveryFileThisUserMayNotWrite() {
  QFETCH(QString, barred);
  QFETCH(bool, keeps);
  QFETCH(QString, status);
  const QString folder = path(QStringLiteral("data"));
  QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("data")));
  const QByteArray earlier("s1 80 ff 00 7f\n");
  if (barred != QStringLiteral("later"))
    QVERIFY(writeTestFile(recoveryFile(), earlier));
  const QByteArray lock = QFile::encodeName(recoveryFile() + QStringLiteral(".lock"));
  if (barred == QStringLiteral("lock"))
    QVERIFY(writeTestFile(QFile::decodeName(lock), "4242\n"));
  // Owned by root where the test runs as root, else by this user.
  const std::pair<QString, mode_t> modes[] = {{QStringLiteral("file"), 0},
                                              {QStringLiteral("lock"), 0444}};
  for (const auto &[what, mode] : modes) {
    if (barred == what)
      QVERIFY(::chmod(QFile::encodeName(what == QStringLiteral("file") ? recoveryFile()
                                                                       : QFile::decodeName(lock))
                          .constData(),
                      mode) == 0);
  }
  OrdinaryUser user(folder);
  QVERIFY(user.ok());
  if (barred == QStringLiteral("folder"))
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);

  keep().keepRecoveryIn(folder);
  QCOMPARE(window_->statusLine()->text(),
           status.arg(QDir::toNativeSeparators(QFile::decodeName(lock))));
  QCOMPARE(action("MenuFileRecover")->isEnabled(),
           barred != QStringLiteral("file") && barred != QStringLiteral("later"));
  if (action("MenuFileRecover")->isEnabled()) {
    action("MenuFileRecover")->trigger();
    QCOMPARE(inputBox()->toPlainText().toUtf8(), earlier);
  }
  if (barred == QStringLiteral("later"))
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);

  QTest::keyClicks(inputBox(), "# typed");
  keep().keepTextForRecoveryNow();
  if (barred == QStringLiteral("later")) {
    QVERIFY(window_->statusLine()->text().startsWith(
        QStringLiteral("The text could not be kept for recovery: ")));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    QTest::keyClicks(inputBox(), "!");
    keep().keepTextForRecoveryNow();
    QCOMPARE(window_->statusLine()->text(), QString());
  } else {
    QVERIFY2(!window_->statusLine()->text().startsWith(QStringLiteral("The text could not")),
             qPrintable(window_->statusLine()->text()));
  }
  const QString typed = inputBox()->toPlainText();
  window_.reset();
  if (barred == QStringLiteral("folder"))
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
  QCOMPARE(readAll(recoveryFile()), keeps ? typed.toUtf8() : earlier);
  // What the user could not read is not lost: it was moved aside.
  if (barred == QStringLiteral("file")) {
    const QStringList aside = QDir(folder).entryList({QStringLiteral("recovery-*.txt")});
    QCOMPARE(aside.size(), 1);
  }
}

// What the window keeps for recovery, it reads back at the next start, also
// a pasted text longer than a file the input box opens.
void KeepAndShareTest::whatIsKeptIsReadBack() {
  const QString folder = path(QStringLiteral("data"));
  QString text;
  const QString line = QStringLiteral("# Ünïcödé séén ïn ä lög: 80 FF 00 7F\n");
  while (text.size() <= kMaxTextFileBytes)
    text += line;
  {
    RecoveryFile file;
    QCOMPARE(claimRecoveryFile(file, folder).claim, RecoveryClaim::Claimed);
    QVERIFY(keepForRecovery(file, text).written);
    QVERIFY(QFileInfo(recoveryFile()).size() > kMaxTextFileBytes);
  }
  {
    RecoveryFile next;
    const RecoveryStart start = claimRecoveryFile(next, folder);
    QCOMPARE(start.unread, QString());
    QVERIFY(start.earlierText.has_value());
    QVERIFY(*start.earlierText == text);
    // Past what can be read back, nothing is written over the earlier text.
    const FileOutcome tooLong = keepForRecovery(next, QString(kMaxRecoveryBytes / 2 + 1, u'ü'));
    QVERIFY(!tooLong.written);
    QVERIFY2(tooLong.reason.contains(QStringLiteral("kept for recovery")),
             qPrintable(tooLong.reason));
  }
  RecoveryFile third;
  QVERIFY(claimRecoveryFile(third, folder).earlierText == text);
}

void KeepAndShareTest::copyFrameCopiesTheBoxesAsShown() {
  auto *panel = child<QGroupBox>(*window_, "Frame2");
  QLineEdit *box5 = valueBox(*window_, 5);
  const QPoint onBox5 = box5->mapTo(panel, box5->rect().center());
  // Before the first decode the panel shows no frame.
  QAction *copy = contextMenuAction(panel, onBox5, "CopyFrame");
  QVERIFY(copy != nullptr);
  QVERIFY(!copy->isEnabled());

  inputBox()->setPlainText(QStringList{"s1 80 ff 00 7f", "s2 6a 5c 41 b2",
                                       hLine("8F3A", 453, 1002, "1"), "s1 ff 00 00 00"}
                               .join('\n'));
  child<QScrollBar>(*window_, "HScroll1")->setValue(2);
  // A right click on a value box opens the panel's menu, as on its label.
  QVERIFY(box5->contextMenuPolicy() == Qt::NoContextMenu);
  copy = contextMenuAction(panel, onBox5, "CopyFrame");
  QVERIFY(copy != nullptr);
  QVERIFY(copy->isEnabled());
  copy->trigger();

  QStringList rows = QGuiApplication::clipboard()->text().split('\n');
  QCOMPARE(rows.size(), 23); // the frame, header, 20 channels and the empty text after the last LF
  // Which frame this is: S1's second, and the kinds without one say so.
  QCOMPARE(rows.takeFirst(), QStringLiteral("Frame\tS1 2\tS2 2 (not in the current text)\t"
                                            "H 2 (not in the current text)"));
  QCOMPARE(rows.first(), QStringLiteral("Channel\tCaption\tValue\tUnit"));
  // Frame 2: S1 has a second frame.
  QCOMPARE(rows.at(1), QStringLiteral("0\tRSSI\t5.0\tV"));
  QCOMPARE(rows.at(6), QStringLiteral("5\tUpper Panel Temp\t%1\tC").arg(box5->text()));
  // S2 and H have no frame 2: their boxes show the empty records in grey, and
  // are copied as shown.
  QCOMPARE(rows.at(13), QStringLiteral("12\tMM Hudimity\t0.0\t%"));
  QCOMPARE(rows.at(20), QStringLiteral("19\tMM Heater\tOFF\t"));
  QVERIFY(rows.last().isEmpty());
  for (int i = 0; i < kChannelCount; ++i) {
    QCOMPARE(rows.at(i + 1), QStringLiteral("%1\t%2\t%3\t%4")
                                 .arg(i)
                                 .arg(QString::fromUtf8(ChannelTable[std::size_t(i)].caption))
                                 .arg(valueBox(*window_, i)->text())
                                 .arg(QString::fromUtf8(ChannelTable[std::size_t(i)].unit)));
  }
}

void KeepAndShareTest::copyRowsCopiesTheChartedValues_data() {
  QTest::addColumn<int>("lines");
  QTest::addColumn<int>("rows");
  QTest::addColumn<QString>("last");
  QTest::newRow("three frames") << 3 << 3 << "3\t40.2";
  // Rows 101 and 102 were counted, not kept: they have no value to copy.
  QTest::newRow("past the 100 kept frames") << 102 << 100 << "100\t49.9";
}

void KeepAndShareTest::copyRowsCopiesTheChartedValues() {
  QFETCH(int, lines);
  QFETCH(int, rows);
  QFETCH(QString, last);
  QStringList text;
  for (int i = 0; i < lines; ++i)
    text << hLine("8F3A", i == 0 ? 453 : 400 + i);
  inputBox()->setPlainText(text.join('\n'));
  // Channel 12, humidity: tenths, which read back exactly.
  child<QRadioButton>(*window_, "Option1_12")->click();

  QWidget *viewport = chartView()->viewport();
  QAction *copy = contextMenuAction(viewport, viewport->rect().center(), "CopyChartRows");
  QVERIFY(copy != nullptr);
  copy->trigger();
  const QStringList copied = QGuiApplication::clipboard()->text().split('\n');
  QCOMPARE(copied.size(), rows + 2);
  QCOMPARE(copied.at(0), QStringLiteral("Frame\tMM Hudimity [%]"));
  QCOMPARE(copied.at(1), QStringLiteral("1\t45.3"));
  QCOMPARE(copied.at(2), QStringLiteral("2\t40.1"));
  QCOMPARE(copied.at(rows), last);
  QVERIFY(copied.last().isEmpty());
}

void KeepAndShareTest::chartPicturesAreWrittenAndReadable() {
  inputBox()->setPlainText(s2Lines(12).join('\n'));
  auto *chartFrame = child<QGroupBox>(*window_, "Frame1");
  QCOMPARE(chartFrame->title(), QStringLiteral("Upper Panel Temp [C]"));

  const QString png = path("chart.png");
  QVERIFY(keep().saveChartPictureTo(png, PictureFormat::Png));
  const QImage image(png);
  QVERIFY(!image.isNull());
  // The chart under a band with its caption.
  const qreal ratio = chartView()->devicePixelRatioF();
  QCOMPARE(image.width(), qRound(chartView()->width() * ratio));
  QVERIFY(image.height() > chartView()->height() * ratio);
  // Not one flat colour: the chart is drawn.
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3) {
    for (int x = 0; x < image.width(); x += 3)
      colours.insert(image.pixel(x, y));
  }
  QVERIFY2(colours.size() > 10, qPrintable(QString::number(colours.size())));

  const QString svg = path("chart.svg");
  QVERIFY(keep().saveChartPictureTo(svg, PictureFormat::Svg));
  QFile file(svg);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&file);
  QString root;
  QString title;
  int drawn = 0;
  int images = 0;
  QStringList texts;
  QString viewBox;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement)
      continue;
    const QString name = xml.name().toString();
    if (root.isEmpty()) {
      root = name;
      viewBox = xml.attributes().value(QStringLiteral("viewBox")).toString();
    }
    if (name == QStringLiteral("title"))
      title = xml.readElementText();
    else if (name == QStringLiteral("text"))
      texts << xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
    drawn += name == QStringLiteral("path") || name == QStringLiteral("polyline");
    images += name == QStringLiteral("image");
  }
  QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
  QCOMPARE(root, QStringLiteral("svg"));
  QCOMPARE(viewBox.split(' ').value(2), QString::number(chartView()->width()));
  QCOMPARE(title, QStringLiteral("Upper Panel Temp [C]"));
  // Vector drawing with its text, not a picture wrapped in SVG.
  QVERIFY2(drawn > 10, qPrintable(QString::number(drawn)));
  QCOMPARE(images, 0);
  QVERIFY2(texts.contains(QStringLiteral("Upper Panel Temp [C]")), qPrintable(texts.join('|')));
  QVERIFY2(texts.contains(QStringLiteral("12")), qPrintable(texts.join('|')));
}

void KeepAndShareTest::chartPictureOnAFullDiskLeavesTheEarlierFile_data() {
  QTest::addColumn<int>("format");
  QTest::addColumn<QString>("name");
  QTest::newRow("PNG") << static_cast<int>(PictureFormat::Png) << "chart.png";
  QTest::newRow("SVG") << static_cast<int>(PictureFormat::Svg) << "chart.svg";
}

void KeepAndShareTest::chartPictureOnAFullDiskLeavesTheEarlierFile() {
  QFETCH(int, format);
  QFETCH(QString, name);
  const auto picture = static_cast<PictureFormat>(format);
  inputBox()->setPlainText(s2Lines(100).join('\n'));
  // The picture is larger than the room the disk has left.
  QVERIFY(keep().saveChartPictureTo(path(QStringLiteral("whole")), picture));
  QVERIFY2(readAll(path(QStringLiteral("whole"))).size() > 4096,
           qPrintable(QString::number(readAll(path(QStringLiteral("whole"))).size())));
  QVERIFY(QFile::remove(path(QStringLiteral("whole"))));
  const QString target = path(name);
  QVERIFY(writeTestFile(target, "earlier picture"));

  // The disk fills up half way through the file: here, the file size limit.
  rlimit unlimited{};
  QVERIFY(getrlimit(RLIMIT_FSIZE, &unlimited) == 0);
  const rlimit tight{4096, unlimited.rlim_max};
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  QVERIFY(setrlimit(RLIMIT_FSIZE, &tight) == 0);
  const bool saved = keep().saveChartPictureTo(target, picture);
  QVERIFY(setrlimit(RLIMIT_FSIZE, &unlimited) == 0);
  std::signal(SIGXFSZ, oldHandler);

  QVERIFY(!saved);
  QCOMPARE(readAll(target), QByteArray("earlier picture"));
  QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{name});
  const QString message = takeMessage("ChartNotSaved");
  QCOMPARE(message, QStringLiteral("Cannot save the chart to \"%1\": File too large")
                        .arg(QDir::toNativeSeparators(target)));
  QVERIFY(!window_->statusLine()->text().startsWith(QDir::toNativeSeparators(target)));
}

QTEST_MAIN(KeepAndShareTest)
#include "keep_and_share_test.moc"
