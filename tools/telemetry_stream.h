#pragma once

// Streaming decode of a telemetry log for the command-line decoder: bytes go
// in as chunks of any size, frames come out numbered per kind, without the
// 100-frame limit of the program's stores and in constant memory.

#include "decoder/frame_decoder.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quendal {

struct StreamTotals {
  std::int64_t s1Frames = 0;
  std::int64_t s2Frames = 0;
  std::int64_t hFrames = 0;
  std::int64_t ignoredLines = 0; // lines with text that is no frame; blank lines are not counted
};

class TelemetryStream {
public:
  // Called for every recognised line: its kind, its frame number within the
  // kind (1-based, counting all input so far) and its values.
  struct Sink {
    virtual ~Sink() = default;
    virtual void onFrame(const DecodedFrame &frame, std::int64_t frameNumber) = 0;
  };

  explicit TelemetryStream(Sink &sink) : sink_(sink) { beginCleanedLine(line_); }

  // Feeds the next bytes of the current input.
  void feed(std::string_view bytes);
  // Ends the current input: a last line without a line end is decoded too.
  // Frame numbers go on across inputs.
  void endOfInput();

  const StreamTotals &totals() const { return totals_; }

private:
  void appendText(std::string_view text);
  void finishLine();

  Sink &sink_;
  CleanedLine line_;
  std::array<DecodedFrame, 3> frames_{
      {{FrameKind::S1, {}}, {FrameKind::S2, {}}, {FrameKind::H, {}}}};
  bool lineStarted_ = false;        // bytes of an unfinished line have been fed
  bool carriageReturnHeld_ = false; // the last byte fed was a CR that may end the line
  StreamTotals totals_;
};

// Appends `field` to `out` as one CSV field (RFC 4180): quoted when it holds
// a comma, a quote, CR or LF, with inner quotes doubled.
void appendCsvField(std::string &out, std::string_view field);

// Appends the shortest text that reads back as exactly `value`, with a point
// as the decimal separator whatever the locale.
void appendShortestDouble(std::string &out, double value);

} // namespace quendal
