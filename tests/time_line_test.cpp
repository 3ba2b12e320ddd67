// Time lines: their form, and how they date the frames of a stream.

#include "decoder/frame_decoder.h"
#include "decoder/telemetry_stream.h"
#include "decoder/time_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quendal {
namespace {

// Seconds since 1970 for 2026-12-14T10:22:03Z, which every accepted form in the cases below reads
// as.
constexpr UtcSeconds k20261214T102203 = 1797243723;

TEST(TimeLine, ReadsTheFormsAnOperatorTypes) {
  struct Case {
    const char *line;
    TimeLineKind kind;
    UtcSeconds seconds;
    TimeRefusal reason;
  };
  // Accepted: a space, a tab or nothing after @, lower-case t and z, surrounding spaces, a space
  // in place of T, and no Z. "@ -" marks the time unknown. Refusals separate text that is no
  // timestamp (bare @, words, no seconds, text after it, an offset) from dates or clock times that
  // do not exist, and from times outside the frame range. A line that does not begin with @ after
  // spaces is not a time line at all.
  const Case cases[] = {
      {"@ 2026-12-14T10:22:03Z", TimeLineKind::Time, k20261214T102203, TimeRefusal::None},
      {"@2026-12-14T10:22:03Z", TimeLineKind::Time, k20261214T102203, TimeRefusal::None},
      {"  @ 2026-12-14t10:22:03z  ", TimeLineKind::Time, k20261214T102203, TimeRefusal::None},
      {"@ 2026-12-14 10:22:03", TimeLineKind::Time, k20261214T102203, TimeRefusal::None},
      {"@\t2026-12-14T10:22:03", TimeLineKind::Time, k20261214T102203, TimeRefusal::None},
      {"@ 2000-01-01T00:00:00Z", TimeLineKind::Time, kEarliestFrameTime, TimeRefusal::None},
      {"@ 2028-02-29T23:59:59Z", TimeLineKind::Time, 1835481599, TimeRefusal::None},
      {"@ -", TimeLineKind::Unknown, 0, TimeRefusal::None},
      {"@", TimeLineKind::Refused, 0, TimeRefusal::NotATime},
      {"@ yesterday evening", TimeLineKind::Refused, 0, TimeRefusal::NotATime},
      {"@ 2026-12-14T10:22", TimeLineKind::Refused, 0, TimeRefusal::NotATime},
      {"@ 2026-12-14T10:22:03Z S1 80 FF 00 7F", TimeLineKind::Refused, 0, TimeRefusal::NotATime},
      {"@ 2026-12-14T10:22:03+01:00", TimeLineKind::Refused, 0, TimeRefusal::NotATime},
      {"@ 2026-02-30T10:22:03Z", TimeLineKind::Refused, 0, TimeRefusal::NoSuchDate},
      {"@ 2026-13-01T10:22:03Z", TimeLineKind::Refused, 0, TimeRefusal::NoSuchDate},
      {"@ 2026-12-14T24:00:00Z", TimeLineKind::Refused, 0, TimeRefusal::NoSuchDate},
      {"@ 2026-12-14T10:60:00Z", TimeLineKind::Refused, 0, TimeRefusal::NoSuchDate},
      {"@ 1970-01-01T00:00:05Z", TimeLineKind::Refused, 0, TimeRefusal::OutOfRange},
      {"@ 2100-01-01T00:00:00Z", TimeLineKind::Refused, 0, TimeRefusal::OutOfRange},
      {"S1 80 FF 00 7F", TimeLineKind::None, 0, TimeRefusal::None},
      {"", TimeLineKind::None, 0, TimeRefusal::None},
      {"note @ 2026-12-14T10:22:03Z", TimeLineKind::None, 0, TimeRefusal::None},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const TimeLine read = readTimeLine(c.line);
    EXPECT_EQ(read.kind, c.kind);
    EXPECT_EQ(read.seconds, c.seconds);
    EXPECT_EQ(read.reason, c.reason);
  }
}

TEST(TimeLine, WrittenFormReadsBackOverTheCentury) {
  // Steps of 37 days plus 3599 s change both the date and the clock time on each turn, so writing
  // and reading back are checked at many times of day between kEarliestFrameTime and
  // kLatestFrameTime.
  for (UtcSeconds t = kEarliestFrameTime; t < kLatestFrameTime; t += 86400 * 37 + 3599) {
    const std::string text = timeLineText(t);
    const TimeLine read = readTimeLine(text);
    ASSERT_EQ(read.kind, TimeLineKind::Time) << text;
    EXPECT_EQ(read.seconds, t) << text;
  }
  EXPECT_EQ(timeLineText(k20261214T102203), "@ 2026-12-14T10:22:03Z");
  // formatUtc also writes times outside the accepted range, here the epoch itself.
  EXPECT_EQ(formatUtc(0), "1970-01-01T00:00:00Z");
}

TEST(TimeLine, IsNeverAFrameAndTheCopyAssistantKeepsQuiet) {
  const char *lines[] = {"@ 2026-12-14T10:22:03Z", "@ -", "@ 2026-99-99T99:99:99Z",
                         "@S1 80 FF 00 7F"};
  // Time lines that are good, unknown, impossible, or have a frame stuck to the @ must never
  // decode as a frame, and judgeIgnoredLine must give them nothing but Quiet.
  for (const char *line : lines) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(decodeTelemetryLine(line).has_value());
    EXPECT_EQ(judgeIgnoredLine(line).status, LineStatus::Quiet);
  }
}

