#pragma once

// Reading a beacon log as the text of the input box.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace quendal {

// The largest file the input box takes. The whole text is decoded on every
// keystroke; longer logs are for quendal-decode.
inline constexpr qint64 kMaxTextFileBytes = 16 * 1024 * 1024;

// The longest line the input box takes, in characters. A beacon line has
// about 60; laying out one line takes time that grows with the square of its
// length, so a file of one line of megabytes would hold the window for
// minutes.
inline constexpr qsizetype kMaxLineChars = 10000;

// Why `text` is not for the input box: its first line longer than
// kMaxLineChars, as a sentence ("line 3 is 1048576 characters long, …");
// empty when every line fits.
QString tooLongLine(QStringView text);

struct TextFileContent {
  // The file's text; nothing when the file was not read.
  std::optional<QString> text;
  // Why the file was not read, as a sentence for the user; empty when it was.
  QString refusal;
};

// Reads the file at `path` as text: valid UTF-8 as UTF-8 (without a leading
// byte order mark), anything else as Windows-1252. Refuses, reading as little
// as it can, and says why in `refusal`:
// - a file that cannot be opened or read (the system's reason);
// - anything but a regular file: "it is a directory", "it is a FIFO (a named
//   pipe), not a regular file" (refused without waiting for a writer), a
//   device;
// - a file of more than `maxBytes`, or one that grows past it while being
//   read;
// - a file with a NUL byte, which is not text (a binary file, or UTF-16);
// - a file with a line longer than kMaxLineChars (tooLongLine);
// - a file the memory cannot hold (std::bad_alloc while reading it).
// The refusals for size, NUL bytes and memory point to quendal-decode.
TextFileContent readTextFile(const QString &path, qint64 maxBytes = kMaxTextFileBytes);

// `bytes` as text: UTF-8 (a leading byte order mark dropped) when they are
// valid UTF-8, else Windows-1252, whose five unassigned bytes stand for the
// control characters of the same number.
QString decodeText(QByteArrayView bytes);

} // namespace quendal
