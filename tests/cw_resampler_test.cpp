#include "cw/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace quendal::cw {
namespace {

// Two seconds of a sine of amplitude 1 at `hz`, at `rate`.
std::vector<float> sine(int rate, double hz) {
  std::vector<float> samples(static_cast<std::size_t>(2 * rate));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
  return samples;
}

std::vector<float> resample(int rate, const std::vector<float> &input, std::size_t block = 4096) {
  Resampler resampler(rate, 8000);
  std::vector<float> output;
  for (std::size_t at = 0; at < input.size(); at += block) {
    const std::size_t size = std::min(block, input.size() - at);
    resampler.process(std::span<const float>(input).subspan(at, size), output);
  }
  resampler.flush(output);
  return output;
}

// The amplitude of the sine at `hz` in the second half-second to the 1.5th
// of 8000 Hz samples, in dB of amplitude 1: over 4000 samples every whole-Hz
// frequency goes through whole cycles, so other tones do not leak in.
double amplitudeDb(const std::vector<float> &samples, double hz) {
  std::complex<double> sum;
  for (std::size_t i = 4000; i < 8000; ++i)
    sum += static_cast<double>(samples[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * i / 8000);
  return 20 * std::log10(std::max(2 * std::abs(sum) / 4000, 1e-12));
}

class ResamplerRates : public ::testing::TestWithParam<int> {};

TEST_P(ResamplerRates, TonesBelow1700HzPassFlat) {
  const int rate = GetParam();
  for (const double hz : {300.0, 1000.0, 1650.0}) {
    const std::vector<float> output = resample(rate, sine(rate, hz));
    // Two seconds in, two seconds out, give or take the filters' edges.
    EXPECT_NEAR(static_cast<double>(output.size()), 16000, 100) << hz << " Hz";
    EXPECT_NEAR(amplitudeDb(output, hz), 0.0, 0.05) << rate << " Hz: " << hz << " Hz";
  }
}

TEST_P(ResamplerRates, BlocksOfAnySizeGiveTheSameSamples) {
  const int rate = GetParam();
  const std::vector<float> input = sine(rate, 700);
  const std::vector<float> whole = resample(rate, input, input.size());
  for (const std::size_t block : {1u, 5u, 1000u}) {
    const std::vector<float> pieces = resample(rate, input, block);
    ASSERT_EQ(pieces.size(), whole.size()) << block;
    for (std::size_t i = 0; i < whole.size(); ++i)
      ASSERT_NEAR(pieces[i], whole[i], 1e-6) << "block " << block << ", sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(CwResampler, ResamplerRates,
                         ::testing::Values(11025, 16000, 44100, 48000, 96000, 192000));

struct AliasCase {
  int rate;
  double hz;     // a tone above 4000 Hz at `rate`...
  double folded; // ...that a rate change without a filter turns into this
};

// 48000 / 6, 96000 / 12, 192000 / 24 and 16000 / 2 decimate straight to
// 8000 Hz: 9000, 7000, 15000 and 9000 Hz fold to 1000 Hz. 44100 / 5 is
// 8820 Hz, where 7820 Hz folds to 1000 Hz. 11025 Hz goes through the
// fractional converter alone: 5000 Hz would become 3000 Hz.
const AliasCase kAliasCases[] = {{48000, 9000, 1000}, {96000, 7000, 1000}, {192000, 15000, 1000},
                                 {16000, 9000, 1000}, {44100, 7820, 1000}, {11025, 5000, 3000}};

class ResamplerAliases : public ::testing::TestWithParam<AliasCase> {};

TEST_P(ResamplerAliases, AToneThatWouldFoldIntoTheBandIsRejected) {
  const AliasCase &c = GetParam();
  EXPECT_LT(amplitudeDb(resample(c.rate, sine(c.rate, c.hz)), c.folded), -60)
      << c.rate << " Hz: " << c.hz << " Hz";
}

INSTANTIATE_TEST_SUITE_P(CwResampler, ResamplerAliases, ::testing::ValuesIn(kAliasCases));

TEST(CwResampler, AtTheWorkingRateSamplesAreCopiedUnchanged) {
  const std::vector<float> input = sine(8000, 700);
  EXPECT_EQ(resample(8000, input, 1000), input);
}

} // namespace
} // namespace quendal::cw
