#pragma once

// Decoding of telemetry text into frames.
//
// A text is cut into lines at LF; a CR right before the LF belongs to the line
// end, a lone CR stays inside the line. Each line is cleaned (ASCII letters
// upper-cased, spaces removed; one character is one position, also outside
// ASCII) and recognised by the kinds' rows in FrameKinds (channel_table.h):
// its length, and the fixed characters of the kind's layout up to the
// position the row names. Today
//   S1 line: exactly 10 characters starting "S1", four 2-digit hex fields;
//   S2 line: exactly 10 characters starting "S2", four 2-digit hex fields;
//   H line:  at least 50 characters, ":" at positions 5, 10 and 15 and ":H:"
//            at 20-22, hex and decimal fields as ChannelTable places them.
// Any other line is ignored. Fields are read by parseHexField and readNumber
// and converted by ChannelTable; the n-th line of a kind is frame n.

#include "decoder/channel_table.h"
#include "decoder/line_verdicts.h"
#include "decoder/telemetry_state.h"

#include <cstring>
#include <optional>
#include <string_view>

namespace quendal {

// The channel values of one recognised line: the slots of its kind are set,
// all others are 0.
struct DecodedFrame {
  FrameKind kind;
  FrameRecord values;
};

// Cleans and decodes one line (without its line end): the frame it holds, or
// nothing when it is none of the three kinds.
std::optional<DecodedFrame> decodeTelemetryLine(std::string_view line) noexcept;

// Calls `onLine(line)` for each line of `text`, without its line end. An empty
// text has no lines; a text ending in a line end has a last, empty line.
template <typename OnLine> void forEachLine(std::string_view text, OnLine &&onLine) {
  if (text.empty())
    return;
  const char *cursor = text.data();
  const char *const end = text.data() + text.size();
  for (;;) {
    const void *found = std::memchr(cursor, '\n', static_cast<std::size_t>(end - cursor));
    if (found == nullptr) {
      onLine(std::string_view(cursor, static_cast<std::size_t>(end - cursor)));
      return;
    }
    const char *lineEnd = static_cast<const char *>(found);
    const char *contentEnd = (lineEnd > cursor && lineEnd[-1] == '\r') ? lineEnd - 1 : lineEnd;
    onLine(std::string_view(cursor, static_cast<std::size_t>(contentEnd - cursor)));
    cursor = lineEnd + 1;
  }
}

// Decodes the whole `text` into `state`: the three counts start again from 0,
// and frame n of each kind is written into record n of that kind's store.
// Records above the new counts keep what earlier decodes left in them. Lines
// past the 100th of a kind are counted, but their values have no record and
// are dropped; H lines past the 32767th are not counted either.
void decodeTelemetryText(TelemetryState &state, std::string_view text) noexcept;

// The same decode, which also records every line's outcome (line_verdicts.h):
// `outcomes` is refilled, one LineOutcome per line of `text`, its storage
// reused from one decode to the next.
void decodeTelemetryText(TelemetryState &state, std::string_view text, TextOutcomes &outcomes);

} // namespace quendal
