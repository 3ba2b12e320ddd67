#pragma once

// Text8, the input box for the received beacon text: a plain-text editor that
// also takes files, with the copy assistant's gutter.
//
// Dropped text goes in at the drop point as usual; a dropped local file is
// handed on through fileDropped, and the window loads it in place of the
// whole text, with replaceWholeText.
//
// The gutter (object name "Text8Gutter") sits inside the box at its left edge
// and shows one tag per line: what the line became (line_tags.h). Hovering a
// tag or a line shows why; the context menu of a line with a likely copying
// slip offers to mend it, as one undoable edit. The box reads the line
// outcomes that the window's decode records, and works out the verdicts of
// the lines it shows; the window calls outcomesChanged() after a decode.

#include "decoder/line_verdicts.h"

#include <QPlainTextEdit>
#include <QString>

#include <vector>

namespace quendal {

class InputBox : public QPlainTextEdit {
  Q_OBJECT

public:
  explicit InputBox(QWidget *parent = nullptr);

  // The outcomes of the box's text, one per line (block); owned by the window.
  void setOutcomes(const TextOutcomes *outcomes) { outcomes_ = outcomes; }
  // Repaints the gutter's visible tags.
  void outcomesChanged();

  // The verdict of line `line` (0-based), its doubts appended to `doubts`; a
  // Quiet verdict for a line without a recorded outcome.
  LineVerdict verdictOf(int line, std::vector<FieldDoubt> &doubts) const;

  QWidget *gutter() const { return gutter_; }
  // Width of the gutter, which the text area gives up: room for the widest
  // tag of the text ("⚠ S1 100", "○ S1 12345": it widens with the highest
  // frame number) and a gap before the text.
  int gutterWidth() const { return gutterWidth_; }

  // Replaces the slipped characters of `doubt` by the digits they likely
  // stand for, as one undoable edit. False when the line no longer holds the
  // characters the doubt names (the text changed meanwhile).
  bool applyHint(const FieldDoubt &doubt);

  // The tag the gutter shows for line `line` (0-based).
  QString lineTagText(int line) const;

  // The tooltip of the line under `viewportPoint`, or of line `line`.
  QString toolTipAt(const QPoint &viewportPoint) const;
  QString lineToolTip(int line) const;

  // Replaces the whole text with `text` as one edit: textChanged comes once,
  // and one undo (Ctrl+Z) brings back the earlier text, again with one
  // textChanged. The cursor goes to the start of the new text.
  // (setPlainText, by contrast, clears the undo history.)
  void replaceWholeText(const QString &text);

  // Appends `line` and a line end at the end of the text as one edit:
  // textChanged comes once, and one undo takes the line back. When the text
  // does not end in a line end, one goes first. The user's cursor and
  // selection keep their place in the text, also when they stand at its end;
  // a view that showed the last line scrolls to show the new last line.
  void appendLine(const QString &line);

signals:
  void fileDropped(const QString &path);
  // Pasted or dropped text was not put in; `reason` says why (a line longer
  // than the box takes, see tooLongLine).
  void textRefused(const QString &reason);

protected:
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;
  bool viewportEvent(QEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;
  void insertFromMimeData(const QMimeData *source) override;

private:
  friend class LineGutter;
  void paintGutter(QPaintEvent *event);
  int lineAtGutterPoint(const QPoint &point) const;
  // Sizes the gutter for the highest frame number of the outcomes.
  void fitGutter();

  QWidget *gutter_ = nullptr;
  int gutterWidth_ = 0;
  const TextOutcomes *outcomes_ = nullptr;
};

} // namespace quendal
