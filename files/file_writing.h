#pragma once

// Writing a file all or nothing: the content goes into a new file beside the
// target, which takes the target's place only once it is complete. A failed
// write (a full disk, a folder that cannot be written) leaves any earlier file
// at the path as it was.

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

// Writes the file at `path` (QSaveFile): `fill` writes the content into the
// device it is given (with writeAll, or through a writer that buffers) and
// returns false when a write failed. The file is in
// place only when the result says written; otherwise `reason` gives the
// system's reason (the folder is missing or not writable, `path` is a folder,
// the disk is full).
FileOutcome writeWholeFile(const QString &path, const std::function<bool(QIODevice &)> &fill);

// Writes `text` to `path` as UTF-8 without a byte order mark, lines ending in
// LF: each CR LF in `text` is written as LF (the input box's text has LF
// already). All or nothing, as writeWholeFile.
FileOutcome writeTextFile(const QString &path, const QString &text);

} // namespace quendal
