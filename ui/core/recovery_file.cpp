#include "ui/core/recovery_file.h"

#include "ui/core/text_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quendal {
namespace {

QString lockPathOf(const QString &path) { return path + QStringLiteral(".lock"); }

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

struct LockOutcome {
  RecoveryClaim claim = RecoveryClaim::Unavailable;
  int descriptor = -1;
  QString reason;
};

// Takes the lock at `lockPath`: the file made when missing and locked with
// flock. A file that another program holds locked is held elsewhere; what the
// file says does not count.
LockOutcome takeLock(const QString &lockPath) {
  const QByteArray name = QFile::encodeName(lockPath);
  const auto unavailable = [&](const QString &why) {
    return LockOutcome{RecoveryClaim::Unavailable, -1,
                       QStringLiteral("cannot write the lock file %1: %2")
                           .arg(QDir::toNativeSeparators(lockPath), why)};
  };
  // A window that ends removes its lock file: the lock taken counts only when
  // the name still leads to the file that was locked, else again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0 && errno == EACCES) {
      // A lock this user may not write (left by a run as another user): if no
      // running program holds it, it is replaced, as the folder is the
      // user's; flock needs no write access to tell.
      const int readOnly = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (readOnly < 0)
        return unavailable(systemReason(EACCES));
      const bool held = ::flock(readOnly, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      ::close(readOnly);
      if (held)
        return {RecoveryClaim::HeldElsewhere, -1, {}};
      if (::unlink(name.constData()) != 0)
        return unavailable(systemReason(errno));
      continue;
    }
    if (fd < 0)
      return unavailable(systemReason(errno));
    struct stat held {};
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      ::close(fd);
      return unavailable(QStringLiteral("it is no regular file"));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK)
        return {RecoveryClaim::HeldElsewhere, -1, {}};
      return unavailable(systemReason(error));
    }
    struct stat named {};
    if (::stat(name.constData(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      // For people who look: who holds it.
      const QByteArray owner = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                               QCoreApplication::applicationName().toUtf8() + '\n' +
                               QSysInfo::machineHostName().toUtf8() + '\n';
      if (::ftruncate(fd, 0) == 0 && ::write(fd, owner.constData(), owner.size()) < 0) {
        // The lock holds without the note.
      }
      return {RecoveryClaim::Claimed, fd, {}};
    }
    ::close(fd);
  }
  return unavailable(QStringLiteral("it keeps being replaced"));
}

// Splits the line that names the text file off `text`; the file's path, or
// empty when the text has no such line.
QString takeTextFileLine(QString &text) {
  const QString start = QString::fromLatin1(kRecoveryFileLine);
  if (!text.startsWith(start))
    return {};
  const qsizetype end = text.indexOf(QLatin1Char('\n'));
  const QUrl url(text.mid(start.size(), end < 0 ? -1 : end - start.size()).trimmed(),
                 QUrl::StrictMode);
  if (!url.isValid() || !url.isLocalFile())
    return {};
  text.remove(0, end < 0 ? text.size() : end + 1);
  return url.toLocalFile();
}

void letGo(RecoveryFile &file) {
  if (file.lock >= 0) {
    // Removed while still locked, so that no other window locks the old file.
    ::unlink(QFile::encodeName(lockPathOf(file.path)).constData());
    ::close(file.lock);
  }
  file.lock = -1;
  file.path.clear();
  file.holdsThisText = false;
}

// `path` as the all-or-nothing writer would write it: its links followed, and
// its folder's ".", ".." and links resolved.
QString resolved(const QString &path) {
  QFileInfo info(path);
  for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
    info.setFile(info.symLinkTarget());
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                          : QDir(folder).filePath(info.fileName());
}

} // namespace

QString userDataFolder() {
  QString data = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
  if (!QDir::isAbsolutePath(data)) {
    QString home = QFile::decodeName(qgetenv("HOME"));
    if (!QDir::isAbsolutePath(home)) {
      const struct passwd *user = ::getpwuid(::getuid());
      home =
          user != nullptr && user->pw_dir != nullptr ? QFile::decodeName(user->pw_dir) : QString();
      if (!QDir::isAbsolutePath(home))
        return {};
    }
    data = home + QStringLiteral("/.local/share");
  }
  return QDir::cleanPath(data + QLatin1Char('/') + QCoreApplication::applicationName());
}

RecoveryFile::~RecoveryFile() { letGo(*this); }

