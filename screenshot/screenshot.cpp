#include "screenshot/screenshot.h"

#include "files/file_writing.h"

#include <QBuffer>
#include <QPixmap>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace quendal {
namespace {

// The first file named `program` in a folder of PATH, as the search for a
// program to run meets it; empty when there is none.
QByteArray firstInPath(const QByteArray &program) {
  const QByteArray path = qgetenv("PATH");
  for (const QByteArray &folder : path.split(':')) {
    // An empty entry of PATH stands for the current folder.
    const QByteArray file = (folder.isEmpty() ? QByteArrayLiteral(".") : folder) + '/' + program;
    struct stat status {};
    if (::stat(file.constData(), &status) == 0)
      return file;
  }
  return {};
}

// Why the system does not run `file`, from the error of its start.
QString cannotRunReason(const QByteArray &file, int error) {
  const QString system = QString::fromLocal8Bit(std::strerror(error));
  struct stat status {};
  if (::stat(file.constData(), &status) == 0 && S_ISDIR(status.st_mode))
    return QStringLiteral("it is a folder");
  if (error == EACCES)
    return QStringLiteral("it may not be executed (%1)").arg(system);
  if (error == ENOEXEC)
    return QStringLiteral("it is not a program (%1)").arg(system);
  if (error == ENOENT) // a script whose interpreter is not there
    return QStringLiteral("what it needs to run is missing (%1)").arg(system);
  return system;
}

// posix_spawnp reports a program that cannot be run; the child is reaped by a
// thread of its own, so the program never waits for it and leaves no zombie.
ConverterStart spawnDetached(const QByteArray &program, const QList<QByteArray> &arguments) {
  std::vector<QByteArray> owned{program};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (QByteArray &argument : owned)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (const int error =
          ::posix_spawnp(&child, program.constData(), nullptr, nullptr, argv.data(), environ);
      error != 0) {
    // The search goes past files it may not run (EACCES) and names the
    // error only when nothing ran; a file of the name is there then.
    const QByteArray file = firstInPath(program);
    if (file.isEmpty())
      return {ConverterStart::Result::NotFound, {}, {}};
    return {ConverterStart::Result::CannotRun, file, cannotRunReason(file, error)};
  }
  std::thread([child] {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {ConverterStart::Result::Started, {}, {}};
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
    const FileOutcome file =
        writeWholeFile(outcome.path, [&](QIODevice &device) { return writeAll(device, bitmap); });
    outcome.written = file.written;
    outcome.writeError = file.reason;
  }
  if (outcome.written)
    outcome.converter = seams.startDetached(kConverterProgram, converterArguments(outcome.path));
  target.button->show();
  return outcome;
}

} // namespace quendal
