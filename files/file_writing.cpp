#include "files/file_writing.h"

#include <QSaveFile>

namespace quendal {
namespace {

// Writes out what the file holds in its buffer. A write that the system cuts
// short (the disk fills up half way) gives no reason; the attempt after it
// fails at once and says why.
bool flushAll(QSaveFile &file) { return file.flush() || file.flush(); }

} // namespace

bool writeAll(QIODevice &device, QByteArrayView bytes) {
  qint64 done = 0;
  while (done < bytes.size()) {
    const qint64 written = device.write(bytes.data() + done, bytes.size() - done);
    if (written <= 0)
      return false;
    done += written;
  }
  return true;
}

FileOutcome writeWholeFile(const QString &path, const std::function<bool(QIODevice &)> &fill) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly))
    return {false, file.errorString()};
  // QSaveFile::commit() does not see a failure of the final flush of its
  // buffer (a full disk shows there) and would put the cut-off file in place:
  // flush here and look.
  if (!fill(file) || !flushAll(file)) {
    const QString reason = file.errorString();
    file.cancelWriting();
    return {false, reason};
  }
  if (!file.commit())
    return {false, file.errorString()};
  return {true, {}};
}

FileOutcome writeTextFile(const QString &path, const QString &text) {
  QString lines = text;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const QByteArray bytes = lines.toUtf8();
  return writeWholeFile(path, [&](QIODevice &file) { return writeAll(file, bytes); });
}

} // namespace quendal
