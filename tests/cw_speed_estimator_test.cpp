#include "cw/speed_estimator.h"

#include "tests/cw_support/keyed_baseband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string_view>
#include <vector>

namespace quendal::cw {
namespace {

using quendal::testing::KeyedBaseband;

// The estimator after `seconds` of what `sender` keys at `wpm`.
SpeedEstimator estimateOn(KeyedBaseband &sender, double wpm, double seconds) {
  std::vector<BasebandSample> baseband;
  sender.send(wpm, seconds, baseband);
  SpeedEstimator speed;
  for (const BasebandSample &sample : baseband)
    speed.push(sample);
  return speed;
}

class SpeedEstimatorSpeeds : public ::testing::TestWithParam<double> {};

TEST_P(SpeedEstimatorSpeeds, FindsTheDitLengthFromTheMarksAndGaps) {
  // A dit lasts 1.2 / WPM seconds: 100 ms at 12 WPM, 60 ms at 20, 40 ms at 30.
  const double wpm = GetParam();
  std::vector<BasebandSample> baseband;
  KeyedBaseband(3).send(wpm, 30, baseband);
  SpeedEstimator speed;
  for (const BasebandSample &sample : baseband)
    speed.push(sample);
  ASSERT_TRUE(speed.known());
  EXPECT_NEAR(speed.ditSeconds(), 1.2 / wpm, 0.03 * 1.2 / wpm);
  EXPECT_NEAR(speed.wordsPerMinute(), wpm, 0.03 * wpm);
}

INSTANTIATE_TEST_SUITE_P(CwSpeedEstimator, SpeedEstimatorSpeeds,
                         ::testing::Values(12.0, 20.0, 30.0));

TEST(CwSpeedEstimator, FollowsAJumpInSpeed) {
  // 15 WPM for a minute, then 30 WPM: the new speed within 30 s.
  std::vector<BasebandSample> baseband;
  KeyedBaseband sender(4);
  sender.send(15, 60, baseband);
  SpeedEstimator speed;
  for (const BasebandSample &sample : baseband)
    speed.push(sample);
  ASSERT_TRUE(speed.known());
  EXPECT_NEAR(speed.wordsPerMinute(), 15, 0.45);
  baseband.clear();
  sender.send(30, 30, baseband);
  for (const BasebandSample &sample : baseband)
    speed.push(sample);
  EXPECT_NEAR(speed.wordsPerMinute(), 30, 0.9);
}

TEST(CwSpeedEstimator, MeasuresHowFarTheCharactersAreSpacedOut) {
  // Characters at 25 WPM, spaced as at 12 WPM: gaps of 11.5 and 27 dits.
  for (const double factor : {1.0, 2.0, 3.84}) {
    KeyedBaseband sender(5);
    sender.stretchSpacing(factor);
    const SpeedEstimator speed = estimateOn(sender, 25, 40);
    ASSERT_TRUE(speed.known()) << factor;
    EXPECT_NEAR(speed.wordsPerMinute(), 25, 0.75) << factor;
    EXPECT_NEAR(speed.spacing(), factor, 0.1 * factor) << factor;
  }
}

TEST(CwSpeedEstimator, MeasuresHowLongADahIs) {
  // Even keying, a heavy hand and a bug: the dah's length, and the dit's all
  // the same. A dah near 3 dits is taken for 3.
  for (const double dahDits : {3.0, 4.0, 5.5, 3.2}) {
    KeyedBaseband sender(6);
    sender.weighDahs(dahDits);
    const SpeedEstimator speed = estimateOn(sender, 20, 40);
    ASSERT_TRUE(speed.known()) << dahDits;
    if (dahDits == 3.2) {
      EXPECT_EQ(speed.dahDits(), 3.0);
      continue;
    }
    EXPECT_NEAR(speed.wordsPerMinute(), 20, 0.6) << dahDits;
    EXPECT_NEAR(speed.dahDits(), dahDits, 0.05 * dahDits) << dahDits;
  }
}

TEST(CwSpeedEstimator, ALineAtAnotherSpeedIsTakenFromItsFirstRuns) {
  // 35 WPM, a pause as between lines, then 15 WPM: unsure from the new
  // line's first runs, and its speed within four seconds of its start (the
  // first fourteen runs).
  std::vector<BasebandSample> baseband;
  KeyedBaseband sender(8);
  sender.send(35, 20, baseband);
  sender.pause(2.5, baseband);
  const std::size_t lineStart = baseband.size();
  sender.send(15, 10, baseband);
  SpeedEstimator speed;
  bool unsure = false;
  double wpmAfterFourSeconds = 0;
  for (std::size_t i = 0; i < baseband.size(); ++i) {
    speed.push(baseband[i]);
    unsure = unsure || speed.unsure();
    if (i == lineStart + 4 * kBasebandRate)
      wpmAfterFourSeconds = speed.wordsPerMinute();
    if (i == lineStart - 1) {
      EXPECT_NEAR(speed.wordsPerMinute(), 35, 1.05);
    }
  }
  EXPECT_TRUE(unsure);
  EXPECT_NEAR(wpmAfterFourSeconds, 15, 1.5);
}

TEST(CwSpeedEstimator, DeepBelowTheNoiseItKeepsToTheSpeed) {
  // Noise of 1.58 per component: about -14 dB in 2500 Hz for the decoder.
  // Twenty minutes of lines at 20 WPM, read once a minute: told the signal
  // is weak, the estimate stays within 15 %; without, noise splitting the
  // marks pulled it up to 24.5 WPM.
  KeyedBaseband signal(7, 1.58f);
  std::vector<BasebandSample> samples;
  SpeedEstimator estimator;
  estimator.setWeak(true);
  for (int minute = 0; minute < 20; ++minute) {
    samples.clear();
    signal.send(20, 50, samples);
    signal.pause(10, samples);
    for (const BasebandSample &sample : samples)
      estimator.push(sample);
    ASSERT_TRUE(estimator.known()) << "minute " << minute;
    EXPECT_NEAR(estimator.wordsPerMinute(), 20, 3) << "minute " << minute;
  }
}

TEST(CwSpeedEstimator, NoiseAloneGivesNoSpeed) {
  std::mt19937_64 random(6);
  std::normal_distribution<float> noise(0.0f, 0.158f);
  SpeedEstimator speed;
  for (int i = 0; i < 60 * kBasebandRate; ++i) {
    const auto n = [&] { return std::complex<float>(noise(random), noise(random)); };
    speed.push({n(), n(), n()});
  }
  EXPECT_FALSE(speed.known());
}

} // namespace
} // namespace quendal::cw
