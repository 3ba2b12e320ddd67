#include "cw/baseband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

namespace quendal::cw {
namespace {

constexpr double kMixHz = 703;

// `seconds` of a sine of amplitude 0.5 at `hz`, at the working rate.
std::vector<float> sine(double hz, double seconds = 2) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * kWorkingRate));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * i / kWorkingRate));
  return samples;
}

std::vector<BasebandSample> mix(const std::vector<float> &samples, std::size_t block) {
  Baseband baseband;
  std::vector<BasebandSample> out(samples.size() / kBasebandDecimation);
  for (std::size_t at = 0; at < samples.size(); at += block) {
    const std::size_t size = std::min(block, samples.size() - at);
    baseband.mix(std::span<const float>(samples).subspan(at, size), kMixHz,
                 std::span<BasebandSample>(out).subspan(at / kBasebandDecimation));
  }
  return out;
}

// The amplitude of a channel at `hz` (folded into the 500 Hz of baseband)
// over 2 s after the filter has filled, in dB of 0.25: a real sine of
// amplitude 0.5 is a complex one of 0.25 at its frequency and another at
// minus it. Whole-Hz tones go through whole cycles in 2 s, so other tones do
// not leak in.
template <typename Channel>
double amplitudeDb(const std::vector<BasebandSample> &out, Channel channel, double hz) {
  std::complex<double> sum;
  const std::size_t first = kBasebandRate / 10;
  for (std::size_t i = first; i < first + 2 * kBasebandRate; ++i) {
    sum += std::complex<double>(channel(out[i])) *
           std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / kBasebandRate);
  }
  return 20 * std::log10(std::max(std::abs(sum) / (2 * kBasebandRate) / 0.25, 1e-12));
}

// The RMS of all a channel holds after the filter has filled, in dB of 0.25.
template <typename Channel> double rmsDb(const std::vector<BasebandSample> &out, Channel channel) {
  double sum = 0;
  for (std::size_t i = kBasebandRate / 10; i < out.size(); ++i)
    sum += std::norm(channel(out[i]));
  return 10 *
         std::log10(std::max(
             sum / static_cast<double>(out.size() - kBasebandRate / 10) / (0.25 * 0.25), 1e-24));
}

struct ChannelCase {
  const char *name;
  double offsetHz; // of the sine from the mixing frequency
  bool inTone;     // the channel that should carry it at unit gain
  bool inBelow;
  bool inAbove;
};

const ChannelCase kChannelCases[] = {
    {"AtTheTone", 0, true, false, false},
    {"300HzAbove", kNoiseOffsetHz, false, false, true},
    {"300HzBelow", -kNoiseOffsetHz, false, true, false},
};

class BasebandChannels : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(BasebandChannels, UnitGainInItsChannelAndSixtyDecibelsDownInTheOthers) {
  // Each channel is mixed at its own frequency: a sine `offsetHz` from the
  // tone lies at offsetHz - channelOffset in it, folded into -250..250 Hz.
  const ChannelCase &c = GetParam();
  const std::vector<BasebandSample> out = mix(sine(kMixHz + c.offsetHz, 3), 4096);
  const auto check = [&](auto channel, double channelOffsetHz, bool inChannel, const char *name) {
    double hz = c.offsetHz - channelOffsetHz;
    hz -= kBasebandRate * std::round(hz / kBasebandRate);
    if (inChannel) {
      EXPECT_NEAR(amplitudeDb(out, channel, hz), 0.0, 0.01) << name;
    } else {
      EXPECT_LT(amplitudeDb(out, channel, hz), -60) << name;
      // Everything the channel holds, the oscillators' spurs included.
      EXPECT_LT(rmsDb(out, channel), -50) << name;
    }
  };
  check([](const BasebandSample &s) { return s.tone; }, 0, c.inTone, "tone");
  check([](const BasebandSample &s) { return s.noiseBelow; }, -kNoiseOffsetHz, c.inBelow, "below");
  check([](const BasebandSample &s) { return s.noiseAbove; }, kNoiseOffsetHz, c.inAbove, "above");
}

