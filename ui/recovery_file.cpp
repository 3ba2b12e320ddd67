#include "ui/recovery_file.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

namespace quendal {

RecoveryFile::RecoveryFile() = default;
RecoveryFile::~RecoveryFile() = default;

RecoveryStart claimRecoveryFile(RecoveryFile &file, const QString &folder) {
  file.path.clear();
  file.lock.reset();
  file.holdsThisText = false;
  if (!QDir().mkpath(folder))
    return {RecoveryClaim::Unavailable, std::nullopt,
            QStringLiteral("cannot make the folder %1").arg(QDir::toNativeSeparators(folder))};

  const QString path = QDir(folder).filePath(QStringLiteral("recovery.txt"));
  auto lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
  // A window keeps the lock for as long as it runs: only a lock whose program
  // has ended counts as left behind, however old it is.
  lock->setStaleLockTime(0);
  if (!lock->tryLock(0)) {
    if (lock->error() == QLockFile::LockFailedError)
      return {RecoveryClaim::HeldElsewhere, std::nullopt, {}};
    return {RecoveryClaim::Unavailable, std::nullopt,
            QStringLiteral("cannot write the lock file %1")
                .arg(QDir::toNativeSeparators(lock->fileName()))};
  }
  file.path = path;
  file.lock = std::move(lock);

  RecoveryStart start{RecoveryClaim::Claimed, std::nullopt, {}};
  QFile earlier(path);
  if (earlier.open(QIODevice::ReadOnly)) {
    const QString text = QString::fromUtf8(earlier.readAll());
    if (!text.isEmpty())
      start.earlierText = text;
  }
  return start;
}

FileOutcome keepForRecovery(RecoveryFile &file, const QString &text) {
  if (file.path.isEmpty())
    return {false, QStringLiteral("this window keeps no recovery file")};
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

} // namespace quendal
