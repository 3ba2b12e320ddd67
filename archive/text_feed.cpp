/*
 * Decodes beacon text through a TelemetryStream that calls back into this feed. onFrame keeps a
 * frame's time, kind, line number, values and raw line in entry_ and line_, then onVerdict for
 * that Frame line adds its doubts and passes entry_ to Archive::add, inside an addition already
 * begun. Refused time lines are counted and reported.
 */
#include "archive/text_feed.h"

namespace quendal::archive {

TextFeed::TextFeed(Archive &archive, Refused refused)
    : archive_(archive), refused_(std::move(refused)),
      stream_(*this, TelemetryStream::JudgeLines::Yes) {}

void TextFeed::onFrame(const DecodedFrame &frame, std::int64_t, std::int64_t lineNumber) {
  const LineTimes &times = stream_.times();
  entry_.time = times.known() ? std::optional(times.seconds()) : std::nullopt;
  entry_.kind = frame.kind;
  entry_.lineNumber = lineNumber;
  entry_.values = frame.values;
  line_ = stream_.rawLine();
}

void TextFeed::onVerdict(std::int64_t, const LineVerdict &verdict,
                         std::span<const FieldDoubt> doubts) {
  if (verdict.status != LineStatus::Frame)
    return;
  entry_.doubtful = 0;
  doubts_.clear();
  // Each doubt sets its channel's bit and appends one sentence, with its hint after "; " when
  // there is one, and LF between sentences.
  for (const FieldDoubt &doubt : doubts) {
    entry_.doubtful |= 1u << doubt.channel;
    if (!doubts_.empty())
      doubts_ += '\n';
    doubts_ += describeDoubt(doubt);
    if (const std::string hint = describeHint(doubt); !hint.empty())
      doubts_ += "; " + hint;
  }
  // These views point into the members line_ and doubts_, so they stay valid while add() runs.
  entry_.line = line_;
  entry_.doubts = doubts_;
  // frames_ counts only the frames that add() accepted.
  if (archive_.add(entry_))
    ++frames_;
}

void TextFeed::onTimeLine(std::int64_t lineNumber, const TimeLine &timeLine) {
  if (timeLine.kind != TimeLineKind::Refused)
    return;
  ++refusedTimeLines_;
  if (refused_)
    refused_(lineNumber, timeLine);
}

} // namespace quendal::archive
