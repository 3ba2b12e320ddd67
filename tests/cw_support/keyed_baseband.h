#pragma once

// Baseband as the speed estimator and the line-end detector get it, for
// their tests.

#include "cw/baseband.h"
#include "cw/morse_code.h"
#include "cw/working_rate.h"

#include <complex>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace quendal::testing {

// The three channels of the baseband: Morse (marks of 1 and 3 dits, gaps of
// 1, 3 and 7) of a tone of amplitude 1 with the key down, in complex white
// noise of power 0.05 per sample (by default) in all three channels; with
// `belowSigma` and `aboveSigma`, the noise references carry other noise than
// the tone's channel (a receiver's filter, a sloping noise floor).
class KeyedBaseband {
public:
  explicit KeyedBaseband(std::uint64_t seed, float noiseSigma = 0.158f)
      : KeyedBaseband(seed, noiseSigma, noiseSigma, noiseSigma) {}
  KeyedBaseband(std::uint64_t seed, float noiseSigma, float belowSigma, float aboveSigma)
      : random_(seed), noise_(0.0f, 1.0f), toneSigma_(noiseSigma), belowSigma_(belowSigma),
        aboveSigma_(aboveSigma) {}

  // Gaps between characters and words last `factor` times as long
  // (Farnsworth timing).
  void stretchSpacing(double factor) { spacing_ = factor; }

  // Dahs last `dits` dits (3 for even keying).
  void weighDahs(double dits) { dahDits_ = dits; }

  // Silence (noise only), as between lines.
  void pause(double seconds, std::vector<cw::BasebandSample> &out) {
    for (auto n = static_cast<int>(seconds * cw::kBasebandRate); n > 0; --n)
      out.push_back({noise(), below(), above()});
  }

  void send(double wordsPerMinute, double seconds, std::vector<cw::BasebandSample> &out) {
    const double dit = 1.2 / wordsPerMinute * cw::kBasebandRate; // samples
    const auto key = [&](bool down, double dits) {
      for (auto n = static_cast<int>(dits * dit + 0.5); n > 0; --n)
        out.push_back({down ? std::complex<float>(1, 0) + noise() : noise(), below(), above()});
      if (down)
        lastMarkEnd_ = out.size();
    };
    constexpr std::string_view kText = "S1 80 FF 00 7F 8F3A 8E21 0312 0344 H 453 P 1002 T 215216 ";
    const std::size_t end = out.size() + static_cast<std::size_t>(seconds * cw::kBasebandRate);
    while (out.size() < end) {
      const char c = kText[next_++ % kText.size()];
      if (c == ' ') {
        key(false, 4 * spacing_); // with the 3 after the character: 7
        continue;
      }
      const std::string_view elements = cw::elementsOf(c);
      for (std::size_t e = 0; e < elements.size(); ++e) {
        key(true, elements[e] == '-' ? dahDits_ : 1);
        key(false, e + 1 < elements.size() ? 1 : 3 * spacing_);
      }
    }
  }

  // Where the last mark sent ended in `out`.
  std::size_t lastMarkEnd() const { return lastMarkEnd_; }

private:
  std::complex<float> noise() { return gaussian() * toneSigma_; }
  std::complex<float> below() { return gaussian() * belowSigma_; }
  std::complex<float> above() { return gaussian() * aboveSigma_; }
  std::complex<float> gaussian() { return {noise_(random_), noise_(random_)}; }
  std::size_t lastMarkEnd_ = 0;

  std::mt19937_64 random_;
  std::normal_distribution<float> noise_;
  std::size_t next_ = 0;
  double spacing_ = 1;
  double dahDits_ = 3;
  float toneSigma_;
  float belowSigma_;
  float aboveSigma_;
};

} // namespace quendal::testing
