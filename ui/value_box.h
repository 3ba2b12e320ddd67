#pragma once

// How one value box of the channel panel (Text1_i) shows its value.
//
// showFrame describes each box in a ValueBoxLook and hands it to
// presentValueBox, the one place that sets a box's text, font size, text
// colour and tooltip. Whatever else a box is to show goes into ValueBoxLook
// and is drawn there.

#include <QString>
#include <QStringList>

class QLineEdit;

namespace quendal {

struct ValueBoxLook {
  // The text, exactly as the box is to hold it ("-16702.5", "ON").
  QString text;
  // The value is not from the current text (its frame number lies above its
  // kind's count): the text is drawn in the muted colour.
  bool stale = false;
  // The value's field was not wholly digits: the box gets an amber frame.
  bool doubtful = false;
  // The tooltip's paragraphs, in order; none: no tooltip.
  QStringList toolTip;
};

// Brings `box` to `look`, changing only what differs:
// - the text, in the panel's font when it fits the box, else in the largest
//   smaller size down to kValueBoxMinimumPoints that holds all of it;
// - a text too wide even then shows its start (sign and leading digits) and
//   the box's tooltip begins with the whole text;
// - the text colour: the panel's usual one, or kStaleValueText when stale;
// - an amber frame (kDoubtfulFrame) around a doubtful value, none otherwise;
// - the tooltip: look.toolTip, one paragraph per line.
// The box keeps its place, size and background.
void presentValueBox(QLineEdit &box, const ValueBoxLook &look);

} // namespace quendal
