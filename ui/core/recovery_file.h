#pragma once

// The recovery file: the input box's text that has not been saved, kept in
// the user's data folder so that a crash or a power cut loses at most the
// last couple of seconds of typing.
//
// One window at a time keeps it. The window that claims the folder holds a
// lock (flock) on recovery.txt.lock beside the file until it ends; the system
// lets go of it when the window's program ends in any way, a crash too. A
// window that finds the lock held keeps no recovery file and leaves the other
// window's file alone. A lock that no running program holds is taken over,
// whatever it holds (empty, garbage, another machine's name, an older
// format): only a held lock counts.
//
// The text that an earlier run left is never lost to this window's text:
// until it is recovered, the window's first write moves it aside, to
// recovery-YYYYMMDD-HHMMSS.txt beside the file, and the next start offers it
// again once no newer text waits in recovery.txt. A window that only starts,
// or only opens and saves files, leaves it where it is. It is read as File >
// Open reads a log (readTextFile), up to kMaxRecoveryBytes, without waiting
// for a FIFO; anything else is not read, and the window says why. A window
// that cannot keep a file there (a read-only home) still offers the text it
// finds.

#include "files/file_writing.h"

#include <QString>

#include <optional>

namespace quendal {

// How long after a change of the text the recovery file is written, in
// milliseconds: while the operator types, at most this often.
inline constexpr int kRecoveryDelayMs = 2000;

// The longest text kept for recovery, as UTF-8: what the window writes there,
// it can read back. A pasted log may be far longer than a file the input box
// opens.
inline constexpr qint64 kMaxRecoveryBytes = 64 * 1024 * 1024;

// The program's folder in the user's data folder, where the recovery file
// lies: $XDG_DATA_HOME/quendal-telemetry-decoder when XDG_DATA_HOME is an
// absolute path (a relative one is ignored, as the XDG rules say), else
// ~/.local/share/quendal-telemetry-decoder, home taken from HOME or, when
// that is unset or relative, from the user database; empty without a home.
QString userDataFolder();

// The recovery file of one window.
struct RecoveryFile {
  RecoveryFile() = default;
  // Lets go of the lock (and removes the lock file).
  ~RecoveryFile();
  RecoveryFile(const RecoveryFile &) = delete;
  RecoveryFile &operator=(const RecoveryFile &) = delete;

  // The folder the window was given; empty before claimRecoveryFile.
  QString folder;
  // The file; empty while the window keeps none.
  QString path;
  // The open lock file, locked while the window keeps the file; -1 otherwise.
  int lock = -1;
  // The file holds this window's text (written or recovered by it), so the
  // window may remove it.
  bool holdsThisText = false;
  // Where the earlier run's text that has not been recovered lies: the file
  // itself, or the name it was moved aside to; empty when there is none.
  QString earlierPath;
};

enum class RecoveryClaim {
  Claimed,       // this window keeps the file
  HeldElsewhere, // another running window keeps it; this one keeps none
  Unavailable,   // the folder cannot be made or the lock not written
};

struct RecoveryStart {
  RecoveryClaim claim = RecoveryClaim::Unavailable;
  // The text an earlier run left in the file, when it holds any.
  std::optional<QString> earlierText;
  // The text file that text belonged to (an absolute path), when it had one.
  QString earlierTextFile;
  // Why the file is unavailable, as the system says it; empty otherwise.
  QString reason;
  // Why what lies at the file's place was not read (it is no regular file,
  // or too big), one line; empty when it was read or there is none.
  QString unread;
};

// Claims recovery.txt in `folder` (made when missing) for the window of
// `file`, and reads the text an earlier run left there (an empty file leaves
// none), else the newest text moved aside. A lock file that cannot be opened
// for writing and that no running program holds is replaced. Without a claim
// `file` keeps no path and the other calls do nothing; the earlier text is
// still read where the folder can be read (Unavailable).
RecoveryStart claimRecoveryFile(RecoveryFile &file, const QString &folder);

// The recovery file names the text file its text belongs to in a first line
// of its own, "# Quendal recovery of <file URL>" (the URL percent-encoded,
// so the line holds any name); a file without that line is text alone.
inline constexpr char kRecoveryFileLine[] = "# Quendal recovery of ";

// Writes `text` into the claimed file, all or nothing, naming `textFile`
// (empty: the text belongs to no file); from then on the file
// holds this window's text. An earlier run's text that is still there is
// moved aside first. Whatever is not a regular file at its place (a FIFO, a
// link), or a file this user may not write, is replaced, not written
// through. Not written (with a reason) without a claim, or when `text` is
// longer than kMaxRecoveryBytes.
FileOutcome keepForRecovery(RecoveryFile &file, const QString &text, const QString &textFile = {});

// The window's text is now the earlier run's `text` (File > Recover last
// text), which belonged to `textFile`: the file holds this window's text, as
// if it had written it (it is written when the earlier text had been moved
// aside, which then goes).
FileOutcome adoptRecoveryFile(RecoveryFile &file, const QString &text,
                              const QString &textFile = {});

// Removes the claimed file when it holds this window's text (the text was
// saved or emptied). The text of an earlier run stays.
void dropRecoveryFile(RecoveryFile &file);

// True when writing `path` would write the recovery file or its lock in the
// folder `file` was given (claimed or not): also by way of "..", "." or
// links, as the all-or-nothing writer follows them.
bool isRecoveryFile(const RecoveryFile &file, const QString &path);

} // namespace quendal
