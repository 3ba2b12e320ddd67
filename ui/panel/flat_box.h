#pragma once

// A borderless single-line box on the window's button face: the status line
// (Text7) and the frame counter (Text2). Its background follows the face of
// the desktop's palette, and its text colour is set with it so that it reads
// on it in a light and a dark palette alike, also when the palette changes
// while the window is open.
//
// A text too long for the box shows its start, cut at the right end with
// "…", and its tooltip tells the whole text (then the box's own tooltip, when
// that adds something). While the box has the keyboard focus it is an
// ordinary line edit, which scrolls its text with the cursor.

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

  // The tooltip the box shows now.
  QString shownToolTip() const;

protected:
  bool event(QEvent *event) override;
  void changeEvent(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

private:
  void followPalette();
  // Where a line edit draws its line of text.
  QRect lineRect() const;
  bool textFits() const;

  Tone tone_;
};

} // namespace quendal
