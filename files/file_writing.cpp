#include "files/file_writing.h"

#include "files/write_all.h"

#include <QFile>
#include <QIODevice>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quendal {
namespace {

QString reasonOf(int error) {
  if (error < 0)
    return QStringLiteral("the system took no more bytes and gave no reason");
  return QString::fromLocal8Bit(std::strerror(error));
}

// The new file, written straight through to the system: each write goes out
// whole (writeAll) or fails with the system's reason. It is written from the
// start to the end, never sought in.
class NewFile final : public QIODevice {
public:
  explicit NewFile(int fd) : fd_(fd) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
  bool isSequential() const override { return true; }
  // The errno of the write that failed, or 0.
  int error() const { return error_; }

protected:
  qint64 readData(char *, qint64) override { return -1; }
  qint64 writeData(const char *data, qint64 size) override {
    if (error_ == 0)
      error_ = writeAll(fd_, std::string_view(data, static_cast<std::size_t>(size)));
    if (error_ != 0) {
      setErrorString(reasonOf(error_));
      return -1;
    }
    return size;
  }

private:
  int fd_;
  int error_ = 0;
};

// The file that `path` names once its links are followed, as far as they
// lead: a link to a file that does not exist yet names that file.
QByteArray followLinks(QByteArray path) {
  // As many links as the system follows in one path.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0 || !S_ISLNK(status.st_mode))
      return path;
    QByteArray target(static_cast<qsizetype>(status.st_size > 0 ? status.st_size : 4096),
                      Qt::Uninitialized);
    const ssize_t length =
        ::readlink(path.constData(), target.data(), static_cast<std::size_t>(target.size()));
    if (length <= 0 || length > target.size())
      return path;
    target.truncate(length);
    if (!target.startsWith('/')) {
      const qsizetype slash = path.lastIndexOf('/');
      target.prepend(slash < 0 ? QByteArray() : path.left(slash + 1));
    }
    path = target;
  }
  return path;
}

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

FileOutcome writeWholeFile(const QByteArray &path, const std::function<bool(QIODevice &)> &fill) {
  if (path.contains('\0'))
    return {false, QStringLiteral("the name holds a NUL byte, which no file name can hold")};
  const QByteArray target = followLinks(path);
  struct stat earlier {};
  const bool replaces = ::stat(target.constData(), &earlier) == 0;
  if (replaces && S_ISDIR(earlier.st_mode))
    return {false, reasonOf(EISDIR)};
  // A device or a pipe is not a file to put a new one in the place of.
  if (replaces && !S_ISREG(earlier.st_mode))
    return {false, QStringLiteral("it is not a regular file")};
  if (replaces && ::access(target.constData(), W_OK) != 0)
    return {false, reasonOf(errno)};

  // The new file gets a name of its own beside the target; only a complete
  // file is renamed over it.
  static std::atomic<unsigned> serial{0};
  const QByteArray partial = target + ".partial-" + QByteArray::number(::getpid()) + "-" +
                             QByteArray::number(serial.fetch_add(1));
  const int fd = ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    return {false, reasonOf(errno)};
  int error = 0;
  QString reason;
  if (replaces && ::fchmod(fd, earlier.st_mode & 07777) != 0)
    error = errno;
  if (error == 0) {
    NewFile file(fd);
    if (!fill(file)) {
      error = file.error() != 0 ? file.error() : -1;
      reason = file.errorString();
    }
  }
  if (error == 0 && ::fsync(fd) != 0)
    error = errno;
  if (::close(fd) != 0 && error == 0)
    error = errno;
  if (error == 0 && ::rename(partial.constData(), target.constData()) != 0)
    error = errno;
  if (error != 0) {
    ::unlink(partial.constData());
    return {false, reason.isEmpty() ? reasonOf(error) : reason};
  }
  return {true, {}};
}

FileOutcome writeWholeFile(const QString &path, const std::function<bool(QIODevice &)> &fill) {
  return writeWholeFile(QFile::encodeName(path), fill);
}

QByteArray textFileBytes(const QString &text) {
  QString lines = text;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return lines.toUtf8();
}

FileOutcome writeTextFile(const QString &path, const QString &text) {
  const QByteArray bytes = textFileBytes(text);
  return writeWholeFile(path, [&](QIODevice &file) { return writeAll(file, bytes); });
}

} // namespace quendal