RecoveryStart claimRecoveryFile(RecoveryFile &file, const QString &folder) {
  letGo(file);
  file.folder = folder;
  file.earlierPath.clear();
  const QString path = QDir(folder).filePath(QStringLiteral("recovery.txt"));
  RecoveryStart start{RecoveryClaim::Claimed, std::nullopt, {}, {}, {}};
  if (folder.isEmpty()) {
    start.claim = RecoveryClaim::Unavailable;
    start.reason = QStringLiteral("there is no home folder to keep it in");
    return start;
  }
  if (!QDir().mkpath(folder)) {
    start.claim = RecoveryClaim::Unavailable;
    start.reason =
        QStringLiteral("cannot make the folder %1").arg(QDir::toNativeSeparators(folder));
    return start;
  }
  const LockOutcome lock = takeLock(lockPathOf(path));
  if (lock.claim == RecoveryClaim::HeldElsewhere)
    return {lock.claim, std::nullopt, {}, {}, {}};
  if (lock.claim == RecoveryClaim::Unavailable) {
    // This window keeps nothing there, but what lies there is still offered.
    start.claim = RecoveryClaim::Unavailable;
    start.reason = lock.reason;
  } else {
    file.path = path;
    file.lock = lock.descriptor;
  }

  // The text left in recovery.txt, else the newest text moved aside.
  QStringList candidates = QDir(folder).entryList({QStringLiteral("recovery-*.txt")},
                                                  QDir::Files | QDir::System, QDir::Name);
  std::reverse(candidates.begin(), candidates.end());
  for (QString &name : candidates)
    name = QDir(folder).filePath(name);
  struct stat there {};
  if (::lstat(QFile::encodeName(path).constData(), &there) == 0)
    candidates.prepend(path);
  for (const QString &candidate : candidates) {
    const qint64 size = QFileInfo(candidate).size();
    if (size > kMaxRecoveryBytes) {
      if (candidate == path)
        start.unread =
            QStringLiteral("it is %1, more than the %2 kept for recovery")
                .arg(QLocale().formattedDataSize(size, 1, QLocale::DataSizeIecFormat),
                     QLocale().formattedDataSize(kMaxRecoveryBytes, 0, QLocale::DataSizeIecFormat));
      continue;
    }
    TextFileContent earlier = readTextFile(candidate, kMaxRecoveryBytes);
    if (!earlier.text) {
      if (candidate == path)
        start.unread = earlier.refusal.section(QLatin1Char('\n'), 0, 0);
      continue;
    }
    const QString textFile = takeTextFileLine(*earlier.text);
    if (earlier.text->isEmpty())
      continue;
    start.earlierText = std::move(*earlier.text);
    start.earlierTextFile = textFile;
    file.earlierPath = candidate;
    break;
  }
  return start;
}

namespace {

// Moves what an earlier run left in the file aside, to a name of its own
// beside it; true when nothing of it is left at the file's place.
bool moveEarlierTextAside(RecoveryFile &file, QString &reason) {
  struct stat there {};
  const QByteArray name = QFile::encodeName(file.path);
  if (::lstat(name.constData(), &there) != 0 || !S_ISREG(there.st_mode) || there.st_size == 0)
    return true;
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  for (int serial = 0; serial < 100; ++serial) {
    const QString aside =
        QDir(file.folder)
            .filePath(serial == 0 ? QStringLiteral("recovery-%1.txt").arg(stamp)
                                  : QStringLiteral("recovery-%1-%2.txt").arg(stamp).arg(serial));
    const QByteArray asideName = QFile::encodeName(aside);
    struct stat taken {};
    if (::lstat(asideName.constData(), &taken) == 0)
      continue;
    // A rename needs no access to the file itself, only to the user's folder.
    if (::rename(name.constData(), asideName.constData()) != 0) {
      reason = QStringLiteral("the earlier text in it could not be moved aside: %1")
                   .arg(systemReason(errno));
      return false;
    }
    if (file.earlierPath == file.path)
      file.earlierPath = aside;
    return true;
  }
  reason = QStringLiteral("the earlier text in it could not be moved aside");
  return false;
}

} // namespace

FileOutcome keepForRecovery(RecoveryFile &file, const QString &text, const QString &textFile) {
  if (file.path.isEmpty())
    return {false, QStringLiteral("this window keeps no recovery file")};
  const QByteArray bytes =
      (textFile.isEmpty() ? QByteArray()
                          : kRecoveryFileLine + QUrl::fromLocalFile(textFile).toEncoded() + '\n') +
      textFileBytes(text);
  if (bytes.size() > kMaxRecoveryBytes) {
    const QLocale locale;
    return {false,
            QStringLiteral("the text is %1, longer than the %2 kept for recovery")
                .arg(locale.formattedDataSize(bytes.size(), 1, QLocale::DataSizeIecFormat),
                     locale.formattedDataSize(kMaxRecoveryBytes, 0, QLocale::DataSizeIecFormat))};
  }
  QString reason;
  if (!file.holdsThisText && !moveEarlierTextAside(file, reason))
    return {false, reason};
  // The folder is the user's: what this window cannot write through is
  // replaced.
  const QFileInfo there(file.path);
  if (there.isSymLink() || (there.exists() && (!there.isFile() || !there.isWritable())))
    QFile::remove(file.path);
  FileOutcome outcome =
      writeWholeFile(file.path, [&](QIODevice &device) { return writeAll(device, bytes); });
  if (outcome.written)
    file.holdsThisText = true;
  return outcome;
}

FileOutcome adoptRecoveryFile(RecoveryFile &file, const QString &text, const QString &textFile) {
  if (file.path.isEmpty())
    return {false, QStringLiteral("this window keeps no recovery file")};
  const QString earlier = std::exchange(file.earlierPath, QString());
  if (earlier == file.path) {
    file.holdsThisText = true;
    return {true, {}};
  }
  FileOutcome outcome = keepForRecovery(file, text, textFile);
  if (outcome.written && !earlier.isEmpty())
    QFile::remove(earlier);
  else if (!outcome.written)
    file.earlierPath = earlier;
  return outcome;
}

void dropRecoveryFile(RecoveryFile &file) {
  if (file.path.isEmpty() || !file.holdsThisText)
    return;
  QFile::remove(file.path);
  file.holdsThisText = false;
}

bool isRecoveryFile(const RecoveryFile &file, const QString &path) {
  if (file.folder.isEmpty())
    return false;
  const QString recovery = QDir(file.folder).filePath(QStringLiteral("recovery.txt"));
  const QString target = resolved(path);
  return target == resolved(recovery) || target == resolved(lockPathOf(recovery));
}

} // namespace quendal
