/*
 * Checks that TelemetryStream gives the same frames however its input is cut into chunks, that it
 * numbers each frame kind separately and keeps counting across inputs, and that it counts ignored
 * lines. A Recorder sink keeps each frame's kind, its number and the value on the kind's first
 * channel. decodeInChunks feeds text in fixed-size pieces, calls endOfInput, and can copy out the
 * totals.
 */
#include "decoder/telemetry_stream.h"

#include "tests/test_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quendal {
namespace {

struct Recorded {
  FrameKind kind;
  std::int64_t number;
  double firstValue;
  bool operator==(const Recorded &) const = default;
};

struct Recorder : TelemetryStream::Sink {
  std::vector<Recorded> frames;
  // Keeps the value on the kind's first channel, so the tests can check how a raw S1 byte is
  // scaled: byte 01 gives 5/255 and FF gives 5.0.
  void onFrame(const DecodedFrame &frame, std::int64_t number, std::int64_t) override {
    frames.push_back({frame.kind, number,
                      frame.values[static_cast<std::size_t>(kindInfo(frame.kind).firstChannel)]});
  }
};

std::vector<Recorded> decodeInChunks(std::string_view text, std::size_t chunkSize,
                                     StreamTotals *totals = nullptr) {
  Recorder recorder;
  TelemetryStream stream(recorder);
  // The last piece may be shorter. endOfInput then lets the stream settle a line that has no
  // ending, such as the final "S1 04 00 00 00\r" here.
  for (std::size_t at = 0; at < text.size(); at += chunkSize)
    stream.feed(text.substr(at, chunkSize));
  stream.endOfInput();
  if (totals)
    *totals = stream.totals();
  return recorder.frames;
}

TEST(TelemetryStream, ChunkBoundariesDoNotChangeTheResult) {
  const std::string text = "S1 01 00 00 00\r\nS2 01 00 00 00\nS1 02 00 00 00\r\r\nnoise\n" +
                           testing::kHLine + "\r\n\nS1 03 00 00 00\nS1 04 00 00 00\r";
  StreamTotals totals;
  const std::vector<Recorded> whole = decodeInChunks(text, text.size(), &totals);
  // Four frames: S1 01 is number 1, S2 01 is number 1, then the H line, and S1 03 is S1 number 2
  // (value 3 × 5/255 = 15/255), because S1 02 and S1 04 are ignored.
  ASSERT_EQ(whole.size(), 4u);
  EXPECT_EQ(whole[0], (Recorded{FrameKind::S1, 1, 5.0 / 255}));
  // Panel +Z Temp of r = 1: x = (1 / 255) × 5000 = 19.6078…,
  // ((0.000005 × x²) − (0.0482 × x)) + 112.61, step by step in doubles.
  EXPECT_EQ(whole[1], (Recorded{FrameKind::S2, 1, 111.66682429834678}));
  EXPECT_EQ(whole[2].kind, FrameKind::H);
  EXPECT_EQ(whole[3], (Recorded{FrameKind::S1, 2, 15.0 / 255}));
  // "S1 02" keeps one CR of CR CR LF; "S1 04" keeps the CR at the very end.
  EXPECT_EQ(totals.ignoredLines, 3);
  // Chunk sizes 1 and 2 split CR from LF and spread a line's fields over several feeds; each must
  // give the frames of a single feed.
  for (std::size_t chunk : {1u, 2u, 3u, 7u, 16u}) {
    EXPECT_EQ(decodeInChunks(text, chunk), whole) << "chunk size " << chunk;
  }
}

TEST(TelemetryStream, FramesAreNumberedWithoutALimitAndAcrossInputs) {
  Recorder recorder;
  TelemetryStream stream(recorder);
  const std::string hundredFifty = testing::repeatLine("S1 01 00 00 00", 150);
  stream.feed(hundredFifty);
  stream.endOfInput();
  // After endOfInput a new input keeps the count going, so this FF frame is S1 number 151 with
  // value 255 × 5/255 = 5.0.
  stream.feed("S1 FF 00 00 00");
  stream.endOfInput();
  ASSERT_EQ(recorder.frames.size(), 151u);
  EXPECT_EQ(recorder.frames.back(), (Recorded{FrameKind::S1, 151, 5.0}));
}

TEST(TelemetryStream, CountsIgnoredLinesButNotBlankOnes) {
  StreamTotals totals;
  decodeInChunks("S1 01 00 00 00\n\n   \nqrm\nS2 00 00 00 00\n" + testing::kHLine + "\nS1 0", 5,
                 &totals);
  EXPECT_EQ(totals.framesOf(FrameKind::S1), 1);
  EXPECT_EQ(totals.framesOf(FrameKind::S2), 1);
  EXPECT_EQ(totals.framesOf(FrameKind::H), 1);
  // The ignored lines are "qrm" and the unfinished "S1 0" left at endOfInput; the empty line and
  // the line of spaces are not counted.
  EXPECT_EQ(totals.ignoredLines, 2);
}

} // namespace
} // namespace quendal
