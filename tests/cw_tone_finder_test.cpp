#include "cw/tone_finder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace quendal::cw {
namespace {

// A keyed sine at the working rate: dits of 60 ms (20 WPM) with gaps as
// long, amplitude 0.5, starting at `startHz` and drifting `driftHzPerSecond`,
// in white noise of RMS 0.05 (19 dB below the sine's power in 2500 Hz...
// plenty to find it by).
class KeyedTone {
public:
  KeyedTone(double startHz, double driftHzPerSecond)
      : startHz_(startHz), drift_(driftHzPerSecond), random_(11) {}

  // The tone's frequency `seconds` after the start.
  double hzAt(double seconds) const { return startHz_ + drift_ * seconds; }

  // The next hop of samples.
  void next(std::array<float, kToneHop> &hop) {
    for (float &x : hop) {
      const double seconds = static_cast<double>(sample_++) / kWorkingRate;
      phase_ += 2 * std::numbers::pi * hzAt(seconds) / kWorkingRate;
      const bool keyDown = std::fmod(seconds, 0.12) < 0.06;
      x = static_cast<float>((keyDown ? 0.5 * std::sin(phase_) : 0.0) + 0.05 * noise_(random_));
    }
  }

  double seconds() const { return static_cast<double>(sample_) / kWorkingRate; }

private:
  double startHz_;
  double drift_;
  std::mt19937_64 random_;
  std::normal_distribution<double> noise_;
  std::int64_t sample_ = 0;
  double phase_ = 0;
};

// The drift the finder follows, in Hz per second: how far the frequencies it
// gives its hops moved over the hops it can tell of.
double followedDrift(const ToneFinder &finder) {
  constexpr int kAge = kToneHistoryHops - 1;
  return (finder.frequencyOfHop(0) - finder.frequencyOfHop(kAge)) / (kAge * kHopSeconds);
}

class ToneFinderTones : public ::testing::TestWithParam<double> {};

TEST_P(ToneFinderTones, LocksWithinTwoHertzOfAKeyedTone) {
  // Tones between the spectrum's bins (7.8125 Hz apart) too.
  const double hz = GetParam();
  KeyedTone tone(hz, 0);
  ToneFinder finder;
  std::array<float, kToneHop> hop{};
  double foundAfter = -1;
  while (tone.seconds() < 6) {
    tone.next(hop);
    finder.analyse(hop);
    if (finder.found() && foundAfter < 0)
      foundAfter = tone.seconds();
  }
  ASSERT_TRUE(finder.found());
  EXPECT_LT(foundAfter, 3.0);
  EXPECT_NEAR(finder.frequency(), hz, 2.0);
  EXPECT_NEAR(followedDrift(finder), 0.0, 0.5);
}

INSTANTIATE_TEST_SUITE_P(CwToneFinder, ToneFinderTones, ::testing::Values(437.3, 703.0, 1011.7));

TEST(CwToneFinder, FollowsASteadyDrift) {
  // 8 Hz per second up from 600 Hz and down from 900 Hz, for 20 s.
  for (const double drift : {8.0, -8.0}) {
    KeyedTone tone(drift > 0 ? 600 : 900, drift);
    ToneFinder finder;
    std::array<float, kToneHop> hop{};
    double worst = 0;
    while (tone.seconds() < 20) {
      tone.next(hop);
      finder.analyse(hop);
      // The spectrum is of the last 1024 samples: its middle is 64 ms back.
      if (tone.seconds() > 8)
        worst = std::max(worst, std::abs(finder.frequency() - tone.hzAt(tone.seconds() - 0.064)));
    }
    EXPECT_LT(worst, 3.0) << drift << " Hz/s";
    EXPECT_NEAR(followedDrift(finder), drift, 1.0) << drift << " Hz/s";
  }
}

TEST(CwToneFinder, NoiseAloneIsNoTone) {
  std::mt19937_64 random(5);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  ToneFinder finder;
  std::array<float, kToneHop> hop{};
  for (int i = 0; i < 20 * kWorkingRate / kToneHop; ++i) {
    for (float &x : hop)
      x = noise(random);
    finder.analyse(hop);
    ASSERT_FALSE(finder.found()) << "after " << i << " hops";
  }
}

} // namespace
} // namespace quendal::cw
