#include "cw/click_blanker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace quendal::cw {
namespace {

// `seconds` of a 700 Hz sine of amplitude 0.5 (RMS 0.354), then `silence`
// seconds of zeros.
std::vector<float> toneThenSilence(int rate, double seconds, double silence) {
  std::vector<float> samples(static_cast<std::size_t>((seconds + silence) * rate), 0.0f);
  for (std::size_t i = 0; i < static_cast<std::size_t>(seconds * rate); ++i)
    samples[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 700 * i / rate));
  return samples;
}

std::vector<float> blank(int rate, const std::vector<float> &in) {
  ClickBlanker blanker(rate);
  std::vector<float> out(in.size());
  blanker.process(in, out);
  return out;
}

class ClickBlankerRates : public ::testing::TestWithParam<int> {};

TEST_P(ClickBlankerRates, ClicksInASignalAreBlankedAndTheSignalPassesUnchanged) {
  // The recent RMS of the sine lies between its RMS (0.354) and its peak
  // (0.5): 3.0 is below ten times either, 6.0 above.
  const int rate = GetParam();
  std::vector<float> in = toneThenSilence(rate, 2, 0);
  const auto at = [&](double seconds) { return static_cast<std::size_t>(seconds * rate); };
  in[at(0.5)] = 3.0f;
  in[at(1.0)] = 6.0f;
  in[at(1.2)] = std::numeric_limits<float>::max();
  in[at(1.4)] = std::numeric_limits<float>::quiet_NaN();
  in[at(1.6)] = -std::numeric_limits<float>::infinity();
  const std::vector<float> out = blank(rate, in);
  for (const double blanked : {1.0, 1.2, 1.4, 1.6})
    EXPECT_EQ(out[at(blanked)], 0.0f) << blanked << " s";
  // The first milliseconds of the tone out of digital silence may go.
  for (std::size_t i = at(0.01); i < in.size(); ++i) {
    if (i != at(1.0) && i != at(1.2) && i != at(1.4) && i != at(1.6)) {
      ASSERT_EQ(out[i], in[i]) << "sample " << i;
    }
  }
}

TEST_P(ClickBlankerRates, ASignalOutOfDigitalSilenceLiftsTheLimitWithinMilliseconds) {
  // The RMS rises within about 10 ms: from 5 ms after the tone starts
  // nothing of it is blanked.
  const int rate = GetParam();
  std::vector<float> in(static_cast<std::size_t>(rate), 0.0f);
  const std::vector<float> tone = toneThenSilence(rate, 1, 0);
  in.insert(in.end(), tone.begin(), tone.end());
  const std::vector<float> out = blank(rate, in);
  for (std::size_t i = static_cast<std::size_t>(1.005 * rate); i < in.size(); ++i)
    ASSERT_EQ(out[i], in[i]) << "sample " << i;
}

TEST_P(ClickBlankerRates, AGapBetweenLinesHardlyLowersTheLimit) {
  // The mean square falls over 5 s: 2.5 s into a silence after the sine it
  // is still about e^-0.5 of the sine's, the RMS e^-0.25, so the limit is
  // near 10 * 0.5 * 0.78 = 3.9 (and at least 10 * 0.354 * 0.78 = 2.8): 2.5
  // passes, 20 is a click.
  const int rate = GetParam();
  std::vector<float> in = toneThenSilence(rate, 1, 3);
  const auto at = [&](double seconds) { return static_cast<std::size_t>(seconds * rate); };
  in[at(3.5)] = 2.5f;
  in[at(3.6)] = 20.0f;
  const std::vector<float> out = blank(rate, in);
  EXPECT_EQ(out[at(3.5)], 2.5f);
  EXPECT_EQ(out[at(3.6)], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(CwClickBlanker, ClickBlankerRates, ::testing::Values(8000, 44100, 192000));

TEST(CwClickBlanker, BlocksOfAnySizeGiveTheSameSamples) {
  std::vector<float> in = toneThenSilence(8000, 1, 1);
  in[4000] = 50.0f;
  const std::vector<float> whole = blank(8000, in);
  ClickBlanker blanker(8000);
  std::vector<float> pieces(in.size());
  for (std::size_t at = 0; at < in.size(); at += 777) {
    const std::size_t size = std::min<std::size_t>(777, in.size() - at);
    blanker.process(std::span<const float>(in).subspan(at, size),
                    std::span<float>(pieces).subspan(at, size));
  }
  EXPECT_EQ(pieces, whole);
}

} // namespace
} // namespace quendal::cw
