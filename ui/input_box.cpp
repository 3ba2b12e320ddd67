/*
 * A plain-text editor that takes drops. A drag carrying a local file URL is accepted, and on drop
 * the path is emitted through fileDropped instead of being inserted. Any other drag goes to
 * QPlainTextEdit. replaceWholeText makes one edit block, so one undo brings back the earlier text.
 */
#include "ui/input_box.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QUrl>

namespace quendal {
namespace {

// The first local file among the dropped URLs, or the empty text.
QString droppedFile(const QMimeData *mime) {
  if (mime == nullptr || !mime->hasUrls())
    return {};
  for (const QUrl &url : mime->urls()) {
    // Non-local URLs are skipped; the first local one wins over any later ones.
    if (url.isLocalFile())
      return url.toLocalFile();
  }
  return {};
}

} // namespace

InputBox::InputBox(QWidget *parent) : QPlainTextEdit(parent) { setAcceptDrops(true); }

void InputBox::replaceWholeText(const QString &text) {
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.insertText(text);
  cursor.endEditBlock();
  moveCursor(QTextCursor::Start);
}

void InputBox::dragEnterEvent(QDragEnterEvent *event) {
  if (droppedFile(event->mimeData()).isEmpty()) {
    QPlainTextEdit::dragEnterEvent(event);
    return;
  }
  event->acceptProposedAction();
}

void InputBox::dragMoveEvent(QDragMoveEvent *event) {
  // The local-file test runs again on every move, as on enter, so the drag stays accepted as it
  // moves over the box.
  if (droppedFile(event->mimeData()).isEmpty()) {
    QPlainTextEdit::dragMoveEvent(event);
    return;
  }
  event->acceptProposedAction();
}

void InputBox::dropEvent(QDropEvent *event) {
  const QString path = droppedFile(event->mimeData());
  if (path.isEmpty()) {
    QPlainTextEdit::dropEvent(event);
    return;
  }
  event->acceptProposedAction();
  emit fileDropped(path);
}

} // namespace quendal
