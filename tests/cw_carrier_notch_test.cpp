#include "cw/carrier_notch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace quendal::cw {
namespace {

constexpr double kRate = 500;

// Two seconds of baseband: a carrier of amplitude 1 at `carrierHz`, and a
// tone at 0 Hz keyed 60 ms on, 60 ms off (amplitude 1).
std::vector<std::complex<float>> carrierAndKeying(double carrierHz) {
  std::vector<std::complex<float>> samples;
  for (int n = 0; n < 2 * static_cast<int>(kRate); ++n) {
    const double t = n / kRate;
    const bool down = static_cast<int>(t / 0.06) % 2 == 0;
    samples.push_back(std::complex<float>(std::polar(1.0, 2 * std::numbers::pi * carrierHz * t) +
                                          (down ? 1.0 : 0.0)));
  }
  return samples;
}

// The power of `samples` at `hz` over the second half (the notch settled).
double powerAt(const std::vector<std::complex<float>> &samples, double hz) {
  std::complex<double> sum;
  const std::size_t first = samples.size() / 2;
  for (std::size_t n = first; n < samples.size(); ++n)
    sum += std::complex<double>(samples[n]) *
           std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(n) / kRate);
  return std::norm(sum / static_cast<double>(samples.size() - first));
}

std::vector<std::complex<float>> notched(std::vector<std::complex<float>> samples,
                                         std::optional<double> offsetHz) {
  CarrierNotch notch(kRate);
  notch.setOffset(offsetHz);
  for (std::complex<float> &sample : samples)
    sample = notch.process(sample);
  return samples;
}

TEST(CarrierNotch, TakesOutTheCarrierAndLeavesTheKeying) {
  struct Case {
    double carrierHz;
    double notchHz;
    double leastCutDb; // of the carrier
  };
  // Notched where it is, or a hertz off (the tone finder's estimate), on
  // either side of the tone.
  for (const Case c : {Case{37, 37, 40}, Case{-52, -52, 40}, Case{37, 38, 12}}) {
    const std::vector<std::complex<float>> in = carrierAndKeying(c.carrierHz);
    const std::vector<std::complex<float>> out = notched(in, c.notchHz);
    const double cutDb = 10 * std::log10(powerAt(in, c.carrierHz) / powerAt(out, c.carrierHz));
    EXPECT_GT(cutDb, c.leastCutDb) << c.carrierHz << " Hz";
    // The keying's mean (its 0 Hz line) and its first sidebands (8.3 Hz)
    // stay within half a dB.
    for (const double hz : {0.0, 1 / 0.12}) {
      const double keptDb = 10 * std::log10(powerAt(out, hz) / powerAt(in, hz));
      EXPECT_NEAR(keptDb, 0.0, 0.5) << c.carrierHz << " Hz, keying at " << hz << " Hz";
    }
  }
}

TEST(CarrierNotch, WithoutACarrierTheSamplesPass) {
  const std::vector<std::complex<float>> in = carrierAndKeying(37);
  EXPECT_EQ(notched(in, std::nullopt), in);
}

} // namespace
} // namespace quendal::cw
