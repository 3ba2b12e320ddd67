#pragma once

// Random numbers for the synthetic signals, the same on every standard
// library (std::uniform_real_distribution and std::normal_distribution are
// not).

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>

namespace quendal::testing {

// A uniform number in [0, 1) from the top 53 bits.
inline double uniform01(std::mt19937_64 &random) {
  return static_cast<double>(random() >> 11) * 0x1.0p-53;
}

// Standard normal numbers by the Box-Muller transform, two per pair of
// uniform numbers.
class GaussianNoise {
public:
  explicit GaussianNoise(std::uint64_t seed) : random_(seed) {}

  double next() {
    if (spareReady_) {
      spareReady_ = false;
      return spare_;
    }
    const double u = 1.0 - uniform01(random_); // (0, 1]
    const double v = uniform01(random_);
    const double radius = std::sqrt(-2 * std::log(u));
    spare_ = radius * std::sin(2 * std::numbers::pi * v);
    spareReady_ = true;
    return radius * std::cos(2 * std::numbers::pi * v);
  }

private:
  std::mt19937_64 random_;
  bool spareReady_ = false;
  double spare_ = 0;
};

} // namespace quendal::testing
