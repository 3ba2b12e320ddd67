#pragma once

// Streaming decode of a telemetry log: bytes go in as chunks of any size,
// frames come out numbered per kind, without the 100-frame limit of the
// program's stores and in constant memory. It reads and writes no files; the
// command-line decoder feeds it and writes what comes out.

#include "decoder/cleaned_line.h"
#include "decoder/frame_decoder.h"
#include "decoder/line_verdicts.h"
#include "decoder/time_line.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quendal {

struct StreamTotals {
  // Frames of each kind, in the order of FrameKinds.
  std::array<std::int64_t, kFrameKindCount> frames{};
  std::int64_t ignoredLines = 0; // lines with text that is no frame; blank lines are not counted

  std::int64_t framesOf(FrameKind kind) const { return frames[kindIndex(kind)]; }
};

// The frames of each kind in the words of a status line: "13 S1, 14 S2 and
// 12 H frames".
std::string describeFrameCounts(const StreamTotals &totals);

class TelemetryStream {
public:
  // Called for every recognised line: its kind, its frame number within the
  // kind (1-based, counting all input so far), its values, and its 1-based
  // line number within the current input.
  struct Sink {
    virtual ~Sink() = default;
    virtual void onFrame(const DecodedFrame &frame, std::int64_t frameNumber,
                         std::int64_t lineNumber) = 0;
    // With JudgeLines::Yes, called for every line after its frame (if any):
    // its 1-based line number within the current input, its verdict and its
    // doubts (line_verdicts.h). Every frame of a stream counts as stored.
    virtual void onVerdict(std::int64_t lineNumber, const LineVerdict &verdict,
                           std::span<const FieldDoubt> doubts) {
      (void)lineNumber, (void)verdict, (void)doubts;
    }
    // Called for every time line (time_line.h), after times() took it.
    virtual void onTimeLine(std::int64_t lineNumber, const TimeLine &timeLine) {
      (void)lineNumber, (void)timeLine;
    }
  };

  enum class JudgeLines : bool { No, Yes };

  explicit TelemetryStream(Sink &sink, JudgeLines judge = JudgeLines::No);

  // Feeds the next bytes of the current input.
  void feed(std::string_view bytes);
  // Ends the current input: a last line without a line end is decoded too.
  // Frame numbers go on across inputs.
  void endOfInput();
  // Ends the current input without its unfinished line: the bytes fed since
  // the last line end are dropped (an input found not to be text there).
  void abandonInput();

  const StreamTotals &totals() const { return totals_; }
  // The time of the lines that follow the time lines read so far: what dates
  // the frame onFrame() is given. Each input starts without a time.
  const LineTimes &times() const { return times_; }
  // With JudgeLines::Yes, inside onFrame() and onVerdict(): the line being
  // finished as it stands, without its line end (its first 4096 bytes).
  std::string_view rawLine() const { return rawHead_; }

private:
  void appendText(std::string_view text);
  void noteTimeLine(std::string_view text);
  void finishLine();

  Sink &sink_;
  const bool judge_;
  CleanedLine line_;
  // When judging: the start of the raw line, enough for every column a
  // verdict can name (the last field ends at the 52nd character), and the
  // doubts of the current line. Both keep their capacity.
  static constexpr std::size_t kRawHeadBytes = 4096;
  std::string rawHead_;
  std::vector<FieldDoubt> doubts_;
  std::int64_t lineNumber_ = 0; // lines finished in the current input
  // One frame per kind, in the order of FrameKinds.
  std::array<DecodedFrame, kFrameKindCount> frames_ = [] {
    std::array<DecodedFrame, kFrameKindCount> frames{};
    for (std::size_t k = 0; k < frames.size(); ++k)
      frames[k].kind = FrameKinds[k].kind;
    return frames;
  }();
  // The start of a line whose first character other than a blank is the
  // time line's mark, enough for any time line.
  static constexpr std::size_t kTimeHeadBytes = 64;
  std::array<char, kTimeHeadBytes> timeHead_{};
  std::size_t timeHeadBytes_ = 0;
  bool timeHeadOverflow_ = false;
  enum class TimeLineStart : std::uint8_t {
    NotYet,
    Mark,
    Other
  } timeStart_ = TimeLineStart::NotYet;
  LineTimes times_;
  bool lineStarted_ = false;        // bytes of an unfinished line have been fed
  bool carriageReturnHeld_ = false; // the last byte fed was a CR that may end the line
  StreamTotals totals_;
};

} // namespace quendal
