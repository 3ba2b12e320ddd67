#include "ui/panel/flat_box.h"

#include "ui/window/window_look.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace quendal {

FlatBox::FlatBox(QWidget *parent, const QString &name, Tone tone) : QLineEdit(parent), tone_(tone) {
  setObjectName(name);
  setFrame(false);
  setFont(sansSerifFont(8.25));
  followPalette();
}

QRect FlatBox::lineRect() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QRect contents = style()
                             ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                             .marginsRemoved(textMargins());
  // As QLineEdit lays out its line: two pixels in from each side, centred
  // from top to bottom.
  constexpr int kSideMargin = 2;
  const int height = fontMetrics().height();
  return {contents.x() + kSideMargin, contents.y() + (contents.height() - height + 1) / 2,
          contents.width() - 2 * kSideMargin, height};
}

bool FlatBox::textFits() const {
  return fontMetrics().horizontalAdvance(displayText()) <= lineRect().width();
}

QString FlatBox::shownToolTip() const {
  if (textFits())
    return toolTip();
  QString tip = displayText();
  if (!toolTip().isEmpty() && !tip.contains(toolTip()))
    tip += QLatin1Char('\n') + toolTip();
  return tip;
}

bool FlatBox::event(QEvent *event) {
  if (event->type() == QEvent::ToolTip && !textFits()) {
    QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), shownToolTip(), this);
    return true;
  }
  return QLineEdit::event(event);
}

void FlatBox::paintEvent(QPaintEvent *event) {
  // A line edit keeps its cursor in view: after setText, at the end of a long
  // text, so that the text's start is cut off.
  if (hasFocus() || textFits()) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter painter(this);
  QStyleOptionFrame option;
  initStyleOption(&option);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
  const QRect line = lineRect();
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(line, Qt::AlignLeft | Qt::AlignTop,
                   fontMetrics().elidedText(displayText(), Qt::ElideRight, line.width()));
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
