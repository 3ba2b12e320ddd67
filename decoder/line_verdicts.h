#pragma once

// The copy assistant's view of a text: for every line, what it became.
//
// The text decoder records each line's outcome in the pass that decodes it
// (LineOutcome: a frame with its kind and number, a blank line, or another
// ignored line). The verdict of a line is worked out from its outcome and its
// text with the decoder's own cleaning and recognition steps, when it is
// wanted (judgeLine): for the lines on screen, or for every line of a log
// (the stream decoder). A verdict is one of
//   Frame     a recognised S1, S2 or H line: its kind, its frame number (the
//             n-th line of its kind), whether that frame has a record (1..100)
//             and whether it was counted at all (H lines past 32767 are not);
//             each of its fields that is not wholly digits of its radix is a
//             FieldDoubt, with a likely copying slip where one explains it;
//   NearMiss  an ignored line that looks like a telemetry line: it starts
//             like an S1/S2 line or like an H line (see isNearMiss in
//             line_verdicts.cpp for the rule), with the reason it was ignored
//             and the column where it goes wrong;
//   Quiet     any other line: blank lines, comments, notes, free text.
// Verdicts never change what is decoded: they are written beside it.
//
// Columns are 1-based and count characters of the original line (a UTF-8
// sequence is one character), as an editor shows them.

#include "decoder/channel_table.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quendal {

enum class LineStatus : std::uint8_t { Quiet, Frame, NearMiss };

enum class NearMissReason : std::uint8_t {
  None,
  WrongLength,   // S1/S2 line not 10 characters long (`found` = its length)
  ColonExpected, // H line without ":" at position 5, 10 or 15
  HMarkExpected, // H line without ":H:" at positions 20-22
  TooShort,      // H line shorter than 50 characters (`found` = its length)
  StartNotHeard, // S1/S2 or H line whose start is '*' or lost ("*1 80 FF 00 7F")
};

struct LineVerdict {
  LineStatus status = LineStatus::Quiet;
  FrameKind kind = FrameKind::S1; // Frame: its kind; NearMiss: the kind it resembles
  NearMissReason reason = NearMissReason::None;
  bool stored = false;          // Frame: its values are in record `frame` of its store
  bool counted = false;         // Frame: it raised its kind's count
  std::int64_t frame = 0;       // Frame: the n-th line of its kind
  std::int32_t column = 0;      // NearMiss: where it goes wrong
  std::int32_t found = 0;       // NearMiss: length found (WrongLength, TooShort);
                                // StartNotHeard: 0 when its kind is not known
  std::array<char, 8> seen{};   // NearMiss: the text found where ":" / ":H:" was expected
  std::uint32_t doubtCount = 0; // Frame: how many of its fields are doubtful

  bool operator==(const LineVerdict &) const = default;
};

// How a likely copying slip came about.
enum class SlipKind : std::uint8_t { None, CutNumber, TypingSlip };

// A field of a recognised line that is not wholly digits of its radix.
struct FieldDoubt {
  std::int32_t line = 0; // 0-based line index in the text
  std::int8_t channel = 0;
  std::int32_t column = 0;     // of the first character that is not a digit, or
                               // just past the line's end for a missing field
  std::uint8_t width = 0;      // characters the field has in the line (it may be cut short)
  std::array<char, 20> text{}; // the field as it stands (upper case), UTF-8
  std::uint8_t textBytes = 0;
  double read = 0; // the raw number the field was read as
  // Per character of the field: its column, its cleaned form (the first byte
  // of a UTF-8 sequence), and the digit that a likely slip stands for ('\0'
  // when none).
  std::array<std::int32_t, 4> columns{};
  std::array<char, 4> characters{};
  std::array<char, 4> slipDigit{};
  std::array<SlipKind, 4> slipKind{};

  bool doubtful = true; // false only from readField, for a field of plain digits

  std::string_view fieldText() const { return {text.data(), textBytes}; }
  bool hasHint() const;
  bool operator==(const FieldDoubt &) const = default;
};

// What the text decoder found for one line, recorded as it decodes.
struct LineOutcome {
  enum class Found : std::uint8_t { Blank, Frame, Ignored };
  Found found = Found::Blank;
  FrameKind kind = FrameKind::S1; // Frame: its kind
  bool stored = false;            // Frame: its values are in record `frame`
  bool counted = false;           // Frame: it raised its kind's count
  std::int32_t frame = 0;         // Frame: the n-th line of its kind

  bool operator==(const LineOutcome &) const = default;
};

// The outcomes of a whole text, one per line, and for each kind the line of
// each kept frame. Reused between decodes: the storage keeps its capacity.
struct TextOutcomes {
  std::vector<LineOutcome> lines;
  // lineOfFrame[kind][n - 1]: the 0-based line of frame n (1..100), or -1.
  std::array<std::array<std::int32_t, 100>, kFrameKindCount> lineOfFrame{};
};

// The verdict of line `lineIndex` with the text `rawLine` (without its line
// end) and the outcome the decoder recorded for it. A frame's doubts are
// appended to `doubts`; the verdict's doubtCount says how many.
LineVerdict judgeLine(std::string_view rawLine, std::int32_t lineIndex, const LineOutcome &outcome,
                      std::vector<FieldDoubt> &doubts);

// The verdict of a line that the decoder did not recognise: NearMiss with its
// reason and column, or Quiet.
LineVerdict judgeIgnoredLine(std::string_view rawLine);

// Appends to `doubts` one FieldDoubt for each channel in `doubtful` (fields of
// a recognised line of `kind`), found in `rawLine`, the `lineIndex`-th line.
void collectFieldDoubts(std::string_view rawLine, std::int32_t lineIndex, FrameKind kind,
                        DoubtfulFields doubtful, std::vector<FieldDoubt> &doubts);

// How the field of channel `channel` stands in `rawLine` (the
// `lineIndex`-th line, a recognised line of the channel's kind) and what it
// reads as: a FieldDoubt whose `doubtful` says whether it is one. A channel
// outside 0..19 gives an empty record.
FieldDoubt readField(std::string_view rawLine, std::int32_t lineIndex, int channel);

// The texts the user reads: one sentence per near miss and per doubt, the
// same in the window and on the command line. The column is not part of them.
std::string describeNearMiss(const LineVerdict &verdict);
std::string describeDoubt(const FieldDoubt &doubt);
// The likely slip of a doubt in a few words, or the empty text when there is
// none: for example `perhaps "80" (O for 0: typing slip)`.
std::string describeHint(const FieldDoubt &doubt);

} // namespace quendal
