#include "ui/recovery_file.h"

#include "ui/text_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

RecoveryFile::~RecoveryFile() { letGo(*this); }

RecoveryStart claimRecoveryFile(RecoveryFile &file, const QString &folder) {
  letGo(file);
  file.folder = folder;
  if (!QDir().mkpath(folder))
    return {RecoveryClaim::Unavailable,
            std::nullopt,
            QStringLiteral("cannot make the folder %1").arg(QDir::toNativeSeparators(folder)),
            {}};

  const QString path = QDir(folder).filePath(QStringLiteral("recovery.txt"));
  const LockOutcome lock = takeLock(lockPathOf(path));
  if (lock.claim != RecoveryClaim::Claimed)
    return {lock.claim, std::nullopt, lock.reason, {}};
  file.path = path;
  file.lock = lock.descriptor;

  RecoveryStart start{RecoveryClaim::Claimed, std::nullopt, {}, {}};
  struct stat there {};
  if (::lstat(QFile::encodeName(path).constData(), &there) != 0)
    return start; // none left
  TextFileContent earlier = readTextFile(path);
  if (earlier.text) {
    if (!earlier.text->isEmpty())
      start.earlierText = std::move(*earlier.text);
  } else {
    start.unread = earlier.refusal.section(QLatin1Char('\n'), 0, 0);
  }
  return start;
}

FileOutcome keepForRecovery(RecoveryFile &file, const QString &text) {
  if (file.path.isEmpty())
    return {false, QStringLiteral("this window keeps no recovery file")};
  const QFileInfo there(file.path);
  if (there.isSymLink() || (there.exists() && !there.isFile()))
    QFile::remove(file.path);
  FileOutcome outcome = writeTextFile(file.path, text);
  if (outcome.written)
    file.holdsThisText = true;
  return outcome;
}

void adoptRecoveryFile(RecoveryFile &file) {
  if (!file.path.isEmpty())
    file.holdsThisText = true;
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
