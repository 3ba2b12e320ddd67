#pragma once

// Beacon text into the archive: decodes text as quendal-decode does (the
// stream decoder, judging each line as the copy assistant does) and adds each
// frame with the time of the time line before it, its line, its doubtful
// fields and why, to an addition under way (Archive::begin ... commit).

#include "archive/archive.h"
#include "decoder/telemetry_stream.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quendal::archive {

class TextFeed final : public TelemetryStream::Sink {
public:
  // `refused` is told of each time line that is not a time (its line
  // number and the reason), may be empty.
  using Refused = std::function<void(std::int64_t lineNumber, const TimeLine &timeLine)>;

  TextFeed(Archive &archive, Refused refused = {});

  // Feeds the next bytes of the text; the lines go on across calls.
  void feed(std::string_view bytes) { stream_.feed(bytes); }
  // Ends the text: its last line without a line end is decoded too.
  void finish() { stream_.endOfInput(); }

  std::int64_t frames() const { return frames_; }
  std::int64_t refusedTimeLines() const { return refusedTimeLines_; }

  void onFrame(const DecodedFrame &frame, std::int64_t frameNumber,
               std::int64_t lineNumber) override;
  void onVerdict(std::int64_t lineNumber, const LineVerdict &verdict,
                 std::span<const FieldDoubt> doubts) override;
  void onTimeLine(std::int64_t lineNumber, const TimeLine &timeLine) override;

private:
  Archive &archive_;
  Refused refused_;
  TelemetryStream stream_;
  FrameEntry entry_;
  std::string line_;
  std::string doubts_;
  std::int64_t frames_ = 0;
  std::int64_t refusedTimeLines_ = 0;
};

} // namespace quendal::archive
