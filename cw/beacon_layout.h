#pragma once

// The layout of the beacon's lines, as the Morse lattice weighs characters
// against it: an S line is "S1" or "S2" and four fields of two hexadecimal
// digits, an H line four fields of four hexadecimal digits, "H" and three
// decimal digits, "P" and four, "T" and fifteen, and a final digit, with ':'
// between its fields. Spaces do not count (the lattice may hear a word gap or
// not).
//
// A place in a line is where the characters so far put the next one: at the
// start, at a position of an S or an H line, or off the layout (not the
// beacon, or a character that does not fit: then the line is plain Morse
// for the rest of it, weighed as any Morse text).

#include <optional>
#include <string_view>

namespace quendal::cw {

// The layouts, one character per position: 'h' a hexadecimal digit, 'd' a
// decimal digit, 'n' "1" or "2", anything else itself.
inline constexpr std::string_view kSLineLayout = "Snhhhhhhhh";
inline constexpr std::string_view kHLineLayout =
    "hhhh:hhhh:hhhh:hhhh:H:ddd:P:dddd:T:ddddddddddddddd:d";

// Places are numbered: 0 the start of a line, then the positions after the
// first character of an S line, then those of an H line (the last of each:
// the line is complete), then off the layout.
inline constexpr int kLineStartPlace = 0;
inline constexpr int kSLinePlaces = static_cast<int>(kSLineLayout.size());
inline constexpr int kHLinePlaces = static_cast<int>(kHLineLayout.size());
inline constexpr int kOffLayoutPlace = 1 + kSLinePlaces + kHLinePlaces;
inline constexpr int kLinePlaces = kOffLayoutPlace + 1;

// The place after `c` is sent at `place` (a space leaves it where it is, a
// line end goes back to the start).
int placeAfter(int place, char c);

// How likely the layout makes `c` at `place`, when the place judges it
// (nothing off the layout, and for '*', a character nobody could read, which
// keeps its place in the line). `general` is the share `c` has in beacon
// text anywhere: a character that does not fit gets kMisfitShare of it.
std::optional<double> layoutShare(int place, char c, double general);

inline constexpr double kMisfitShare = 0.03;

// The one character the layout allows at `place` (the ':', 'H', 'P' and 'T'
// of an H line), or 0 where it allows more than one or judges nothing.
char fixedAt(int place);

// Whether a line that ends at `place` ends short of its layout: an S or an H
// line with characters still to come (a character lost, or one too few
// heard). Off the layout any line may end.
bool endsShort(int place);

// Whether a word gap (a space) before the character at `place` breaks the
// layout: S lines have them only after "S1" or "S2" and between their
// fields, H lines none. Off the layout anything goes.
bool wordGapMisfits(int place);

} // namespace quendal::cw
