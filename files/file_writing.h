#pragma once

// Writing a file all or nothing: the content goes into a new file beside the
// target, which takes the target's place only once it is complete and on the
// disk. A failed write (a full disk, a folder that cannot be written) leaves
// any earlier file at the path as it was, and no new file behind. The one
// writer of the program: the screenshot, Save, Export CSV, the chart's
// pictures and the recovery file all write through it.
//
// Not QSaveFile: here every failure carries the system's reason for the call
// that failed, and a device, a pipe or a name with a NUL byte is told as such.
//
// As a file saved over in place would: a link is followed (the file it names
// is replaced, the link stays), and a file that is replaced keeps its
// permissions; one that this user may not write is not replaced.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

class QIODevice;

namespace quendal {

// What became of writing a file.
struct FileOutcome {
  bool written = false;
  // Why the file was not written, as the system says it; empty when written.
  QString reason;
};

// Writes all of `bytes` to `device`, going on after a write that took only
// part of them; false when a write failed (the device's errorString() says
// why).
bool writeAll(QIODevice &device, QByteArrayView bytes);

// Writes the file named `path`, bytes as the system takes them (a folder
// whose name is not UTF-8 is still the folder meant): `fill` writes the
// content into the device it is given and returns false when that failed.
// The device hands every write to the system whole; a write that fails
// returns -1 and the device's errorString() gives the system's reason. The
// file is in place only when the result says written; otherwise `reason`
// gives the system's reason (the folder is missing or not writable, `path`
// is a folder, the disk is full), or says that `path` is a device or a pipe,
// which is never replaced, or that it holds a NUL byte and so names no file.
FileOutcome writeWholeFile(const QByteArray &path, const std::function<bool(QIODevice &)> &fill);
// The same for a file name as the window shows it (QFile::encodeName).
FileOutcome writeWholeFile(const QString &path, const std::function<bool(QIODevice &)> &fill);

// The bytes of `text` as writeTextFile writes them.
QByteArray textFileBytes(const QString &text);

// Writes `text` to `path` as UTF-8 without a byte order mark, lines ending in
// LF: each CR LF in `text` is written as LF (the input box's text has LF
// already). All or nothing, as writeWholeFile.
FileOutcome writeTextFile(const QString &path, const QString &text);

} // namespace quendal
