// File > Open on the main window: the operator's text stays safe (one undo
// brings it back; what the box cannot take is refused and leaves it), and
// files read as they were written.

#include "ui/core/text_file.h"
#include "ui/window/main_window.h"

#include "tests/ui/widget_test_support.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Set when AddressSanitizer is on, by GCC's macro or Clang's __has_feature;
// refusesAFileTheMemoryCannotHold then skips, since an address-space limit cannot be set under it.
#define QUENDAL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENDAL_SANITIZED 1
#endif
#endif

using namespace quendal;
using namespace quendal::testing;

namespace {

// `size` bytes of beacon lines.
QByteArray beaconBytes(qint64 size) {
  // Each beacon line is 15 bytes with its newline, so size / 15 + 1 copies always reach at least
  // size bytes; truncate then cuts to exactly size, and the last line may end partway. For 17 MiB
  // (17825792 bytes) that is 1188387 copies, or 17825805 bytes, cut by 13.
  QByteArray bytes = QByteArray("s2 6a 5c 41 b2\n").repeated(size / 15 + 1);
  bytes.truncate(size);
  return bytes;
}

} // namespace

// init gives each test a new shown window and cleanup destroys it, but dir_ lives as long as the
// test object, so a file written under a name a test has used before replaces it.
class MainWindowFilesTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void openIsOneUndoableStep();
  void refusesWhatTheBoxCannotTake_data();
  void refusesWhatTheBoxCannotTake();
  void refusesAFileTheMemoryCannotHold();
  void refusesToPasteALineTooLongToLayOut();
  void readsTextAsItWasWritten_data();
  void readsTextAsItWasWritten();
  void takesFilesUpToTheLimit();
  void windows1252AsTheSystemReadsIt();

private:
  QPlainTextEdit *inputBox() const { return child<QPlainTextEdit>(*window_, "Text8"); }
  // The counter reads "#shown frame / frame count", e.g. "#1 / 2" after two typed lines.
  QString counter() const { return child<QLineEdit>(*window_, "Text2")->text(); }
  QString writeFile(const QString &name, const QByteArray &content) {
    const QString path = dir_.filePath(name);
    // An empty path means the write failed; each caller checks for it with QVERIFY before opening.
    return writeTestFile(path, content) ? path : QString();
  }
  // The message box that names a file that was not opened; closes it.
  QString takeMessage() {
    auto *box = window_->findChild<QMessageBox *>();
    // No box, or a hidden one, gives an empty text, so every later contains() check fails and
    // prints the empty message.
    if (box == nullptr || !box->isVisible())
      return {};
    const QString text = box->text();
    box->close();
    // Deleted as well as closed, so a later findChild in the same test cannot find this box again.
    delete box;
    return text;
  }

  std::unique_ptr<MainWindow> window_;
  QTemporaryDir dir_;
};

