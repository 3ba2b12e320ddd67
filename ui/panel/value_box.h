#pragma once

// How one value box of the channel panel (Text1_i) shows what the panel
// model decided for it (ValueBoxState, panel_model.h). presentValueBox is the
// one place that sets a box's text, font size, text colour, frame, background
// and tooltip: whatever else a box is to show goes into ValueBoxState and is
// drawn there.

#include "ui/core/panel_model.h"

class QLineEdit;

namespace quendal {

// Brings `box` to `state`, changing only what differs:
// - the text, in the panel's font when it fits the box, else in the largest
//   smaller size down to kValueBoxMinimumPoints that holds all of it;
// - a text too wide even then shows its start (sign and leading digits) and
//   the box's tooltip begins with the whole text;
// - the look, from the state alone whatever states came before: the text in
//   kValueBoxText, or kStaleValueText when stale, whatever the desktop's
//   palette (both read on both backgrounds); the
//   background kValueBoxHighlight when highlighted, else kValueBoxWhite; an
//   amber frame (kDoubtfulFrame) around a doubtful value, the usual frame
//   otherwise. All three are the box's style sheet, which sets nothing else;
// - the tooltip: state.toolTip, one paragraph per line.
// The box keeps its place and size.
void presentValueBox(QLineEdit &box, const ValueBoxState &state);

} // namespace quendal
