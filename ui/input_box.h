#pragma once

// Text8, the input box for the received beacon text: a plain-text editor that
// also takes files. Dropped text goes in at the drop point as usual; a dropped
// local file is handed on through fileDropped, and the window loads it in
// place of the whole text, with replaceWholeText.

#include <QPlainTextEdit>
#include <QString>

namespace quendal {

class InputBox : public QPlainTextEdit {
  Q_OBJECT

public:
  explicit InputBox(QWidget *parent = nullptr);

  // Replaces the whole text with `text` as one edit: textChanged comes once,
  // and one undo (Ctrl+Z) brings back the earlier text, again with one
  // textChanged. The cursor goes to the start of the new text.
  // (setPlainText, by contrast, clears the undo history.)
  void replaceWholeText(const QString &text);

signals:
  void fileDropped(const QString &path);

protected:
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;
};

} // namespace quendal
