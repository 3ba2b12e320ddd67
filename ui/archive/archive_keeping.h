#pragma once

// The main window's side of the station archive: the File entries "Add to
// archive" (the text in the input box, its time lines dating its frames; a
// copy with slips goes in as it is, its doubtful fields stored as doubtful)
// and "Archive…" (the archive window), and the listened lines, each added as
// it is decoded unless the settings file says ARCHIVE_LISTENED=NO. The
// archive is opened at its first use; a file that is no archive, a locked or
// read-only one is named in a message, and nothing in it changes.

#include "archive/archive.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QWidget;

namespace quendal {

class ArchiveWindow;
class Listening;

namespace archive {
class TextFeed;
}

class ArchiveKeeping : public QObject {
  Q_OBJECT

public:
  struct Settings {
    QString path;                // the archive's file (empty: keepArchiveIn())
    bool archiveListened = true; // listened lines go in as they are decoded
  };

  // Puts the entries into `fileMenu` before `before`. `textFile` gives the
  // input box's file (empty: none) to name typed text's source.
  ArchiveKeeping(QWidget &window, QMenu &fileMenu, QAction &before, QPlainTextEdit &inputBox,
                 QLineEdit &statusLine, Listening &listening, Settings settings,
                 std::function<QString()> textFile, std::function<QString()> listenedSource);
  ~ArchiveKeeping() override;

  // Keeps the archive in `folder` (archive.sqlite), unless the settings file
  // named another file. Until then (or a file named by the settings file)
  // there is no archive: the program's start calls it with the user's data
  // folder, as it keeps the recovery file there.
  void keepArchiveIn(const QString &folder);
  const QString &path() const { return settings_.path; }

  // Adds the input box's text; false (with a message) when the archive
  // refused it.
  bool addText();
  // Opens the archive window (and the archive).
  ArchiveWindow *showWindow();
  ArchiveWindow *window() const;
  archive::Archive *archive() { return archive_.isOpen() ? &archive_ : nullptr; }

private:
  bool openArchive();
  void onListenedLine(const QString &line);
  void onListeningEnded();
  void tell(const char *name, const QString &text);

  QWidget &mainWindow_;
  QPlainTextEdit &inputBox_;
  QLineEdit &statusLine_;
  Listening &listening_;
  Settings settings_;
  std::function<QString()> textFile_;
  std::function<QString()> listenedSource_;
  archive::Archive archive_;
  QPointer<ArchiveWindow> window_;
  // The listening under way: its frames' source, its lines so far.
  std::optional<archive::Source> listenedSourceNow_;
  std::unique_ptr<archive::TextFeed> listenedFeed_;
  bool listenedRefused_ = false;
};

} // namespace quendal
