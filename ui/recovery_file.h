#pragma once

// The recovery file: the input box's text that has not been saved, kept in
// the user's data folder so that a crash or a power cut loses at most the
// last couple of seconds of typing.
//
// One window at a time keeps it. The first window to claim the folder holds
// a lock beside the file (recovery.txt.lock) until it ends; a window that
// finds the lock held by a running program keeps no recovery file and leaves
// the other window's file alone. A lock left by a program that ended without
// letting go of it (a crash) is taken over.
//
// The file that an earlier run left stays as it is until the window that
// claimed it writes its own text there: a window that only starts, or only
// opens and saves files, does not wipe it.

#include "files/file_writing.h"

#include <QString>

#include <memory>
#include <optional>

class QLockFile;

namespace quendal {

// How long after a change of the text the recovery file is written, in
// milliseconds: while the operator types, at most this often.
inline constexpr int kRecoveryDelayMs = 2000;

// The recovery file of one window.
struct RecoveryFile {
  RecoveryFile();
  ~RecoveryFile();
  RecoveryFile(const RecoveryFile &) = delete;
  RecoveryFile &operator=(const RecoveryFile &) = delete;

  // The file; empty while the window keeps none.
  QString path;
  // Held while the window keeps the file.
  std::unique_ptr<QLockFile> lock;
  // The file holds this window's text (written or recovered by it), so the
  // window may remove it.
  bool holdsThisText = false;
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
  // Why the file is unavailable, as the system says it; empty otherwise.
  QString reason;
};

// Claims recovery.txt in `folder` (made when missing) for the window of
// `file`, and reads the text an earlier run left there (UTF-8; an empty or
// unreadable file leaves none). Without a claim `file` keeps no path, and
// the other calls do nothing.
RecoveryStart claimRecoveryFile(RecoveryFile &file, const QString &folder);

// Writes `text` into the claimed file, all or nothing; from then on the file
// holds this window's text. Not written (with a reason) without a claim.
FileOutcome keepForRecovery(RecoveryFile &file, const QString &text);

// The window's text came from the file (File > Recover last text): the file
// holds this window's text, as if it had written it.
void adoptRecoveryFile(RecoveryFile &file);

// Removes the claimed file when it holds this window's text (the text was
// saved or emptied). The text of an earlier run stays.
void dropRecoveryFile(RecoveryFile &file);

} // namespace quendal
