#include "cw/phase_reference.h"

#include "cw/mark_likelihood.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace quendal::cw {
namespace {

// A keying of dits and dahs (four frames a dit) with gaps of one and three
// dits: frame i is key-down when this says so.
bool keyDown(int frame) {
  constexpr int kPattern[] = {1, 1, 3, 1, 1, 3, 3, 3, 1, 3, 3, 7}; // mark, gap, ...
  int at = 0;
  for (int i = 0;; i = (i + 1) % 12) {
    const int length = kPattern[i] * 4;
    if (frame < at + length)
      return i % 2 == 0;
    at += length;
  }
}

struct Hint {
  double error; // of its phase against the tone's, radians
  double kappa;
};

// The hints for frames of a keyed tone of amplitude `amplitude` over unit
// noise, starting at phase 1 and turning by `turn` a frame (0 amplitude:
// noise alone); only key-down frames' hints when `keyDownOnly`.
std::vector<Hint> hintsFor(double amplitude, double turn, bool keyDownOnly) {
  std::mt19937_64 random(5);
  std::normal_distribution<double> gaussian(0.0, std::sqrt(0.5));
  PhaseReference reference;
  std::vector<double> phases;
  std::vector<Hint> hints;
  constexpr int kFrames = 2000;
  constexpr std::size_t kAhead = 40;
  for (int i = 0; i < kFrames; ++i) {
    const double phase = 1.0 + turn * i;
    const bool down = keyDown(i);
    const std::complex<double> tone = (down ? std::polar(amplitude, phase) : 0.0) +
                                      std::complex(gaussian(random), gaussian(random));
    // The weight a frame gets: the probability of key-down its energy gives
    // (at even odds; at the level of a frame of 0 dB where there is none).
    const double level = amplitude > 0 ? amplitude * amplitude : 1.0;
    reference.push(tone, 1 / (1 + std::exp(-markLogRatio(std::norm(tone), level, 1.0))));
    phases.push_back(phase);
    if (reference.size() > 200 + kAhead)
      reference.popOldest();
    if (i < 400)
      continue;
    const std::size_t index = reference.size() - 1 - kAhead;
    const int frame = i - static_cast<int>(kAhead);
    if (keyDownOnly && !keyDown(frame))
      continue;
    const std::complex<double> hint = reference.hint(index, 1.0);
    const double error =
        std::abs(std::arg(hint * std::polar(1.0, -phases[static_cast<std::size_t>(frame)])));
    hints.push_back({error, std::abs(hint)});
  }
  return hints;
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

TEST(CwPhaseReference, PointsAtTheTonesPhaseFromTheFramesAround) {
  // 3 dB a frame (a tone 13 dB below the noise in 2500 Hz at 20 WPM); still or turning by a tenth
  // of a radian a frame (the followed frequency 0.5 Hz off at 20 WPM).
  for (const double turn : {0.0, 0.1, -0.1}) {
    const std::vector<Hint> hints = hintsFor(std::sqrt(2.0), turn, true);
    std::vector<double> errors, kappas;
    for (const Hint &h : hints) {
      errors.push_back(h.error);
      kappas.push_back(h.kappa);
    }
    EXPECT_LT(median(errors), 0.4) << "turn " << turn;
    EXPECT_GT(median(kappas), 2.0) << "turn " << turn;
  }
}

TEST(CwPhaseReference, NoiseAloneGivesLittleConcentration) {
  const std::vector<Hint> hints = hintsFor(0.0, 0.0, false);
  std::vector<double> kappas;
  for (const Hint &h : hints)
    kappas.push_back(h.kappa);
  EXPECT_LT(median(kappas), 0.5);
}

TEST(CwPhaseReference, AFramesOwnNoiseDoesNotPointItsReference) {
  // Only the frame itself and its own dit carry weight: nothing around it
  // tells its phase, however strong it is.
  PhaseReference reference;
  for (int i = 0; i < 81; ++i) {
    const bool own = std::abs(i - 40) <= kPhaseOwnFrames;
    reference.push(own ? std::complex(30.0, 30.0) : std::complex(0.0, 0.0), own ? 1.0 : 0.0);
  }
  EXPECT_EQ(reference.hint(40, 1.0), std::complex(0.0, 0.0));
  EXPECT_NE(reference.hint(40 + kPhaseOwnFrames + 1, 1.0), std::complex(0.0, 0.0));
}

} // namespace
} // namespace quendal::cw
