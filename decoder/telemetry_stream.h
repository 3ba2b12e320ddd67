#pragma once

// Streaming decode of a telemetry log: bytes go in as chunks of any size,
// frames come out numbered per kind, without the 100-frame limit of the
// program's stores and in constant memory. It reads and writes no files; the
// command-line decoder feeds it and writes what comes out.

#include "decoder/cleaned_line.h"
#include "decoder/frame_decoder.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace quendal {

struct StreamTotals {
  // Frames of each kind, in the order of FrameKinds.
  std::array<std::int64_t, kFrameKindCount> frames{};
  std::int64_t ignoredLines = 0; // lines with text that is no frame; blank lines are not counted

  std::int64_t framesOf(FrameKind kind) const { return frames[kindIndex(kind)]; }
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
  // One frame per kind, in the order of FrameKinds.
  std::array<DecodedFrame, kFrameKindCount> frames_{
      {{FrameKinds[0].kind, {}}, {FrameKinds[1].kind, {}}, {FrameKinds[2].kind, {}}}};
  bool lineStarted_ = false;        // bytes of an unfinished line have been fed
  bool carriageReturnHeld_ = false; // the last byte fed was a CR that may end the line
  StreamTotals totals_;
};

} // namespace quendal
