/*
 * Reads a file from disk as the input box's text, or returns a sentence saying why it won't.
 * readTextFile first asks openRegularFile for a descriptor that is surely a regular file. It then
 * checks the reported size and reads in chunks, allowing at most one byte past maxBytes so that a
 * file still growing is caught. Next it rejects NUL bytes, decodes through decodeText (UTF-8, else
 * Windows-1252) and checks line lengths with tooLongLine. Each refusal is built by refused, which
 * leaves the text empty, and running out of memory anywhere in this becomes a refusal too.
 */
#include "ui/core/text_file.h"

#include "decoder/windows_1252.h"

#include <QFile>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace quendal {
namespace {

// `bytes` read as Windows-1252. The five bytes it leaves unassigned (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) keep their Latin-1 meaning, the control character
// of the same number, as Windows itself reads them: no byte of a log is lost.
QString fromWindows1252(QByteArrayView bytes) {
  // One UTF-16 unit per byte, since every Windows-1252 byte maps to a single one; the loop writes
  // every slot, so no fill is needed.
  QString text(bytes.size(), Qt::Uninitialized);
  QChar *out = text.data();
  for (const char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    // Only 0x80 to 0x9F look in the table; a zero entry, like any byte outside that range, falls
    // through to the code point of the same number, so 0xE9 gives U+00E9.
    const char16_t high = code >= 0x80 && code <= 0x9F ? kWindows1252High[code - 0x80] : 0;
    *out++ = high != 0 ? QChar(high) : QChar(code);
  }
  return text;
}

// How much is read at a time; the file's size is not trusted, it may grow.
constexpr qint64 kReadChunk = 1024 * 1024;

QString forBigLogs() {
  return QStringLiteral("For big logs use quendal-decode, the command-line decoder: it reads "
                        "logs of any length and writes their values as CSV.");
}

TextFileContent refused(const QString &reason) { return {std::nullopt, reason}; }

// strerror's text is in the local encoding, hence fromLocal8Bit.
QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString kindOf(mode_t mode) {
  if (S_ISFIFO(mode))
    return QStringLiteral("a FIFO (a named pipe)");
  if (S_ISCHR(mode))
    return QStringLiteral("a character device");
  if (S_ISBLK(mode))
    return QStringLiteral("a block device");
  if (S_ISSOCK(mode))
    return QStringLiteral("a socket");
  return QStringLiteral("no regular file");
}

// Opens the regular file at `path` into `file`; otherwise the reason. The
// file is opened without waiting, so that a FIFO that nothing writes to is
// refused at once instead of holding the window.
QString openRegularFile(const QString &path, QFile &file) {
  // O_NONBLOCK makes open return at once on a FIFO with no writer; O_CLOEXEC keeps the descriptor
  // out of child processes.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return systemReason(errno);
  struct stat status {};
  QString reason;
  // The checks use fstat on the open descriptor, not the path, so they judge the very file that is
  // read. Each failing branch falls through to the close below; only success returns, leaving the
  // descriptor owned by `file` (AutoCloseHandle).
  if (::fstat(fd, &status) != 0)
    reason = systemReason(errno);
  else if (S_ISDIR(status.st_mode))
    reason = QStringLiteral("it is a directory");
  else if (!S_ISREG(status.st_mode))
    reason = QStringLiteral("it is %1, not a regular file").arg(kindOf(status.st_mode));
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    reason = systemReason(errno);
  else if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    reason = file.errorString();
  else
    return {};
  ::close(fd);
  return reason;
}

TextFileContent refusedAsTooBig(qint64 size, qint64 maxBytes) {
  const QLocale locale;
  const QString limit = locale.formattedDataSize(maxBytes, 0, QLocale::DataSizeIecFormat);
  // A size above the limit means the reported size already told; otherwise the file grew past the
  // limit while being read. With maxBytes 16 MiB, a 20 MiB file reads "it is 20.0 MiB".
  const QString what = size > maxBytes
                           ? QStringLiteral("it is %1")
                                 .arg(locale.formattedDataSize(size, 1, QLocale::DataSizeIecFormat))
                           : QStringLiteral("it holds more than %1").arg(limit);
  return refused(QStringLiteral("%1, and the input box takes files of up to %2.\n%3")
                     .arg(what, limit, forBigLogs()));
}

} // namespace

QString tooLongLine(QStringView text) {
  qsizetype line = 1;
  // `line` is 1-based and `end` excludes the '\n'. A trailing '\n' makes start reach the size, so
  // no empty last line is counted: "ab\ncd\n" checks two lines of 2. Lengths are UTF-16 units, so
  // a surrogate pair counts as two.
  for (qsizetype start = 0; start < text.size(); ++line) {
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0)
      end = text.size();
    if (end - start > kMaxLineChars)
      return QStringLiteral("line %1 is %2 characters long, and the input box takes lines of up "
                            "to %3 (a beacon line has about 60)")
          .arg(line)
          .arg(end - start)
          .arg(kMaxLineChars);
    start = end + 1;
  }
  return {};
}

QString decodeText(QByteArrayView bytes) {
  // Stateless decoding of the whole buffer, so hasError reports an invalid sequence anywhere in
  // it.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError())
    return text;
  // One bad byte sends the whole buffer to Windows-1252, valid UTF-8 included: the bytes C3 A9
  // ("é") then become "Ã©".
  return fromWindows1252(bytes);
}

TextFileContent readTextFile(const QString &path, qint64 maxBytes) {
  // std::bad_alloc can come from reserve, read, append or decoding; all of them end in the refusal
  // at the bottom.
  try {
    QFile file;
    if (const QString reason = openRegularFile(path, file); !reason.isEmpty())
      return refused(reason);
    // Refuses on the reported size before reading a byte.
    if (file.size() > maxBytes)
      return refusedAsTooBig(file.size(), maxBytes);

    QByteArray bytes;
    // The +1 is room for the one extra byte that proves the file too big.
    bytes.reserve(std::min(file.size(), maxBytes) + 1);
    for (;;) {
      // Never asks for more than maxBytes + 1 in total. With a 16 MiB limit and a growing file, 16
      // chunks of 1 MiB are read, then a request for 1 byte; if it arrives, the size is over the
      // limit.
      const QByteArray chunk = file.read(std::min(kReadChunk, maxBytes + 1 - bytes.size()));
      // An empty chunk means end of file or a read error; the error is told apart just below.
      if (chunk.isEmpty())
        break;
      bytes += chunk;
      if (bytes.size() > maxBytes)
        return refusedAsTooBig(file.size(), maxBytes);
    }
    if (file.error() != QFileDevice::NoError)
      return refused(file.errorString());
    // Checked before decoding: UTF-16 text of ASCII has a zero byte in every other place.
    if (bytes.contains('\0')) {
      return refused(QStringLiteral("it is not a text file: it holds NUL bytes (a binary file, "
                                    "or text saved as UTF-16).\n%1")
                         .arg(forBigLogs()));
    }
    QString text = decodeText(bytes);
    if (const QString tooLong = tooLongLine(text); !tooLong.isEmpty())
      return refused(QStringLiteral("%1.\n%2").arg(tooLong, forBigLogs()));
    return {std::move(text), {}};
  } catch (const std::bad_alloc &) {
    return refused(QStringLiteral("there is not enough memory to read it.\n%1").arg(forBigLogs()));
  }
}

} // namespace quendal
