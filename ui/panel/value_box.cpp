#include "ui/panel/value_box.h"

#include "ui/window/window_look.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>

namespace quendal {
namespace {

// The font sizes tried between the panel's size and the smallest one.
constexpr double kPointsStep = 0.25;

// The width a line edit gives its text without scrolling it: what lies inside
// its frame and text margins, less the two pixels it keeps free on each side.
int textRoom(const QLineEdit &box) {
  QStyleOptionFrame option;
  option.initFrom(&box);
  option.rect = box.contentsRect();
  option.lineWidth =
      box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  if (box.isReadOnly())
    option.state |= QStyle::State_ReadOnly;
  option.features = QStyleOptionFrame::None;
  const QRect contents = box.style()
                             ->subElementRect(QStyle::SE_LineEditContents, &option, &box)
                             .marginsRemoved(box.textMargins());
  constexpr int kLineEditSideMargin = 2;
  return contents.width() - 2 * kLineEditSideMargin;
}

// Whether `text` in `font` fits the room without scrolling: the line edit
// also needs a pixel for the cursor, and one more covers glyphs that reach
// past their advance.
bool fitsRoom(const QFont &font, const QString &text, int room) {
  return std::ceil(QFontMetricsF(font).horizontalAdvance(text)) + 2 <= room;
}

// The panel's font at the largest size down to the minimum that fits `text`
// into `box`; the minimum when none does.
QFont fittedFont(const QLineEdit &box, const QString &text) {
  QFont font = box.font();
  const int room = textRoom(box);
  for (double points = kPanelPoints;; points -= kPointsStep) {
    font.setPointSizeF(std::max(points, kValueBoxMinimumPoints));
    if (points <= kValueBoxMinimumPoints || fitsRoom(font, text, room))
      return font;
  }
}

// The whole look of a box in `state`.
QString valueBoxStyleSheet(const ValueBoxState &state) {
  // Text colour, background and frame come from this one style sheet: a
  // style sheet keeps a copy of the palette it found and puts it back when it
  // is taken away, so colours set in the palette beside it would depend on
  // the order the states arrived in.
  QString rules = QStringLiteral("color: %1; background-color: %2;")
                      .arg((state.stale ? kStaleValueText : kValueBoxText).name(),
                           (state.highlighted ? kValueBoxHighlight : kValueBoxWhite).name());
  if (state.doubtful)
    rules += QStringLiteral(" border: 2px solid %1;").arg(kDoubtfulFrame.name());
  return QStringLiteral("QLineEdit { %1 }").arg(rules);
}

} // namespace

void presentValueBox(QLineEdit &box, const ValueBoxState &state) {
  // The look first: the frame's width sets the room the text is fitted to.
  const QString look = valueBoxStyleSheet(state);
  if (box.styleSheet() != look)
    box.setStyleSheet(look);

  if (box.text() != state.text) {
    box.setFont(fittedFont(box, state.text));
    box.setText(state.text);
    // setText leaves the cursor at the end, and a text wider than the box
    // then scrolls its sign and first digits out of view.
    box.setCursorPosition(0);
  }
  // Fitting stops at the first size that holds the text, so only a box at the
  // smallest size can show less than all of it.
  const bool whole = box.font().pointSizeF() > kValueBoxMinimumPoints ||
                     fitsRoom(box.font(), state.text, textRoom(box));

  QStringList paragraphs;
  if (!whole)
    paragraphs << state.text;
  paragraphs << state.toolTip;
  const QString toolTip = paragraphs.join(QLatin1Char('\n'));
  if (box.toolTip() != toolTip)
    box.setToolTip(toolTip);
}

} // namespace quendal