INSTANTIATE_TEST_SUITE_P(CwBaseband, BasebandChannels, ::testing::ValuesIn(kChannelCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CwBaseband, WhiteNoiseLeavesEachChannelItsNoiseBandwidth) {
  // Real white noise of variance 1 at 8000 Hz, mixed down, is complex noise
  // of power 1 over 8000 Hz; each channel keeps noiseBandwidthHz of it. The
  // filter's half-amplitude points lie 200 Hz to either side of the tone, in
  // a transition of about 60 Hz each way where the power falls faster than
  // the amplitude: from 2 * (200 - 60 / 3) = 360 Hz to 400 Hz.
  Baseband baseband;
  const double bandwidth = baseband.noiseBandwidthHz();
  EXPECT_GT(bandwidth, 360);
  EXPECT_LT(bandwidth, 400);
  std::mt19937_64 random(7);
  std::normal_distribution<float> gaussian;
  std::vector<float> noise(60 * kWorkingRate);
  for (float &x : noise)
    x = gaussian(random);
  std::vector<BasebandSample> out(noise.size() / kBasebandDecimation);
  baseband.mix(noise, kMixHz, out);
  double tone = 0;
  double below = 0;
  double above = 0;
  for (const BasebandSample &s : out) {
    tone += std::norm(s.tone);
    below += std::norm(s.noiseBelow);
    above += std::norm(s.noiseAbove);
  }
  const double expected = bandwidth / kWorkingRate * static_cast<double>(out.size());
  EXPECT_NEAR(tone / expected, 1.0, 0.03);
  EXPECT_NEAR(below / expected, 1.0, 0.03);
  EXPECT_NEAR(above / expected, 1.0, 0.03);
}

TEST(CwBaseband, TheOscillatorsKeepTheirPhaseAcrossBlocks) {
  const std::vector<float> samples = sine(kMixHz + 40);
  const std::vector<BasebandSample> whole = mix(samples, samples.size());
  const std::vector<BasebandSample> pieces = mix(samples, 16 * 7);
  for (std::size_t i = 0; i < whole.size(); ++i) {
    ASSERT_NEAR(std::abs(pieces[i].tone - whole[i].tone), 0.0, 1e-5) << "sample " << i;
    ASSERT_NEAR(std::abs(pieces[i].noiseAbove - whole[i].noiseAbove), 0.0, 1e-5) << i;
  }
}

TEST(CwBaseband, AnotherBasebandGoesOnWhereOneIs) {
  // A second baseband given the first's phases before a stretch the first
  // mixed (to fill its filters) gives what the first gives after it, in all
  // three channels: the decoder mixes audio again that way.
  const std::vector<float> samples = sine(kMixHz + 40, 0.5);
  const auto third = static_cast<std::ptrdiff_t>(samples.size() / 3);
  const std::span<const float> first(samples.data(), static_cast<std::size_t>(third));
  const std::span<const float> second =
      std::span<const float>(samples).subspan(first.size(), first.size());
  const std::span<const float> last = std::span<const float>(samples).subspan(2 * first.size());
  std::vector<BasebandSample> scratch(samples.size() / kBasebandDecimation);
  std::vector<BasebandSample> one(last.size() / kBasebandDecimation);
  std::vector<BasebandSample> other(one.size());
  Baseband baseband;
  baseband.mix(first, kMixHz, scratch);
  const Baseband::Phases beforeSecond = baseband.phases();
  baseband.mix(second, kMixHz, scratch);
  baseband.mix(last, kMixHz, one);
  Baseband again;
  again.setPhases(beforeSecond);
  again.mix(second, kMixHz, scratch);
  again.mix(last, kMixHz, other);
  for (std::size_t i = 0; i < one.size(); ++i) {
    ASSERT_NEAR(std::abs(other[i].tone - one[i].tone), 0.0, 1e-5) << "sample " << i;
    ASSERT_NEAR(std::abs(other[i].noiseBelow - one[i].noiseBelow), 0.0, 1e-5) << i;
    ASSERT_NEAR(std::abs(other[i].noiseAbove - one[i].noiseAbove), 0.0, 1e-5) << i;
  }
}

// A tone of amplitude 0.5 that jumps, phase continuous, from 500 Hz to
// 700 Hz at sample kJumpAt (the operator retuned), present from sample
// `from` on.
constexpr std::size_t kJumpAt = 4000;
std::vector<float> jumpingTone(std::size_t from) {
  std::vector<float> samples(2 * kJumpAt);
  double phase = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    phase += 2 * std::numbers::pi * (i < kJumpAt ? 500 : 700) / kWorkingRate;
    samples[i] = i < from ? 0.0f : static_cast<float>(0.5 * std::sin(phase));
  }
  return samples;
}

