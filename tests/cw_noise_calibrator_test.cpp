#include "cw/noise_calibrator.h"

#include "tests/cw_support/keyed_baseband.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <span>
#include <vector>

namespace quendal::cw {
namespace {

using testing::KeyedBaseband;

// Ten seconds of Morse at 20 WPM: a tone of amplitude 1 in noise of
// `toneSigma` per component, the references in noise of `belowSigma` and
// `aboveSigma`.
std::vector<BasebandSample> morse(float toneSigma, float belowSigma, float aboveSigma) {
  KeyedBaseband keyed(7, toneSigma, belowSigma, aboveSigma);
  std::vector<BasebandSample> samples;
  keyed.send(20, 10, samples);
  return samples;
}

struct CalibrationCase {
  const char *name;
  float toneSigma;
  float belowSigma;
  float aboveSigma;
  double belowScale; // what the references' power should be scaled by
  double aboveScale;
};

// With the default settings: a ratio up to 1.5 is a flat floor; beyond, the
// reference is scaled to that edge, and one that hears more is left.
constexpr double kTolerance = 0.25; // relative, where a reference is scaled
const CalibrationCase kCases[] = {
    {"flat noise, a tone 6 dB below it per sample", 1.41f, 1.41f, 1.41f, 1.0, 1.0},
    {"flat noise, a tone 13 dB above it per sample", 0.158f, 0.158f, 0.158f, 1.0, 1.0},
    {"a CW filter: the references hear 30 dB less", 0.158f, 0.005f, 0.005f, 1000 / 1.5, 1000 / 1.5},
    {"the edge of the passband: one reference hears 10 dB less, the other 6 dB more", 0.158f, 0.05f,
     0.316f, 10 / 1.5, 1.0},
};

// All that `calibrator` returns for `in`, flushed at the end.
std::vector<BasebandSample> calibrated(NoiseCalibrator &calibrator,
                                       const std::vector<BasebandSample> &in) {
  std::vector<BasebandSample> out;
  for (const BasebandSample &sample : in) {
    const std::span<const BasebandSample> ready = calibrator.calibrate(sample);
    out.insert(out.end(), ready.begin(), ready.end());
  }
  const std::span<const BasebandSample> rest = calibrator.flush();
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

TEST(CwNoiseCalibrator, ScalesTheReferencesToTheNoiseAtTheTone) {
  for (const CalibrationCase &c : kCases) {
    SCOPED_TRACE(c.name);
    NoiseCalibrator calibrator;
    const std::vector<BasebandSample> in = morse(c.toneSigma, c.belowSigma, c.aboveSigma);
    const std::vector<BasebandSample> out = calibrated(calibrator, in);
    ASSERT_EQ(out.size(), in.size());
    std::array<double, 2> inPower{};
    std::array<double, 2> outPower{};
    for (std::size_t i = in.size() / 2; i < in.size(); ++i) {
      ASSERT_EQ(out[i].tone, in[i].tone);
      inPower[0] += std::norm(in[i].noiseBelow);
      inPower[1] += std::norm(in[i].noiseAbove);
      outPower[0] += std::norm(out[i].noiseBelow);
      outPower[1] += std::norm(out[i].noiseAbove);
    }
    const std::array<double, 2> scales{calibrator.powerScaleBelow(), calibrator.powerScaleAbove()};
    const std::array<double, 2> expected{c.belowScale, c.aboveScale};
    for (std::size_t r = 0; r < 2; ++r) {
      if (expected[r] == 1.0) {
        EXPECT_EQ(scales[r], 1.0) << r;
        EXPECT_EQ(outPower[r], inPower[r]) << r;
      } else {
        EXPECT_NEAR(scales[r], expected[r], kTolerance * expected[r]) << r;
        EXPECT_NEAR(outPower[r] / inPower[r], expected[r], kTolerance * expected[r]) << r;
      }
    }
  }
}

// The first samples wait until enough blocks are compared, and then leave
// scaled like the rest: the first line is weighed against the noise at the
// tone too. Input shorter than that leaves at its end.
TEST(CwNoiseCalibrator, HoldsTheFirstSamplesUntilItHasCompared) {
  const std::vector<BasebandSample> in = morse(0.158f, 0.005f, 0.005f);
  NoiseCalibrator calibrator;
  std::size_t held = 0;
  std::span<const BasebandSample> first;
  while (first.empty() && held < in.size())
    first = calibrator.calibrate(in[held++]);
  ASSERT_EQ(first.size(), held);
  const NoiseCalibratorSettings settings;
  EXPECT_EQ(held, settings.leastBlocks * settings.blockSamples);
  const auto scale = static_cast<float>(std::sqrt(calibrator.powerScaleBelow()));
  EXPECT_GT(scale, 10);
  for (std::size_t i = 0; i < held; ++i) {
    ASSERT_EQ(first[i].tone, in[i].tone);
    ASSERT_EQ(first[i].noiseBelow, in[i].noiseBelow * scale);
  }
  EXPECT_EQ(calibrator.calibrate(in[held]).size(), 1u);

  NoiseCalibrator shortInput;
  const std::vector<BasebandSample> few(in.begin(), in.begin() + 300);
  EXPECT_EQ(calibrated(shortInput, few).size(), few.size());
}

} // namespace
} // namespace quendal::cw
