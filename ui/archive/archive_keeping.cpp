/*
 * Wires the station archive into the main window: the constructor adds two File entries and
 * subscribes to the listening's decoded lines and its end. openArchive opens the archive lazily on
 * first use and hands it to an open archive window; addText, showWindow and onListenedLine all go
 * through it. Typed text goes in as one begin/commit around a whole TextFeed. Listened lines share
 * one TextFeed kept for the whole listening, each line in a begin/commit of its own.
 * onListeningEnded drops that feed, its source and the refusal flag, so the next listening starts
 * afresh.
 */
#include "ui/archive/archive_keeping.h"

#include "archive/text_feed.h"
#include "ui/archive/archive_window.h"
#include "ui/core/core_text.h"
#include "ui/listening/listening.h"
#include "ui/window/message_boxes.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

namespace quendal {

// Only fills in a path when none was given, so a file named by the settings wins, and a second
// call keeps the first folder.
void ArchiveKeeping::keepArchiveIn(const QString &folder) {
  if (settings_.path.isEmpty())
    settings_.path = QDir(folder).filePath(QStringLiteral("archive.sqlite"));
}

ArchiveKeeping::ArchiveKeeping(QWidget &window, QMenu &fileMenu, QAction &before,
                               QPlainTextEdit &inputBox, QLineEdit &statusLine,
                               Listening &listening, Settings settings,
                               std::function<QString()> textFile,
                               std::function<QString()> listenedSource)
    : QObject(&window), mainWindow_(window), inputBox_(inputBox), statusLine_(statusLine),
      listening_(listening), settings_(std::move(settings)), textFile_(std::move(textFile)),
      listenedSource_(std::move(listenedSource)) {
  auto *add = new QAction(QStringLiteral("A&dd to archive"), &fileMenu);
  add->setObjectName(QStringLiteral("MenuFileAddToArchive"));
  connect(add, &QAction::triggered, this, &ArchiveKeeping::addText);
  auto *show = new QAction(QStringLiteral("Archi&ve…"), &fileMenu);
  show->setObjectName(QStringLiteral("MenuFileArchive"));
  connect(show, &QAction::triggered, this, &ArchiveKeeping::showWindow);
  // The menu ends up as add, show, a separator, then `before`; the actions are children of
  // fileMenu, which owns them.
  fileMenu.insertAction(&before, add);
  fileMenu.insertAction(&before, show);
  fileMenu.insertSeparator(&before);
  connect(&listening_, &Listening::lineDecoded, this, &ArchiveKeeping::onListenedLine);
  connect(&listening_, &Listening::ended, this, &ArchiveKeeping::onListeningEnded);
}

// window_ is a QPointer, so data() is null once the window has deleted itself on close, and
// deleting null does nothing; the feed built on archive_ is dropped here, before any member is
// destroyed.
ArchiveKeeping::~ArchiveKeeping() {
  delete window_.data();
  listenedFeed_.reset();
}

ArchiveWindow *ArchiveKeeping::window() const { return window_.data(); }

void ArchiveKeeping::tell(const char *name, const QString &text) {
  openMessageBox(mainWindow_, name, QMessageBox::Warning, mainWindow_.windowTitle(), text);
}

bool ArchiveKeeping::openArchive() {
  // Once open, every later call returns true at once; a failed open leaves the archive closed, so
  // the next use tries again and shows its message again.
  if (archive_.isOpen())
    return true;
  if (settings_.path.isEmpty()) {
    tell("ArchiveNotOpened", QStringLiteral("There is no archive: no folder to keep it in."));
    return false;
  }
  // The archive's folder is created first, as it may not exist yet.
  QDir().mkpath(QFileInfo(settings_.path).absolutePath());
  const archive::Outcome opened = archive_.open(QFile::encodeName(settings_.path).toStdString());
  if (!opened.ok) {
    tell("ArchiveNotOpened", fromCore(opened.message) + QStringLiteral("."));
    return false;
  }
  // A window opened before the archive could be opened gets it now.
  if (window_ != nullptr)
    window_->setArchive(&archive_);
  return true;
}

bool ArchiveKeeping::addText() {
  if (!openArchive())
    return false;
  // With no textFile_ callback, or an empty file name, the source is named "untitled".
  const QString file = textFile_ ? textFile_() : QString();
  const archive::Source source{
      archive::SourceKind::Typed,
      file.isEmpty() ? std::string("untitled") : QFile::encodeName(file).toStdString(), "local"};
  if (const archive::Outcome begun = archive_.begin(source); !begun.ok) {
    tell("ArchiveNotAdded", fromCore(begun.message) + QStringLiteral("."));
    return false;
  }
  QStringList refused;
  // Each refused time line is noted with its line number; the feed goes on, and the frames after
  // it go in without a time.
  archive::TextFeed feed(archive_, [&](std::int64_t line, const TimeLine &timeLine) {
    refused << QStringLiteral("line %1: %2")
                   .arg(line)
                   .arg(fromCore(describeTimeRefusal(timeLine.reason)));
  });
  // Feeding and finishing both happen between begin and commit, so the whole text is one addition.
  feed.feed(inputBox_.toPlainText().toStdString());
  feed.finish();
  const archive::AddOutcome outcome = archive_.commit();
  if (!outcome.ok) {
    tell("ArchiveNotAdded", fromCore(outcome.message) + QStringLiteral("."));
    return false;
  }
  // For example: "Added to the archive: 12 frames (3 already there)".
  QString said = QStringLiteral("Added to the archive: %1 frames (%2 already there)")
                     .arg(outcome.added)
                     .arg(outcome.alreadyThere);
  if (!refused.isEmpty())
    said += QStringLiteral("; time lines refused, the frames after them without a time: ") +
            refused.join(QStringLiteral(", "));
  statusLine_.setText(said);
  if (window_ != nullptr)
    window_->framesAdded();
  return true;
}

ArchiveWindow *ArchiveKeeping::showWindow() {
  if (window_ == nullptr) {
    // WA_DeleteOnClose deletes the window when it closes, which nulls window_, so the next call
    // builds a new one.
    window_ = new ArchiveWindow;
    window_->setAttribute(Qt::WA_DeleteOnClose);
  }
  // The window is shown even when the archive cannot be opened, after the message.
  if (openArchive())
    window_->setArchive(&archive_);
  window_->show();
  window_->raise();
  window_->activateWindow();
  return window_;
}

void ArchiveKeeping::onListenedLine(const QString &line) {
  // Skipped without a message when the settings turn this off or there is no path, unlike addText.
  if (listenedRefused_ || !settings_.archiveListened || settings_.path.isEmpty())
    return;
  if (!listenedFeed_) {
    if (!openArchive()) {
      // Stops one open failure from showing a message for every line that follows in the same
      // listening.
      listenedRefused_ = true; // said once a listening
      return;
    }
    const QString name = listenedSource_ ? listenedSource_() : QString();
    // The source is fixed at the listening's first line: a positive fileSeconds() marks a
    // recording, anything else the sound card.
    listenedSourceNow_ =
        archive::Source{listening_.fileSeconds() > 0 ? archive::SourceKind::Recording
                                                     : archive::SourceKind::SoundCard,
                        name.toStdString(), "local"};
    listenedFeed_ = std::make_unique<archive::TextFeed>(archive_);
  }
  // Each line is an addition of its own: what was heard is kept even when a
  // later line cannot be.
  if (const archive::Outcome begun = archive_.begin(*listenedSourceNow_); !begun.ok) {
    // Failures go to the status line rather than a message box, as lines keep arriving.
    statusLine_.setText(fromCore(begun.message));
    return;
  }
  // The line end is added so the feed sees a complete line.
  listenedFeed_->feed((line + QLatin1Char('\n')).toStdString());
  const archive::AddOutcome outcome = archive_.commit();
  if (!outcome.ok) {
    statusLine_.setText(fromCore(outcome.message));
    return;
  }
  // The window reloads only when this line really added frames.
  if (outcome.added > 0 && window_ != nullptr)
    window_->framesAdded();
}

void ArchiveKeeping::onListeningEnded() {
  listenedFeed_.reset();
  listenedSourceNow_.reset();
  listenedRefused_ = false;
}

} // namespace quendal
