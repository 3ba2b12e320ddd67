#pragma once

// What the input box's gutter and tooltips say about each line: the texts of
// the copy assistant, built from the decoder's line verdicts.
//
// A tag names what a line became, with a mark that does not rest on colour
// alone:
//   "S1 3"      frame 3 of the S1 lines, kept
//   "○ S1 101"  frame 101: counted, but its values are not kept
//   "○ H"       an H line past the count limit: neither counted nor kept
//   "⚠ S1 3"    a kept or counted frame with a doubtful field
//   "⚠ H?"      an ignored line that looks like an H line (a near miss)
//   ""          a quiet line: blank, a comment, a note

#include "decoder/line_verdicts.h"

#include <QString>

#include <span>

namespace quendal {

enum class TagLook { None, Frame, NotKept, Warning };

struct LineTag {
  QString text;
  TagLook look = TagLook::None;
};

LineTag lineTag(const LineVerdict &verdict);

// The tooltip of a line: what it became, and for a near miss or a doubtful
// field the reason and the likely slip, each with its column. The empty text
// for a quiet line.
QString lineToolTip(const LineVerdict &verdict, std::span<const FieldDoubt> doubts);

// The value of a field doubt's hint for the context menu, for example
// `Replace "O" at column 7 by "0"`; empty when the doubt has no hint.
QString hintActionText(const FieldDoubt &doubt);

} // namespace quendal
