// The all-or-nothing writer on what a path can name: a file, a link, a file
// with its own permissions, and what is never replaced (a folder, a pipe, a
// name with a NUL byte). Full disks and missing folders are tried through
// its users (tests/screenshot, tests/ui/keep_and_share_test.cpp).

#include "files/file_writing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

using namespace quendal;

namespace {

QByteArray readAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writePlain(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

FileOutcome writeBytes(const QByteArray &path, const QByteArray &bytes) {
  return writeWholeFile(path, [&](QIODevice &file) { return writeAll(file, bytes); });
}

} // namespace

class FileWritingTest : public QObject {
  Q_OBJECT

private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
  }

  void replacesWhatThePathNames_data() {
    QTest::addColumn<QString>("earlier"); // made before the write, in the folder
    QTest::addColumn<QString>("written"); // the name written to
    QTest::addColumn<QString>("holder");  // the file that then holds the new bytes
    QTest::addColumn<QStringList>("files");
    QTest::newRow("a new file") << ""
                                << "pass.log"
                                << "pass.log" << QStringList{"pass.log"};
    QTest::newRow("a file") << "pass.log"
                            << "pass.log"
                            << "pass.log" << QStringList{"pass.log"};
    QTest::newRow("a link: the file it names, the link stays")
        << "pass.log"
        << "link.log"
        << "pass.log" << QStringList{"link.log", "pass.log"};
    QTest::newRow("a link to a file not made yet")
        << ""
        << "link.log"
        << "pass.log" << QStringList{"link.log", "pass.log"};
  }

  void replacesWhatThePathNames() {
    QFETCH(QString, earlier);
    QFETCH(QString, written);
    QFETCH(QString, holder);
    QFETCH(QStringList, files);
    const QDir dir(dir_->path());
    if (!earlier.isEmpty())
      QVERIFY(writePlain(dir.filePath(earlier), "earlier text\n"));
    if (written == QStringLiteral("link.log"))
      QVERIFY(QFile::link(QStringLiteral("pass.log"), dir.filePath(written))); // relative

    const FileOutcome outcome = writeBytes(QFile::encodeName(dir.filePath(written)), "new\n");
    QVERIFY2(outcome.written, qPrintable(outcome.reason));
    QVERIFY(outcome.reason.isEmpty());
    QCOMPARE(readAll(dir.filePath(holder)), QByteArray("new\n"));
    QCOMPARE(dir.entryList(QDir::Files | QDir::System, QDir::Name), files);
    if (written != holder)
      QVERIFY(QFileInfo(dir.filePath(written)).isSymLink());
  }

  // A file saved over keeps who may read and write it.
  void aReplacedFileKeepsItsPermissions() {
    const QString path = dir_->filePath(QStringLiteral("private.log"));
    QVERIFY(writePlain(path, "earlier\n"));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    QVERIFY(writeTextFile(path, QStringLiteral("new\r\n")).written);
    QCOMPARE(readAll(path), QByteArray("new\n"));
    struct stat status {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &status) == 0);
    QCOMPARE(status.st_mode & 07777, mode_t{0640});
  }

  void refusesWhatIsNoFileToReplace_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder") << QByteArray("folder") << "directory";
    QTest::newRow("a pipe") << QByteArray("pipe") << "not a regular file";
    // The system would take the name as cut at the NUL: "pass.log".
    QTest::newRow("a NUL byte in the name") << QByteArray("pass.log\0.bmp", 13) << "NUL byte";
  }

  void refusesWhatIsNoFileToReplace() {
    QFETCH(QByteArray, name);
    QFETCH(QString, reason);
    const QByteArray folder = QFile::encodeName(dir_->path()) + '/';
    QVERIFY(::mkdir((folder + "folder").constData(), 0700) == 0);
    QVERIFY(::mkfifo((folder + "pipe").constData(), 0600) == 0);
    QVERIFY(writePlain(dir_->filePath(QStringLiteral("pass.log")), "earlier\n"));

    const FileOutcome outcome = writeBytes(folder + name, "new\n");
    QVERIFY(!outcome.written);
    QVERIFY2(outcome.reason.contains(reason), qPrintable(outcome.reason));
    QCOMPARE(readAll(dir_->filePath(QStringLiteral("pass.log"))), QByteArray("earlier\n"));
    QCOMPARE(QDir(dir_->path())
                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{"folder", "pass.log", "pipe"}));
  }

  // Content that cannot be made whole (an encoder that gives up half way)
  // leaves the earlier file, and nothing beside it.
  void aFailedFillLeavesTheEarlierFile() {
    const QString path = dir_->filePath(QStringLiteral("pass.log"));
    QVERIFY(writePlain(path, "earlier\n"));
    const FileOutcome outcome = writeWholeFile(path, [](QIODevice &file) {
      writeAll(file, "first part, ");
      return false;
    });
    QVERIFY(!outcome.written);
    QCOMPARE(readAll(path), QByteArray("earlier\n"));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{"pass.log"});
  }

private:
  std::unique_ptr<QTemporaryDir> dir_;
};

QTEST_GUILESS_MAIN(FileWritingTest)
#include "file_writing_test.moc"
