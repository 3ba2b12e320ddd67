#include "cw/tone_mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <map>
#include <numbers>
#include <optional>
#include <vector>

namespace quendal::cw {
namespace {

constexpr double kAmplitude = 0.5;

// A tone finder's answers, set by hand: each hop's frequency, and for hops
// around a jump the frequency before it.
class MadeUpTrack final : public ToneTrack {
public:
  std::int64_t newest = 0;
  std::map<std::int64_t, double> hz;      // by hop number
  std::map<std::int64_t, double> otherHz; // around a jump
  std::optional<double> carrier;

  double frequencyOfHop(int age) const override { return hz.at(newest - age); }
  double otherFrequencyOfHop(int age) const override {
    const auto at = otherHz.find(newest - age);
    return at == otherHz.end() ? 0.0 : at->second;
  }
  std::optional<double> carrierWithin(double centreHz, double reachHz) const override {
    if (carrier && std::abs(*carrier - centreHz) <= reachHz)
      return carrier;
    return std::nullopt;
  }
};

// A steady sine (the key held down) whose frequency jumps from `beforeHz`
// to `afterHz` at working-rate sample `jumpAt`, its phase continuous.
class JumpingSine {
public:
  JumpingSine(double beforeHz, double afterHz, std::int64_t jumpAt)
      : before_(beforeHz), after_(afterHz), jumpAt_(jumpAt) {}