struct Dated {
  FrameKind kind;
  std::int64_t number;
  std::optional<UtcSeconds> time;
  bool operator==(const Dated &) const = default;
};

// Reads the stream's current time as each frame arrives, so it records what the stream knew at
// that moment. stream must be set after the stream is built around this recorder and before the
// first feed.
struct DatingRecorder : TelemetryStream::Sink {
  const TelemetryStream *stream = nullptr;
  std::vector<Dated> frames;
  std::vector<std::int64_t> refusedLines;
  void onFrame(const DecodedFrame &frame, std::int64_t number, std::int64_t) override {
    const LineTimes &times = stream->times();
    frames.push_back(
        {frame.kind, number, times.known() ? std::optional(times.seconds()) : std::nullopt});
  }
  // Keeps the numbers of refused time lines as the stream counts them, from 1 in each input.
  void onTimeLine(std::int64_t line, const TimeLine &timeLine) override {
    if (timeLine.kind == TimeLineKind::Refused)
      refusedLines.push_back(line);
  }
};

TEST(TimeLine, DatesTheFramesThatFollowItInAStream) {
  const std::string log = "S1 80 FF 00 7F\r\n"         // undated
                          "@ 2026-12-14T10:22:03Z\r\n" // 2
                          "S2 6A 5C 41 B2\r\n"         // dated
                          "S1 81 FF 00 7F\r\n"         // dated, same time
                          "@ 2026-12-14T10:22:40Z\n"   // 5
                          "8F3A:8E21:0312:0344:H:453:P:1002:T:215216217218219:0\n"
                          "@ 2026-12-14T10:23:7Z\n"  // 7: refused
                          "S2 6B 5C 41 B2\n"         // undated, not guessed
                          "@ 2026-12-14T10:24:00Z\n" // 9
                          "@ -\n"                    // 10: unknown from here
                          "S1 82 FF 00 7F";
  const std::vector<Dated> expected = {
      {FrameKind::S1, 1, std::nullopt},     {FrameKind::S2, 1, k20261214T102203},
      {FrameKind::S1, 2, k20261214T102203}, {FrameKind::H, 1, k20261214T102203 + 37},
      {FrameKind::S2, 2, std::nullopt},     {FrameKind::S1, 3, std::nullopt},
  };
  // The log is fed whole, then one byte at a time, then five bytes at a time; the one-byte run
  // splits every CR from its LF.
  for (const std::size_t chunk : {log.size(), std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE(chunk);
    DatingRecorder recorder;
    TelemetryStream stream(recorder);
    recorder.stream = &stream;
    for (std::size_t at = 0; at < log.size(); at += chunk)
      stream.feed(std::string_view(log).substr(at, chunk));
    stream.endOfInput();
    EXPECT_EQ(recorder.frames, expected);
    EXPECT_EQ(recorder.refusedLines, std::vector<std::int64_t>{7});
  }
}

TEST(TimeLine, EachInputStartsUndatedAndAnOverlongLineIsNoTime) {
  DatingRecorder recorder;
  TelemetryStream stream(recorder);
  recorder.stream = &stream;
  stream.feed("@ 2026-12-14T10:22:03Z\nS1 80 FF 00 7F\n");
  stream.endOfInput();
  // The time read in the first input does not carry over, so this frame is undated.
  stream.feed("S1 80 FF 00 7F\n");
  // The time line's head holds 64 bytes: what follows them cannot be
  // dropped silently.
  stream.feed("@ 2026-12-14T10:22:03Z" + std::string(60, ' ') + "x\nS1 80 FF 00 7F\n");
  stream.endOfInput();
  ASSERT_EQ(recorder.frames.size(), 3u);
  EXPECT_EQ(recorder.frames[0].time, k20261214T102203);
  EXPECT_EQ(recorder.frames[1].time, std::nullopt);
  EXPECT_EQ(recorder.frames[2].time, std::nullopt);
  EXPECT_EQ(recorder.refusedLines, std::vector<std::int64_t>{2});
}

} // namespace
} // namespace quendal
