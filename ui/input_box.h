#pragma once

// Text8, the input box for the received beacon text: a plain-text editor that
// also takes files. Dropped text goes in at the drop point as usual; a dropped
// local file is handed on through fileDropped, and the window loads it in
// place of the whole text.

#include <QPlainTextEdit>
#include <QString>

namespace quendal {

class InputBox : public QPlainTextEdit {
  Q_OBJECT

public:
  explicit InputBox(QWidget *parent = nullptr);

signals:
  void fileDropped(const QString &path);

protected:
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragMoveEvent(QDragMoveEvent *event) override;
  void dropEvent(QDropEvent *event) override;
};

} // namespace quendal
