#include "cw/snr_meter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quendal::cw {
namespace {

// A sine of amplitude 1 in white noise of variance 0.08 at 8000 Hz: the
// sine's power 0.5 against the noise in 2500 of its 4000 Hz, 0.05, is 10 dB.
// In baseband the sine has amplitude 1/2, so a key-down frame of 7.5 samples
// sums to 3.75: mark level 14.0625. The noise, mixed down, has power 0.08
// spread over 8000 Hz; a channel of noise bandwidth 400 Hz keeps
// 0.08 * 400 / 8000 = 0.004 per sample.
constexpr double kNoiseBandwidthHz = 400;
constexpr double kFrameSamples = 7.5;
constexpr double kMarkAt10Db = 14.0625;
constexpr double kNoisePerSample = 0.004;

// A baseband sample whose references carry kNoisePerSample (to float
// precision: 1e-5 dB).
BasebandSample noiseSample() {
  const auto amplitude = static_cast<float>(std::sqrt(kNoisePerSample));
  return {{}, {amplitude, 0.0f}, {0.0f, amplitude}};
}

// The levels of a frame scored with mark level `mark`, key down or up.
FrameScorer::Levels frame(double mark, bool keyDown) {
  const double noise = kNoisePerSample * kFrameSamples;
  return {keyDown ? noise + mark : noise, mark, noise, kFrameSamples};
}

SnrMeter meterWithNoise() {
  SnrMeter meter(kNoiseBandwidthHz);
  for (int i = 0; i < 1000; ++i)
    meter.addNoise(noiseSample());
  return meter;
}

TEST(CwSnrMeter, ASineTenDecibelsAboveTheNoiseIn2500HzReadsTenDecibels) {
  SnrMeter meter = meterWithNoise();
  EXPECT_FALSE(meter.known());
  meter.addFrame(frame(kMarkAt10Db, true));
  ASSERT_TRUE(meter.known());
  EXPECT_NEAR(meter.db(), 10.0, 1e-5);
}

TEST(CwSnrMeter, OnlyKeyDownFramesCount) {
  SnrMeter meter = meterWithNoise();
  meter.addFrame(frame(kMarkAt10Db, false));
  EXPECT_FALSE(meter.known());
  meter.addFrame(frame(kMarkAt10Db, true));
  // Key-up frames scored with another mark level change nothing.
  for (int i = 0; i < 50; ++i)
    meter.addFrame(frame(10 * kMarkAt10Db, false));
  EXPECT_NEAR(meter.db(), 10.0, 1e-5);
}

TEST(CwSnrMeter, WithoutNoiseMeasuredNothingCounts) {
  SnrMeter meter(kNoiseBandwidthHz);
  meter.addFrame(frame(kMarkAt10Db, true));
  EXPECT_FALSE(meter.known());
}

TEST(CwSnrMeter, AveragesTheFirstHundredFramesThenFollowsTheLatestHundred) {
  SnrMeter meter = meterWithNoise();
  // 10 dB, then 20 dB (ten times the mark level): the plain mean is 15 dB.
  meter.addFrame(frame(kMarkAt10Db, true));
  meter.addFrame(frame(10 * kMarkAt10Db, true));
  EXPECT_NEAR(meter.db(), 15.0, 1e-5);
  // A hundred frames of 10 dB in all, then a hundred of 20 dB: each moves a
  // hundredth of the way, 20 - 10 * 0.99^100 = 16.34 dB.
  SnrMeter moving = meterWithNoise();
  for (int i = 0; i < 100; ++i)
    moving.addFrame(frame(kMarkAt10Db, true));
  EXPECT_NEAR(moving.db(), 10.0, 1e-5);
  for (int i = 0; i < 100; ++i)
    moving.addFrame(frame(10 * kMarkAt10Db, true));
  EXPECT_NEAR(moving.db(), 16.34, 0.01);
}

} // namespace
} // namespace quendal::cw
