/*
 * A borderless line edit whose Base colour is the palette's Button face, with text in either the
 * window text colour or kStatusText passed through readableOn against that face. followPalette
 * runs at construction and on every PaletteChange. It returns early when both colours already
 * match, which stops its own setPalette from looping.
 */
#include "ui/flat_box.h"

#include "ui/window_look.h"

#include <QEvent>

namespace quendal {

FlatBox::FlatBox(QWidget *parent, const QString &name, Tone tone) : QLineEdit(parent), tone_(tone) {
  setObjectName(name);
  setFrame(false);
  setFont(sansSerifFont(8.25));
  followPalette();
}

void FlatBox::changeEvent(QEvent *event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::PaletteChange)
    followPalette();
}

void FlatBox::followPalette() {
  QPalette colours = palette();
  const QColor face = colours.color(QPalette::Button);
  const QColor text =
      tone_ == Tone::Muted ? readableOn(kStatusText, face) : colours.color(QPalette::WindowText);
  // Setting the palette brings another PaletteChange: it ends here.
  if (colours.color(QPalette::Base) == face && colours.color(QPalette::Text) == text)
    return;
  colours.setColor(QPalette::Base, face);
  colours.setColor(QPalette::Text, text);
  setPalette(colours);
}

} // namespace quendal
