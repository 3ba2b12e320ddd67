#include "cw/frame_cutter.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quendal::cw {
namespace {

struct FrameLengthCase {
  double ditSeconds;
  double frameSamples; // a quarter of the dit at 500 baseband samples a second
  int frames;          // whole frames in 300 samples
};

// 20 WPM (a dit of 60 ms), 25 WPM and 12 WPM.
const FrameLengthCase kFrameLengthCases[] = {{0.06, 7.5, 40}, {0.048, 6, 50}, {0.1, 12.5, 24}};

class FrameLengths : public ::testing::TestWithParam<FrameLengthCase> {};

TEST_P(FrameLengths, FramesAreAQuarterDitAndShareTheSamplesOnTheirBoundaries) {
  // A steady tone of 1 in every sample: each frame sums to its length, also
  // those that share a sample with the next. The noise references (1 below,
  // j above) sum to the frame length each: their energy is its square.
  const FrameLengthCase &c = GetParam();
  FrameCutter cutter;
  std::vector<ToneFrame> frames;
  const BasebandSample sample{{1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
  for (int i = 0; i < 300; ++i)
    cutter.push(sample, c.ditSeconds, frames);
  ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.frames));
  for (const ToneFrame &frame : frames) {
    EXPECT_DOUBLE_EQ(frame.samples, c.frameSamples);
    EXPECT_NEAR(frame.tone.real(), c.frameSamples, 1e-9);
    EXPECT_NEAR(frame.tone.imag(), 0.0, 1e-9);
    EXPECT_NEAR(frame.noiseEnergy, c.frameSamples * c.frameSamples, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(CwFrameCutter, FrameLengths, ::testing::ValuesIn(kFrameLengthCases));

// Sample number i has a tone of i, so a frame's sum tells which samples it
// holds.
BasebandSample numbered(int i) { return {{static_cast<float>(i), 0.0f}, {}, {}}; }

TEST(CwFrameCutter, TheBasebandWaitsForTheDitLengthAndKeepsItsLastSixteenSeconds) {
  // 18 s at 500 samples a second wait; the first 1000 samples are dropped.
  FrameCutter cutter;
  std::vector<ToneFrame> frames;
  for (int i = 0; i < 9000; ++i)
    cutter.push(numbered(i), std::nullopt, frames);
  EXPECT_TRUE(frames.empty());
  cutter.push(numbered(9000), 0.06, frames);
  // 8001 samples in frames of 7.5.
  ASSERT_EQ(frames.size(), 1066u);
  // The first frame: samples 1000 to 1006 and half of 1007.
  EXPECT_DOUBLE_EQ(frames[0].tone.real(), 1000 + 1001 + 1002 + 1003 + 1004 + 1005 + 1006 + 503.5);
  // The second: the other half of 1007, 1008 to 1014.
  EXPECT_DOUBLE_EQ(frames[1].tone.real(), 503.5 + 1008 + 1009 + 1010 + 1011 + 1012 + 1013 + 1014);
}

TEST(CwFrameCutter, AtTheEndTheWaitingBasebandIsCutWithTheDitFoundLast) {
  FrameCutter cutter;
  std::vector<ToneFrame> frames;
  for (int i = 0; i < 100; ++i)
    cutter.push(numbered(i), std::nullopt, frames);
  cutter.cutWaiting(0.1, frames);
  ASSERT_EQ(frames.size(), 8u);                           // 100 samples in frames of 12.5
  EXPECT_DOUBLE_EQ(frames[0].tone.real(), 66 + 0.5 * 12); // 0 to 11 and half of 12
  // Nothing waits any more.
  frames.clear();
  cutter.cutWaiting(0.1, frames);
  EXPECT_TRUE(frames.empty());
}

TEST(CwFrameCutter, ACopyCutsTheOldestWaitingSamplesAheadOfTheOriginal) {
  // The decoder ends a weak signal's line from a copy: the copy cuts the
  // oldest samples now, the original later, into the same frames.
  FrameCutter cutter(200);
  std::vector<ToneFrame> frames;
  for (int i = 0; i < 100; ++i)
    cutter.push(numbered(i), 0.1, frames);
  FrameCutter ahead = cutter;
  std::vector<ToneFrame> aheadFrames;
  ahead.cutOldest(50, 0.1, aheadFrames);
  ASSERT_EQ(aheadFrames.size(), 4u); // 50 samples in frames of 12.5
  EXPECT_EQ(ahead.waiting(), 50u);
  EXPECT_EQ(cutter.waiting(), 100u);
  cutter.cutWaiting(0.1, frames);
  ASSERT_EQ(frames.size(), 8u);
  for (std::size_t k = 0; k < aheadFrames.size(); ++k) {
    EXPECT_DOUBLE_EQ(aheadFrames[k].tone.real(), frames[k].tone.real()) << k;
    EXPECT_DOUBLE_EQ(aheadFrames[k].samples, frames[k].samples) << k;
  }
}

TEST(CwFrameCutter, SamplesWaitTheirDelayAndWhileTheSpeedIsUnsure) {
  // A delay of 100 samples at 12 WPM (frames of 12.5): nothing for the first
  // 100 samples, then a sample in for each sample out; while unsure nothing
  // comes out, and it all does once sure again.
  FrameCutter cutter(100);
  std::vector<ToneFrame> frames;
  int i = 0;
  for (; i < 100; ++i)
    cutter.push(numbered(i), 0.1, frames);
  EXPECT_TRUE(frames.empty());
  for (; i < 113; ++i)
    cutter.push(numbered(i), 0.1, frames);
  ASSERT_EQ(frames.size(), 1u); // samples 0 to 12 cut, half of 12 in the next
  EXPECT_DOUBLE_EQ(frames[0].tone.real(), 66 + 0.5 * 12);
  for (; i < 400; ++i)
    cutter.push(numbered(i), 0.1, frames, true);
  EXPECT_EQ(frames.size(), 1u);
  cutter.push(numbered(i), 0.1, frames);
  // Samples 0 to 300 are cut now: 24 frames of 12.5.
  EXPECT_EQ(frames.size(), 24u);
}

TEST(CwFrameCutter, ANewDitLengthTakesEffectFromTheNextFrame) {
  // 60 samples at 20 WPM, then 100 at 12 WPM. The frame that starts on the
  // 60th sample is still cut at 7.5 (nine of them, to sample 67.5); the
  // following seven at 12.5, to sample 155.
  FrameCutter cutter;
  std::vector<ToneFrame> frames;
  const BasebandSample one{{1.0f, 0.0f}, {}, {}};
  for (int i = 0; i < 160; ++i)
    cutter.push(one, i < 60 ? 0.06 : 0.1, frames);
  ASSERT_EQ(frames.size(), 16u);
  for (std::size_t i = 0; i < frames.size(); ++i)
    EXPECT_DOUBLE_EQ(frames[i].samples, i < 9 ? 7.5 : 12.5) << "frame " << i;
}

} // namespace
} // namespace quendal::cw
