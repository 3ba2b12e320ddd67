#pragma once

// A borderless single-line box on the window's button face: the status line
// (Text7) and the frame counter (Text2). Its background follows the face of
// the desktop's palette, and its text colour is set with it so that it reads
// on it in a light and a dark palette alike, also when the palette changes
// while the window is open.

#include <QLineEdit>

namespace quendal {

class FlatBox : public QLineEdit {
public:
  enum class Tone {
    // The palette's window text.
    Plain,
    // The grey of kStatusText, darker or lighter where the face needs it to
    // read (kReadableContrast).
    Muted,
  };

  FlatBox(QWidget *parent, const QString &name, Tone tone);

protected:
  void changeEvent(QEvent *event) override;

private:
  void followPalette();

  Tone tone_;
};

} // namespace quendal
