#pragma once

// A synthetic Morse (CW) signal for tests, benchmarks and the sample
// recording: a keyed sine with soft edges at PARIS timing (or Farnsworth
// timing, or speeds that change: tests/cw_support/morse_keying.h), with what a
// receiver adds to it.
//
// - Noise: white Gaussian; its power in a 2500 Hz bandwidth is the key-down
//   power of the unfaded tone divided by the SNR.
// - Drift: the tone swings sinusoidally by +-driftSpanHz around toneHz, with
//   a steepest rate of driftHzPerSecond (a Doppler shift not retuned).
// - Fading: the tone's level swings between 0 dB and -fadeDepthDb (in dB,
//   sinusoidally) with period fadePeriodSeconds, starting unfaded.
// - Jitter: each mark and gap lasts its nominal length times a factor drawn
//   uniformly from 1 +- jitter, as a hand key gives.
// Everything random comes from `seed`, so a signal is the same on every run.

#include "tests/cw_support/morse_keying.h"
#include "tests/cw_support/random_numbers.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quendal::testing {

struct CwSignalSettings {
  int sampleRate = 8000;
  double wordsPerMinute = 20;
  double spacingWordsPerMinute = 0;      // Farnsworth: gaps at this speed; 0: wordsPerMinute
  std::vector<SpeedChange> speedChanges; // later speeds, in the order of the text
  double toneHz = 700;
  double snrDb = std::numeric_limits<double>::infinity(); // no noise
  double driftHzPerSecond = 0;
  double driftSpanHz = 100;
  double fadeDepthDb = 0;
  double fadePeriodSeconds = 8;
  double jitter = 0;
  double edgeSeconds = 0.005; // raised-cosine rise and fall
  double leadSeconds = 1.0;   // silence before the first mark
  double tailSeconds = 1.0;   // silence after the last line's gap
  double lineGapDits = 40;    // silence after each line
  double amplitude = 0.5;     // peak of the unfaded key-down tone
  std::uint64_t seed = 1;
};

// Sends `text`: characters as Morse, ' ' as a word gap (7 units), '\n' as the
// end of a line (lineGapDits units of silence). Characters without a Morse
// code are skipped.
class CwSignalGenerator {
public:
  CwSignalGenerator(std::string_view text, const CwSignalSettings &settings);

  // Writes the next samples to `out`; returns how many were written, fewer
  // than out.size() only at the end.
  std::size_t generate(std::span<float> out);

  double durationSeconds() const {
    return static_cast<double>(totalSamples_) / settings_.sampleRate;
  }
  // The tone's frequency `seconds` after the start.
  double toneHzAt(double seconds) const;
  std::int64_t totalSamples() const { return totalSamples_; }

private:
  CwSignalSettings settings_;
  KeyEnvelope envelope_;
  std::int64_t totalSamples_ = 0;
  std::int64_t next_ = 0;
  double phase_ = 0;
  double noiseSigma_ = 0;
  GaussianNoise noise_;
};

// The keying of `settings` (its jitter drawn from seed * 2).
KeyingSettings keyingOf(const CwSignalSettings &settings);

// The whole signal at once.
std::vector<float> generateCwSignal(std::string_view text, const CwSignalSettings &settings);

} // namespace quendal::testing