void MainWindowFilesTest::init() {
  window_ = std::make_unique<MainWindow>();
  window_->show();
  // Key clicks are only delivered as a user's would be once the window is exposed.
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void MainWindowFilesTest::cleanup() { window_.reset(); }

void MainWindowFilesTest::openIsOneUndoableStep() {
  // A pass copied by ear, typed in.
  QTest::keyClicks(inputBox(), "s1 80 ff 00 7f");
  QTest::keyClick(inputBox(), Qt::Key_Return);
  QTest::keyClicks(inputBox(), "s1 81 fe 02 7e");
  const QString typed = inputBox()->toPlainText();
  QCOMPARE(counter(), QStringLiteral("#1 / 2"));

  const QString path =
      writeFile("pass.log", "s2 6a 5c 41 b2\r\ns2 6b 5c 41 b2\r\ns2 6b 5d 42 b1\r\n");
  QVERIFY(!path.isEmpty());
  // The spy starts after typing, so it counts only the open and the undo.
  QSignalSpy changes(inputBox(), &QPlainTextEdit::textChanged);
  QVERIFY(window_->openTelemetryFile(path));
  // One textChanged shows the file replaced the text in a single edit; the CRLF endings arrive as
  // LF.
  QCOMPARE(changes.count(), 1);
  QCOMPARE(inputBox()->toPlainText(),
           QStringLiteral("s2 6a 5c 41 b2\ns2 6b 5c 41 b2\ns2 6b 5d 42 b1\n"));
  QCOMPARE(counter(), QStringLiteral("#1 / 3"));

  // One Ctrl+Z: the typed text is back, with one decode.
  QTest::keyClick(inputBox(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(inputBox()->toPlainText(), typed);
  // Undo adds one change, not one per line, which is the "one decode" the comment above names.
  QCOMPARE(changes.count(), 2);
  QCOMPARE(counter(), QStringLiteral("#1 / 2"));
  QCOMPARE(valueBox(*window_, 0)->text(), QStringLiteral("2.5"));

  // And redo brings the file's text again.
  QTest::keyClick(inputBox(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(counter(), QStringLiteral("#1 / 3"));
}

// A sparseSize of 0 writes content as given; a positive one grows the file with QFile::resize, and
// reason is a substring the refusal must contain.
void MainWindowFilesTest::refusesWhatTheBoxCannotTake_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<qint64>("sparseSize");
  QTest::addColumn<QString>("reason");
  QTest::newRow("17 MiB of beacon lines")
      << "long.log" << beaconBytes(17 * 1024 * 1024) << qint64{0} << "16 MiB";
  // Sparse: a gigabyte on disk in no time, refused before a byte is read.
  QTest::newRow("1 GiB") << "huge.log" << QByteArray() << (qint64{1} << 30) << "1.0 GiB";
  QTest::newRow("a NUL byte") << "image.log" << QByteArray("s1 80 ff 00 7f\n\0\x01", 17)
                              << qint64{0} << "NUL";
  // UTF-16 text carries NUL bytes, so it is refused by the same rule as a stray NUL.
  QTest::newRow("UTF-16") << "wide.log" << QByteArray("\xff\xfes\0001\0", 6) << qint64{0} << "NUL";
  // Laid out, one line of a megabyte would hold the window for minutes.
  QTest::newRow("a line of 1 MiB") << "one-line.log"
                                   << "s1 80 ff 00 7f\n" + QByteArray(1 << 20, 'A') + "\n"
                                   << qint64{0} << "line 2 is 1048576 characters long";
}

void MainWindowFilesTest::refusesWhatTheBoxCannotTake() {
  QFETCH(QString, name);
  QFETCH(QByteArray, content);
  QFETCH(qint64, sparseSize);
  QFETCH(QString, reason);
  const QString path = writeFile(name, content);
  QVERIFY(!path.isEmpty());
  // Resizing past the end of the file leaves a hole, so the file is 1 GiB long without writing 1
  // GiB.
  if (sparseSize > 0)
    QVERIFY(QFile::resize(path, sparseSize));

  QTest::keyClicks(inputBox(), "s1 80 ff 00 7f");
  QSignalSpy changes(inputBox(), &QPlainTextEdit::textChanged);
  QVERIFY(!window_->openTelemetryFile(path));
  // Zero changes: a refused open must not touch the box, not even by replacing its text with the
  // same text.
  QCOMPARE(changes.count(), 0);
  QCOMPARE(inputBox()->toPlainText(), QStringLiteral("s1 80 ff 00 7f"));
  const QString message = takeMessage();
  QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
  QVERIFY2(message.contains(reason), qPrintable(message));
  // Every refusal names the file in native separators, gives its reason and names quendal-decode.
  QVERIFY2(message.contains(QStringLiteral("quendal-decode")), qPrintable(message));
}

void MainWindowFilesTest::refusesToPasteALineTooLongToLayOut() {
  QTest::keyClicks(inputBox(), "s1 80 ff 00 7f");
  QTest::keyClick(inputBox(), Qt::Key_Return);
  QApplication::clipboard()->setText(QStringLiteral("# ") + QString(kMaxLineChars, u'A'));
  QSignalSpy changes(inputBox(), &QPlainTextEdit::textChanged);
  inputBox()->paste();
  QCOMPARE(changes.count(), 0);
  QCOMPARE(inputBox()->toPlainText(), QStringLiteral("s1 80 ff 00 7f\n"));
  QVERIFY(window_->findChild<QMessageBox *>(QStringLiteral("TextNotPasted")) != nullptr);
  const QString message = takeMessage();
  QVERIFY2(message.contains(QStringLiteral("line 1 is 10002 characters long")),
           qPrintable(message));
  // A line the box takes goes in as usual.
  QApplication::clipboard()->setText(QString(kMaxLineChars, u'A'));
  inputBox()->paste();
  // A line of exactly kMaxLineChars is taken: 15 characters for "s1 80 ff 00 7f\n" plus the pasted
  // line.
  QCOMPARE(inputBox()->toPlainText().size(), 15 + kMaxLineChars);
}

void MainWindowFilesTest::refusesAFileTheMemoryCannotHold() {
#ifdef QUENDAL_SANITIZED
  QSKIP("the sanitizers reserve more address space than any limit leaves");
#else
  // A file the box would take, read with the address space nearly used up.
  const QString path = writeFile("pass.log", beaconBytes(15 * 1024 * 1024));
  QVERIFY(!path.isEmpty());
  QTest::keyClicks(inputBox(), "s1 80 ff 00 7f");

  QFile statm(QStringLiteral("/proc/self/statm"));
  QVERIFY(statm.open(QIODevice::ReadOnly));
  // The first field of /proc/self/statm is the total program size in pages; times the page size it
  // is the address space in use, in bytes.
  const qint64 used = statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
  QVERIFY(used > 0);
  rlimit unlimited{};
  QVERIFY(getrlimit(RLIMIT_AS, &unlimited) == 0);
  // Room for the message box, not for the file.
  const rlimit tight{static_cast<rlim_t>(used + 8 * 1024 * 1024), unlimited.rlim_max};
  QVERIFY(setrlimit(RLIMIT_AS, &tight) == 0);
  const bool opened = window_->openTelemetryFile(path);
  // Restored before any QVERIFY, since a failing QVERIFY returns at once and would leave the limit
  // in place for the tests after it.
  QVERIFY(setrlimit(RLIMIT_AS, &unlimited) == 0);

  QVERIFY(!opened);
  QCOMPARE(inputBox()->toPlainText(), QStringLiteral("s1 80 ff 00 7f"));
  const QString message = takeMessage();
  QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
  QVERIFY2(message.contains(QStringLiteral("memory")), qPrintable(message));
  QVERIFY2(message.contains(QStringLiteral("quendal-decode")), qPrintable(message));
#endif
}

void MainWindowFilesTest::readsTextAsItWasWritten_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("text");
  QTest::newRow("UTF-8") << QByteArray("# Gr\xc3\xbc\xc3\x9f"
                                       "e aus M\xc3\xbcnchen\ns1 80 ff 00 7f")
                         << QStringLiteral("# Grüße aus München\ns1 80 ff 00 7f");
  QTest::newRow("UTF-8 with a byte order mark") << QByteArray("\xef\xbb\xbf# Gr\xc3\xbc\xc3\x9f"
                                                              "e\ns1 80 ff 00 7f")
                                                << QStringLiteral("# Grüße\ns1 80 ff 00 7f");
  QTest::newRow("Windows-1252") << QByteArray("# Gr\xfc\xdf"
                                              "e aus M\xfcnchen\r\ns1 80 ff 00 7f\r\n")
                                << QStringLiteral("# Grüße aus München\ns1 80 ff 00 7f\n");
  QTest::newRow("Windows-1252 beyond Latin-1")
      << QByteArray("# \x93QRM\x94 \x96 5 \x80 \x85\ns1 80 ff 00 7f")
      << QStringLiteral("# “QRM” – 5 € …\ns1 80 ff 00 7f");
  // The five bytes Windows-1252 leaves unassigned are read as Windows reads
  // them: the control characters of the same number.
  QTest::newRow("Windows-1252's unassigned bytes")
      << QByteArray("#\x81\x8d\x8f\x90\x9d\x9f")
      << QStringLiteral("#\u0081\u008D\u008F\u0090\u009DŸ");
  // One byte that cannot be UTF-8 makes the whole file Windows-1252.
  QTest::newRow("UTF-8 cut short at the end")
      << QByteArray("# M\xc3\xbcnchen \xc3") << QStringLiteral("# MÃ¼nchen Ã");
}

void MainWindowFilesTest::readsTextAsItWasWritten() {
  QFETCH(QByteArray, content);
  QFETCH(QString, text);
  const QString path = writeFile("pass.log", content);
  QVERIFY(!path.isEmpty());
  QVERIFY(window_->openTelemetryFile(path));
  QCOMPARE(inputBox()->toPlainText(), text);
  // Only rows that contain the S1 line check the decoded value.
  if (text.contains(QStringLiteral("s1 80 ff 00 7f")))
    QCOMPARE(valueBox(*window_, 0)->text(), QStringLiteral("2.5"));
}

void MainWindowFilesTest::takesFilesUpToTheLimit() {
  const QString atLimit = writeFile("at.log", beaconBytes(kMaxTextFileBytes));
  const QString overLimit = writeFile("over.log", beaconBytes(kMaxTextFileBytes + 1));
  QVERIFY(!atLimit.isEmpty() && !overLimit.isEmpty());
  const TextFileContent taken = readTextFile(atLimit);
  QVERIFY(taken.text.has_value());
  // The character count equals the byte count because beacon lines are ASCII with LF endings only.
  QCOMPARE(taken.text->size(), kMaxTextFileBytes);
  QVERIFY(!readTextFile(overLimit).text.has_value());
  // The refusal of a missing file carries the system's error text.
  QVERIFY(readTextFile(dir_.filePath("missing.log")).refusal.contains(QStringLiteral("No such")));
}

void MainWindowFilesTest::windows1252AsTheSystemReadsIt() {
  // A decoder looked up by name is invalid when this Qt build has no codec of that name, hence the
  // skip.
  QStringDecoder system("Windows-1252");
  if (!system.isValid())
    QSKIP("this Qt has no Windows-1252 decoder to compare with");
  // Every byte that is not ASCII, in a text that is not UTF-8.
  QByteArray bytes;
  // All 128 non-ASCII bytes in one text; on their own they are not valid UTF-8, so decodeText must
  // take the Windows-1252 path and agree byte for byte.
  for (int b = 0x80; b <= 0xff; ++b)
    bytes.append(static_cast<char>(b));
  QCOMPARE(decodeText(bytes), QString(system.decode(bytes)));
}

// The .moc include is needed because a Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MainWindowFilesTest)
#include "main_window_files_test.moc"
