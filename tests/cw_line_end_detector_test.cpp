#include "cw/line_end_detector.h"

#include "tests/cw_support/keyed_baseband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace quendal::cw {
namespace {

using quendal::testing::KeyedBaseband;

TEST(CwLineEndDetector, TellsHowLongItHasBeenQuiet) {
  // Noise only, then 20 s of Morse at 20 WPM, then 3 s of silence: nothing
  // is quiet before a signal was heard, no stretch of the Morse is quiet for
  // longer than a word gap (7 dits, 0.42 s), and the silence after it is
  // quiet from about its start (the power is smoothed over most of a dit,
  // which moves the edges by a fraction of it).
  KeyedBaseband baseband(7);
  std::vector<BasebandSample> samples;
  baseband.pause(2, samples);
  const std::size_t morseStart = samples.size();
  baseband.send(20, 20, samples);
  const std::size_t silenceStart = samples.size();
  baseband.pause(3, samples);
  SpeedEstimator estimator;
  LineEndDetector detector;
  double quietBefore = 0, longestInMorse = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    estimator.push(samples[i]);
    detector.push(estimator);
    if (i < morseStart)
      quietBefore = std::max(quietBefore, detector.quietSeconds());
    else if (i < silenceStart && i > morseStart + kBasebandRate)
      longestInMorse = std::max(longestInMorse, detector.quietSeconds());
  }
  EXPECT_EQ(quietBefore, 0.0);
  EXPECT_LT(longestInMorse, 0.45);
  EXPECT_GT(longestInMorse, 0.3);
  // The last character's gap of 3 dits came before the silence.
  EXPECT_NEAR(detector.quietSeconds(), 3.0 + 3 * 0.06, 0.05);
}

TEST(CwLineEndDetector, TellsAWeakSignalsSilenceOverAWindow) {
  // Noise of 1.0 per component: about -10 dB in 2500 Hz for the decoder.
  // Lines of 25 s at 20 WPM with 3 s of silence after each: the mean power
  // over the newest 23 dits is quiet nowhere in a line (whose longest gap is
  // a word gap of 7 dits), and in each silence from 20 to 26 dits on (the
  // tail of the last mark may still be in the window). The newest samples
  // alone stay quiet for less than a line's end (20 dits, 1.2 s): noise
  // keeps rising above where a mark ends.
  KeyedBaseband baseband(3, 1.0f);
  std::vector<BasebandSample> samples;
  std::vector<std::pair<std::size_t, std::size_t>> lines; // [start, end)
  baseband.pause(2, samples);
  for (int line = 0; line < 4; ++line) {
    const std::size_t start = samples.size();
    baseband.send(20, 25, samples);
    lines.emplace_back(start, baseband.lastMarkEnd());
    baseband.pause(3, samples);
  }
  SpeedEstimator estimator;
  LineEndDetector detector;
  constexpr double kDit = 0.06 * kBasebandRate; // samples
  std::size_t line = 0;
  std::vector<double> quietAfter(lines.size(), -1); // dits into the silence
  double longestQuiet = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    estimator.push(samples[i]);
    detector.push(estimator);
    const double share = detector.markShareOver(23, estimator);
    const bool quiet = share < 0.05;
    while (line + 1 < lines.size() && i >= lines[line + 1].first)
      ++line;
    const auto [start, end] = lines[line];
    if (i < start)
      continue;
    if (i < end) {
      if (estimator.known() && i > start + kBasebandRate) {
        EXPECT_GT(share, 0.1) << "line " << line << " at " << (i - start) / kDit << " dits";
      }
    } else {
      longestQuiet = std::max(longestQuiet, detector.quietSeconds());
      if (quiet && quietAfter[line] < 0)
        quietAfter[line] = static_cast<double>(i - end) / kDit;
    }
  }
  for (std::size_t k = 1; k < lines.size(); ++k) { // the speed is known from the second on
    EXPECT_GE(quietAfter[k], 20) << "line " << k;
    EXPECT_LE(quietAfter[k], 26) << "line " << k;
  }
  EXPECT_LT(longestQuiet, 1.2);
}

