#pragma once

// Inside the decoder: the cleaned form of one line and the steps that build,
// recognise and read it. The text decoder and the stream decoder share these
// steps, so both always agree on what a line is.

#include "decoder/channel_table.h"
#include "decoder/telemetry_state.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quendal {

// The start of a cleaned line (upper-cased ASCII letters, spaces removed) and
// its length in characters. Only the characters of the longest layout are
// ever read by a field, so only those and one more are kept (enough to tell
// a line longer than any exact length); a line is never copied whole.
struct CleanedLine {
  static constexpr std::size_t kHeadSize = [] {
    std::size_t longest = 0;
    for (const FrameKindInfo &info : FrameKinds)
      longest = info.layout.size() > longest ? info.layout.size() : longest;
    return longest + 1;
  }();
  // Room for sixteen bytes stored at once at any position below kHeadSize.
  std::array<char, kHeadSize + 15> head{};
  std::size_t length = 0;                // characters, counted up to kHeadSize
  std::uint8_t continuationBytesDue = 0; // inside a UTF-8 sequence
  bool rejected = false;                 // can no longer be any kind of frame

  // The cleaned characters kept so far (at most kHeadSize).
  std::string_view view() const noexcept {
    return {head.data(), length < kHeadSize ? length : kHeadSize};
  }
};

// Starts a new cleaned line in `line`.
void beginCleanedLine(CleanedLine &line) noexcept;

// Adds the raw characters `text` (which holds no line end) to `line`. A line
// may be fed in several pieces; the result is the same as one piece.
void appendToCleanedLine(CleanedLine &line, std::string_view text) noexcept;

// The kind of a completely fed cleaned line, or nothing when it is none of
// the three kinds.
std::optional<FrameKind> recogniseCleanedLine(const CleanedLine &line) noexcept;

// Reads the fields of a recognised line of `kind` and writes the converted
// values into the slots of that kind in `values`; other slots are untouched.
// Returns the channels whose field is not wholly digits of its radix (or is
// cut short by the line's end).
DoubtfulFields decodeFieldsInto(const CleanedLine &line, FrameKind kind,
                                FrameRecord &values) noexcept;

// The channels whose field is not wholly digits of its radix, without reading
// any value: the same judgement as decodeFieldsInto's result.
DoubtfulFields doubtfulFieldsOf(const CleanedLine &line, FrameKind kind) noexcept;

} // namespace quendal
