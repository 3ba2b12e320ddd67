/*
 * Decodes a log that arrives in chunks of bytes. feed splits the bytes into lines at LF,
 * appendText builds each line's cleaned form, raw head and time-line head, and finishLine hands
 * the result to the sink. A finished line is reported as a time line, a frame or an ignored line,
 * and with verdicts when judging is on. endOfInput flushes the last unterminated line.
 * abandonInput drops a partial line without reporting it. Neither touches totals_, so totals run
 * across inputs.
 */
#include "decoder/telemetry_stream.h"

#include <cstring>

namespace quendal {

// With three kinds this gives "a S1, b S2 and c H frames"; with one kind no separator is written.
std::string describeFrameCounts(const StreamTotals &totals) {
  std::string out;
  for (std::size_t k = 0; k < FrameKinds.size(); ++k) {
    if (k > 0)
      out += k + 1 == FrameKinds.size() ? " and " : ", ";
    out += std::to_string(totals.frames[k]);
    out += ' ';
    out += FrameKinds[k].name;
  }
  return out + " frames";
}

TelemetryStream::TelemetryStream(Sink &sink, JudgeLines judge)
    : sink_(sink), judge_(judge == JudgeLines::Yes) {
  beginCleanedLine(line_);
  if (judge_)
    rawHead_.reserve(kRawHeadBytes);
}

void TelemetryStream::appendText(std::string_view text) {
  if (text.empty())
    return;
  lineStarted_ = true;
  appendToCleanedLine(line_, text);
  // Time-line detection sees the raw text, not the cleaned line.
  noteTimeLine(text);
  // Verdicts and doubts are judged on this raw prefix of at most kRawHeadBytes bytes.
  if (judge_ && rawHead_.size() < kRawHeadBytes)
    rawHead_.append(text.substr(0, kRawHeadBytes - rawHead_.size()));
}

void TelemetryStream::noteTimeLine(std::string_view text) {
  if (timeStart_ == TimeLineStart::NotYet) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
      return;
    // The choice is made once per line, from its first non-blank character; chunks of only spaces
    // or tabs leave it open.
    timeStart_ = text[first] == kTimeLineMark ? TimeLineStart::Mark : TimeLineStart::Other;
    text.remove_prefix(first);
  }
  if (timeStart_ != TimeLineStart::Mark)
    return;
  // A line longer than the head is no time: it is refused as not one.
  const std::size_t room = kTimeHeadBytes - timeHeadBytes_;
  const std::size_t taken = text.size() < room ? text.size() : room;
  std::memcpy(timeHead_.data() + timeHeadBytes_, text.data(), taken);
  timeHeadBytes_ += taken;
  // Once set, the overflow flag stays set until finishLine clears it.
  timeHeadOverflow_ = timeHeadOverflow_ || taken < text.size();
}

void TelemetryStream::finishLine() {
  if (timeStart_ == TimeLineStart::Mark) {
    const std::string_view head = timeHeadOverflow_
                                      ? std::string_view("@")
                                      : std::string_view(timeHead_.data(), timeHeadBytes_);
    const TimeLine timeLine = times_.take(head);
    // Line numbers given to the sink are 1-based.
    sink_.onTimeLine(lineNumber_ + 1, timeLine);
  }
  timeStart_ = TimeLineStart::NotYet;
  timeHeadBytes_ = 0;
  timeHeadOverflow_ = false;
  if (const std::optional<FrameKind> kind = recogniseCleanedLine(line_)) {
    // Each kind has a frame of its own: only that kind's slots are ever
    // written, so the others stay 0 without clearing them for every line.
    DecodedFrame &frame = frames_[kindIndex(*kind)];
    const DoubtfulFields doubtful = decodeFieldsInto(line_, *kind, frame.values);
    // The count is raised before it is reported, so a kind's first frame is number 1. These int64
    // totals have no limit, which is why stored and counted are both set below.
    const std::int64_t count = ++totals_.frames[kindIndex(*kind)];
    sink_.onFrame(frame, count, lineNumber_ + 1);
    if (judge_) {
      LineVerdict verdict;
      verdict.status = LineStatus::Frame;
      verdict.kind = *kind;
      verdict.frame = count;
      verdict.stored = verdict.counted = true;
      // doubts_ is reused for every frame; clearing it means the sink receives only this line's
      // doubts.
      doubts_.clear();
      collectFieldDoubts(rawHead_, static_cast<std::int32_t>(lineNumber_), *kind, doubtful,
                         doubts_);
      verdict.doubtCount = static_cast<std::uint32_t>(doubts_.size());
      sink_.onVerdict(lineNumber_ + 1, verdict, doubts_);
    }
  } else {
    if (line_.length > 0) // not blank: it holds a character other than a space
      ++totals_.ignoredLines;
    if (judge_)
      sink_.onVerdict(lineNumber_ + 1,
                      line_.length == 0 ? LineVerdict{} : judgeIgnoredLine(rawHead_), {});
  }
  ++lineNumber_;
  beginCleanedLine(line_);
  rawHead_.clear();
  lineStarted_ = false;
}

void TelemetryStream::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const void *found = std::memchr(bytes.data(), '\n', bytes.size());
    const std::size_t pieceLength =
        found ? static_cast<std::size_t>(static_cast<const char *>(found) - bytes.data())
              : bytes.size();
    std::string_view piece = bytes.substr(0, pieceLength);

    // A CR held back from the previous chunk ends the line only when an LF
    // follows it at once; otherwise it is a character of the line.
    if (carriageReturnHeld_) {
      carriageReturnHeld_ = false;
      // CR LF split across chunks: with "ab\r" then "\ncd", the CR is held, this piece is empty
      // with an LF found, so the CR is dropped and the line is "ab".
      if (!(found && piece.empty()))
        appendText("\r");
    }
    if (!piece.empty() && piece.back() == '\r') {
      piece.remove_suffix(1);
      // A CR just before an LF is dropped; a CR ending the chunk is held, since the next chunk
      // decides it.
      if (!found)
        carriageReturnHeld_ = true;
    }
    appendText(piece);

    if (!found)
      return;
    lineStarted_ = true;
    finishLine();
    // The +1 also consumes the LF itself.
    bytes.remove_prefix(pieceLength + 1);
  }
}

void TelemetryStream::endOfInput() {
  if (carriageReturnHeld_) {
    carriageReturnHeld_ = false;
    appendText("\r");
  }
  // An input ending in LF has no started line here, so no empty last line is reported.
  if (lineStarted_)
    finishLine();
  lineNumber_ = 0;
  times_.reset();
}

void TelemetryStream::abandonInput() {
  // The partial line is dropped without finishLine, so the sink hears nothing of it.
  beginCleanedLine(line_);
  rawHead_.clear();
  lineStarted_ = false;
  carriageReturnHeld_ = false;
  lineNumber_ = 0;
  timeStart_ = TimeLineStart::NotYet;
  timeHeadBytes_ = 0;
  timeHeadOverflow_ = false;
  times_.reset();
}

} // namespace quendal
