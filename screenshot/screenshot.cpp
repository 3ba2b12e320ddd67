#include "screenshot/screenshot.h"

#include <QBuffer>
#include <QPixmap>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace quendal {
namespace {

QString reasonOf(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Writes all of `bytes` to `fd`; 0 or the error number.
int writeAll(int fd, const QByteArray &bytes) {
  const char *cursor = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, cursor, static_cast<std::size_t>(left));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return errno;
    cursor += n;
    left -= n;
  }
  return 0;
}

// posix_spawnp reports a program that cannot be run; the child is reaped by a
// thread of its own, so the program never waits for it and leaves no zombie.
bool spawnDetached(const QByteArray &program, const QList<QByteArray> &arguments) {
  std::vector<QByteArray> owned{program};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (QByteArray &argument : owned)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawnp(&child, program.constData(), nullptr, nullptr, argv.data(), environ) != 0)
    return false;
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

} // namespace

QByteArray screenshotPath(const QByteArray &imagePath, QDate date) {
  return imagePath + QByteArrayLiteral("qdl_") +
         date.toString(QStringLiteral("ddMMyyyy")).toLatin1() + QByteArrayLiteral(".bmp");
}

QList<QByteArray> converterArguments(const QByteArray &bitmapPath) {
  const QByteArray path =
      bitmapPath.startsWith('-') ? QByteArrayLiteral("./") + bitmapPath : bitmapPath;
  return {QByteArrayLiteral("-out"),
          QByteArrayLiteral("png"),
          QByteArrayLiteral("-transpcolor"),
          QByteArrayLiteral("240"),
          QByteArrayLiteral("240"),
          QByteArrayLiteral("240"),
          QByteArrayLiteral("-colors"),
          QByteArrayLiteral("256"),
          QByteArrayLiteral("-quiet"),
          QByteArrayLiteral("-D"),
          path};
}

ScreenshotSeams defaultScreenshotSeams() {
  ScreenshotSeams seams;
  seams.startDetached = spawnDetached;
  return seams;
}

QString writeFileWhole(const QByteArray &path, const QByteArray &bytes) {
  if (path.contains('\0'))
    return QStringLiteral("the name holds a NUL byte, which no file name can hold");
  // The new file gets a name of its own beside the old one; only a complete
  // file is renamed over it.
  static std::atomic<unsigned> serial{0};
  const QByteArray partial = path + ".partial-" + QByteArray::number(::getpid()) + "-" +
                             QByteArray::number(serial.fetch_add(1));
  const int fd = ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    return reasonOf(errno);
  int error = writeAll(fd, bytes);
  if (error == 0 && ::fsync(fd) != 0)
    error = errno;
  if (::close(fd) != 0 && error == 0)
    error = errno;
  if (error == 0 && ::rename(partial.constData(), path.constData()) != 0)
    error = errno;
  if (error != 0) {
    ::unlink(partial.constData());
    return reasonOf(error);
  }
  return {};
}

ScreenshotOutcome saveScreenshot(const ScreenshotTarget &target, const QByteArray &imagePath,
                                 const ScreenshotSeams &seams) {
  ScreenshotOutcome outcome;
  target.button->hide();
  const QPixmap picture = target.clientArea->grab();
  outcome.path = screenshotPath(imagePath, seams.today());
  if (outcome.path.contains('\0')) {
    // The system would take the name as cut at the NUL: another file.
    outcome.writeError = QStringLiteral("the name holds a NUL byte, which no file name can hold");
    target.button->show();
    return outcome;
  }

  QByteArray bitmap;
  QBuffer buffer(&bitmap);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "BMP")) {
    outcome.writeError = QStringLiteral("the picture could not be encoded");
  } else {
    outcome.writeError = writeFileWhole(outcome.path, bitmap);
    outcome.written = outcome.writeError.isEmpty();
  }
  if (outcome.written)
    outcome.converterStarted =
        seams.startDetached(kConverterProgram, converterArguments(outcome.path));
  target.button->show();
  return outcome;
}

} // namespace quendal