  ToneHop next() {
    ToneHop hop{};
    for (float &x : hop) {
      x = static_cast<float>(kAmplitude * std::cos(phase_));
      phase_ += 2 * std::numbers::pi * (sample_++ < jumpAt_ ? before_ : after_) / kWorkingRate;
    }
    return hop;
  }

private:
  double before_;
  double after_;
  std::int64_t jumpAt_;
  std::int64_t sample_ = 0;
  double phase_ = 0;
};

// The tone channel's magnitudes over the baseband given.
std::vector<double> toneMagnitudes(const std::vector<BasebandSample> &baseband) {
  std::vector<double> magnitudes;
  for (const BasebandSample &sample : baseband)
    magnitudes.push_back(std::abs(std::complex<double>(sample.tone)));
  return magnitudes;
}

TEST(CwToneMixer, MixesTheToneAtUnitGainAndKeepsItOutOfTheNoiseReferences) {
  // A real sine of amplitude A mixes down to A / 2; the references, 300 Hz
  // away, hear nothing of it. The hops wait their delay before they are
  // mixed, and none before the tone was found.
  MadeUpTrack track;
  JumpingSine sine(700, 700, 0);
  ToneMixer mixer;
  std::vector<BasebandSample> baseband;
  for (std::int64_t index = 1; index <= 200; ++index) {
    track.newest = index;
    track.hz[index] = 700;
    mixer.add(sine.next(), index, index > 50);
    if (index <= 50) {
      EXPECT_EQ(mixer.waitingHops(), 0u);
      continue;
    }
    const std::size_t delay = mixer.delayHops(std::nullopt, std::nullopt);
    while (mixer.waitingHops() > delay) {
      const std::span<const BasebandSample> mixed = mixer.mixOldest(track);
      ASSERT_EQ(mixed.size(), static_cast<std::size_t>(kBasebandPerHop));
      baseband.insert(baseband.end(), mixed.begin(), mixed.end());
    }
    EXPECT_EQ(mixer.waitingHops(), delay);
  }
  ASSERT_GT(baseband.size(), 1000u);
  // Past the filter's start.
  for (std::size_t i = 100; i < baseband.size(); ++i) {
    ASSERT_NEAR(std::abs(std::complex<double>(baseband[i].tone)), kAmplitude / 2, 0.005) << i;
    ASSERT_LT(std::abs(std::complex<double>(baseband[i].noiseBelow)), 1e-3 * kAmplitude) << i;
    ASSERT_LT(std::abs(std::complex<double>(baseband[i].noiseAbove)), 1e-3 * kAmplitude) << i;
  }
}

TEST(CwToneMixer, WaitsAsManyDitsAsAt20WpmForAFastClearSignal) {
  struct Case {
    std::optional<double> ditSeconds;
    std::optional<double> snrDb;
    std::size_t hops;
  };
  // 16 hops at 20 WPM and slower, for a weak signal and while anything is
  // unknown; fewer dits' worth of hops faster; never under 6.
  const ToneMixer mixer;
  for (const Case c : {Case{std::nullopt, 10.0, 16}, Case{0.06, std::nullopt, 16},
                       Case{0.06, 10.0, 16}, Case{0.1, 10.0, 16}, Case{0.04, -8.0, 16},
                       Case{0.04, 10.0, 10}, Case{0.024, 10.0, 6}, Case{0.01, 10.0, 6}})
    EXPECT_EQ(mixer.delayHops(c.ditSeconds, c.snrDb), c.hops)
        << c.ditSeconds.value_or(0) << " s " << c.snrDb.value_or(0) << " dB";
  // Settings of its own: a longer delay, waiting in dits from 30 WPM on.
  ToneMixerSettings settings;
  settings.delayHops = 24;
  settings.quickMixWpm = 30;
  const ToneMixer tuned(settings);
  EXPECT_EQ(tuned.delayHops(std::nullopt, std::nullopt), 24u);
  EXPECT_EQ(tuned.delayHops(0.04, 10.0), 24u);
  // 24 hops at 30 WPM are 19.2 dits: 14.4 hops at 50 WPM.
  EXPECT_EQ(tuned.delayHops(0.024, 10.0), 14u);
}

// Hops of a sine that the operator retuned from 600 to 900 Hz three
// quarters into hop 40 (its key held down), mixed as the decoder mixes
// them: the finder takes the jump at hop 44 and gives hops 39 to 44 both
// frequencies. With `waitingSamples` of the baseband still waiting to be
// framed, what was mixed again takes the place of the newest baseband.
std::vector<BasebandSample> retunedBaseband(std::size_t waitingSamples, std::size_t &remixed) {
  constexpr std::int64_t kJumpHop = 40;
  constexpr std::int64_t kTakenAt = 44;
  MadeUpTrack track;
  JumpingSine sine(600, 900, (kJumpHop - 1) * kToneHop + 3 * kToneHop / 4);
  ToneMixer mixer;
  std::vector<BasebandSample> baseband;
  remixed = 0;
  for (std::int64_t index = 1; index <= 80; ++index) {
    track.newest = index;
    track.hz[index] = index < kTakenAt ? 600 : 900;
    mixer.add(sine.next(), index, true);
    if (index == kTakenAt) {
      for (std::int64_t marked = kJumpHop - 1; marked <= kTakenAt; ++marked) {
        track.otherHz[marked] = 600;
        track.hz[marked] = 900;
      }
      const std::span<const BasebandSample> again = mixer.placeJump(track, waitingSamples);
      remixed = again.size();
      std::copy(again.begin(), again.end(), baseband.end() - static_cast<std::ptrdiff_t>(remixed));
    }
    // A short delay, so that the hops around the jump were mixed before it
    // was found.
    while (mixer.waitingHops() > 2) {
      const std::span<const BasebandSample> mixed = mixer.mixOldest(track);
      baseband.insert(baseband.end(), mixed.begin(), mixed.end());
    }
  }
  return baseband;
}

TEST(CwToneMixer, SplitsARetunedHopWhereThePowerMovesAndMixesItAgain) {
  // The hops around the jump were mixed at 600 Hz before the jump was
  // found; mixed again, the jump goes at the quarter hop where the tone
  // moved, and the oscillator steps its phase there: the tone's level holds
  // through it (a quarter hop off, it falls by a third for some samples).
  std::size_t remixed = 0;
  const std::vector<double> levels = toneMagnitudes(retunedBaseband(10000, remixed));
  EXPECT_GT(remixed, 0u);
  const std::size_t jumpAt = (39 * kToneHop + 3 * kToneHop / 4) / kBasebandDecimation;
  for (std::size_t i = 100; i < levels.size(); ++i)
    ASSERT_NEAR(levels[i], kAmplitude / 2, 0.02) << i << " (jump at " << jumpAt << ")";
  // Had the hops mixed already stayed at 600 Hz (their baseband framed
  // already: nothing to mix again), the tone would be lost from the jump
  // to where the mixing caught up.
  std::size_t none = 1;
  const std::vector<double> framed = toneMagnitudes(retunedBaseband(0, none));
  EXPECT_EQ(none, 0u);
  EXPECT_LT(*std::min_element(framed.begin() + static_cast<std::ptrdiff_t>(jumpAt) + 10,
                              framed.begin() + static_cast<std::ptrdiff_t>(jumpAt) + 20),
            0.1 * kAmplitude);
}

} // namespace
} // namespace quendal::cw
