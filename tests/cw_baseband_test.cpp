#include "cw/baseband.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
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

} // namespace
} // namespace quendal::cw