TEST(CwLineEndDetector, EndsAClearLineOnceAfterTheSilenceItNeeds) {
  // 20 s of Morse at 20 WPM, then 3 s of silence: the line end comes once,
  // a line's end and a dit (21 dits, 1.26 s) after the last mark (the
  // smoothed power falls below a mark's end a little after it), never
  // within the line. With the speed unsure nothing ends.
  KeyedBaseband baseband(5);
  std::vector<BasebandSample> samples;
  baseband.pause(1, samples);
  baseband.send(20, 20, samples);
  const std::size_t lastMark = baseband.lastMarkEnd();
  baseband.pause(3, samples);
  SpeedEstimator estimator;
  LineEndDetector detector;
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    estimator.push(samples[i]);
    detector.push(estimator);
    if (detector.quietLineEnded(estimator))
      ends.push_back(i);
  }
  ASSERT_TRUE(estimator.known());
  ASSERT_EQ(ends.size(), 1u);
  constexpr double kDit = 0.06 * kBasebandRate; // samples
  const double after = static_cast<double>(ends[0] - lastMark) / kDit;
  EXPECT_GE(after, kLineGapDits + 1);
  EXPECT_LE(after, kLineGapDits + 2);
  // The line's samples count from the silence of the line before; within
  // the silence they are 0 again.
  EXPECT_EQ(detector.lineSamples(), 0u);
}

TEST(CwLineEndDetector, FramesGivenAheadAreSkippedByWhereTheyLie) {
  // A weak line (about -10 dB) and the silence after it, through the cutter
  // and the scorer as the decoder takes them. Once the line's end is told,
  // the copies give the evidence of what waits but the newest dits; of the
  // real ones' evidence, what follows is skipped up to where the copies'
  // ended. Together the frames follow each other without a gap or an
  // overlap, and the copies' frames are the real ones'.
  KeyedBaseband baseband(3, 1.0f);
  std::vector<BasebandSample> samples;
  baseband.pause(2, samples);
  baseband.send(20, 40, samples);
  baseband.pause(4, samples);
  SpeedEstimator estimator;
  LineEndDetector detector;
  FrameCutter cutter(500);
  FrameScorer scorer;
  std::vector<ToneFrame> frames;
  std::vector<FrameEvidence> evidence;
  std::vector<FrameEvidence> taken;     // as the lattice would take it
  std::optional<std::size_t> aheadFrom; // where in `taken` the copies' begin
  std::vector<FrameEvidence> skipped;
  for (const BasebandSample &sample : samples) {
    estimator.push(sample);
    detector.push(estimator);
    cutter.push(sample, estimator.known() ? std::optional(estimator.ditSeconds()) : std::nullopt,
                frames, estimator.unsure());
    for (const ToneFrame &frame : frames)
      scorer.push(frame, evidence);
    frames.clear();
    for (const FrameEvidence &e : evidence)
      (aheadFrom && detector.givenAhead(e) ? skipped : taken).push_back(e);
    evidence.clear();
    if (!aheadFrom && detector.endWeakLine(estimator, true, cutter, scorer)) {
      aheadFrom = taken.size();
      taken.insert(taken.end(), detector.aheadEvidence().begin(), detector.aheadEvidence().end());
    }
  }
  ASSERT_TRUE(aheadFrom.has_value());
  const std::size_t aheadCount = detector.aheadEvidence().size();
  ASSERT_GT(aheadCount, 0u);
  // Told in the silence, not within the line.
  const double lineEnd = static_cast<double>(baseband.lastMarkEnd());
  EXPECT_GT(taken[*aheadFrom + aheadCount - 1].end, lineEnd);
  ASSERT_GT(taken.size(), *aheadFrom + aheadCount); // real evidence after the copies'
  for (std::size_t k = 1; k < taken.size(); ++k) {
    const double start = taken[k].end - taken[k].samples;
    EXPECT_NEAR(start, taken[k - 1].end, 1e-6) << "frame " << k;
  }
  ASSERT_EQ(skipped.size(), aheadCount);
  for (std::size_t k = 0; k < aheadCount; ++k) {
    const FrameEvidence &ahead = taken[*aheadFrom + k];
    EXPECT_DOUBLE_EQ(skipped[k].end, ahead.end) << k;
  }
}

} // namespace
} // namespace quendal::cw
