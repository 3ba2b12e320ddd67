#include "cw/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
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

class ResamplerRates : public ::testing::TestWithParam<int> {};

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

} // namespace
} // namespace quendal::cw