// Mixes `samples` at 500 Hz up to `split` and at 700 Hz from there, stepping
// the tone's phase at the split as the decoder does; the tone's baseband
// phase averaged over 20 ms well before and well after the jump.
struct JumpPhases {
  double before;
  double after;
};
JumpPhases mixAcrossJump(const std::vector<float> &samples, std::size_t split) {
  Baseband baseband;
  std::vector<BasebandSample> out(samples.size() / kBasebandDecimation);
  const std::span<const float> all(samples);
  const std::span<BasebandSample> outs(out);
  baseband.mix(all.first(split), 500, outs.first(split / kBasebandDecimation));
  if (const std::optional<double> step = jumpPhaseStep(all, split, 500, 700, baseband.tonePhase()))
    baseband.setTonePhase(baseband.tonePhase() + *step);
  baseband.mix(all.subspan(split), 700, outs.subspan(split / kBasebandDecimation));
  const auto meanPhase = [&](std::size_t centre) {
    std::complex<float> sum;
    for (std::size_t i = centre - 5; i < centre + 5; ++i)
      sum += out[i].tone;
    return static_cast<double>(std::arg(sum));
  };
  const std::size_t jump = kJumpAt / kBasebandDecimation;
  return {meanPhase(jump - 30), meanPhase(jump + 30)};
}

TEST(CwBaseband, AToneThatJumpsInAMarkKeepsItsPhase) {
  // The split may lie off the real jump by up to a part of a hop (64
  // samples), as the decoder's may; 200 Hz over 8 ms turns the phase by 1.6
  // cycles. With the step the tone's phase is the same on both sides.
  for (const std::size_t split : {4000, 4016, 4064, 3936}) {
    const JumpPhases phases = mixAcrossJump(jumpingTone(0), split);
    EXPECT_NEAR(std::remainder(phases.after - phases.before, 2 * std::numbers::pi), 0.0, 0.1)
        << "split at " << split;
  }
}

TEST(CwBaseband, NoPhaseStepWithoutAMarkOnBothSides) {
  // Silence, or noise alone, on a side of the jump: no mark runs across it.
  const std::vector<float> late = jumpingTone(kJumpAt - 16);
  EXPECT_FALSE(jumpPhaseStep(late, kJumpAt, 500, 700, 0.0));
  std::mt19937_64 random(3);
  std::normal_distribution<float> gaussian;
  std::vector<float> noise(2 * kJumpAt);
  for (float &x : noise)
    x = gaussian(random);
  int steps = 0;
  for (std::size_t at = 1000; at < 7000; at += 100)
    steps += jumpPhaseStep(noise, at, 500, 700, 0.0) ? 1 : 0;
  EXPECT_LE(steps, 1); // three sigma on each side: about one in 10^5
  // Too close to an end to see both sides.
  EXPECT_FALSE(jumpPhaseStep(jumpingTone(0), 100, 500, 700, 0.0));
}

} // namespace
} // namespace quendal::cw
