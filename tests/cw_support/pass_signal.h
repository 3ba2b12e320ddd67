#pragma once

// A beacon's keyed tone during a satellite pass, as an SSB receiver hears it:
//
// - Pitch: pitchHz plus the Doppler shift of carrierHz on the pass
//   (tests/cw_support/pass_geometry.h), less the tuning of an operator who
//   retunes in steps (tests/cw_support/retuning_operator.h). The phase runs on
//   without a break through every change of frequency.
// - Level: proportional to 1 / range (free-space loss), amplitude at closest
//   approach, times the spin nulls (tests/cw_support/spin_nulls.h).
// - Clicks: short impulses (a peak of clickAmplitude and random sign,
//   decaying over a few tenths of a millisecond) at random times, on average
//   clicksPerSecond.
// - A birdie: a steady carrier at birdieHz, birdieLevelDb against the
//   key-down tone at closest approach; neither Doppler-shifted nor spun.
// - Noise: white Gaussian; its power in 2500 Hz is the key-down power of the
//   tone at closest approach (outside a null) divided by the SNR.
//
// The audio lasts as long as the keying (or durationSeconds, if longer), with
// closest approach in its middle. Everything random comes from `seed`.

#include "tests/cw_support/morse_keying.h"
#include "tests/cw_support/pass_geometry.h"
#include "tests/cw_support/random_numbers.h"
#include "tests/cw_support/retuning_operator.h"
#include "tests/cw_support/spin_nulls.h"

#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

namespace quendal::testing {

struct PassSignalSettings {
  int sampleRate = 8000;
  double durationSeconds = 0; // 0: the keying's length
  double altitudeKm = 500;
  double maxElevationDegrees = 60;
  double carrierHz = 145.9e6; // 0: no Doppler shift
  RetuningSettings tuning;    // its pitchHz is the beacon's pitch without Doppler
  double snrDb = 6;           // at closest approach; infinity: no noise
  double amplitude = 0.25;    // peak of the key-down tone at closest approach
  SpinNulls spin;             // deepestAtSeconds counts from closest approach
  double clicksPerSecond = 0;
  double clickAmplitude = 0.8;
  double birdieHz = 850;
  double birdieLevelDb = -std::numeric_limits<double>::infinity(); // no birdie
  double edgeSeconds = 0.005; // raised-cosine rise and fall of the marks
  std::uint64_t seed = 1;
};

class PassSignalGenerator {
public:
  PassSignalGenerator(const Keying &keying, const PassSignalSettings &settings);

  // Writes the next samples to `out`; returns how many were written, fewer
  // than out.size() only at the end.
  std::size_t generate(std::span<float> out);

  std::int64_t totalSamples() const { return totalSamples_; }
  double durationSeconds() const {
    return static_cast<double>(totalSamples_) / settings_.sampleRate;
  }
  // Seconds from closest approach at `seconds` from the start of the audio.
  double passSecondsAt(double seconds) const { return seconds - durationSeconds() / 2; }
  const SatellitePass &pass() const { return pass_; }
  // The beacon's key-down amplitude at `seconds` from the start: range and
  // spin, without the key's edges.
  double beaconAmplitudeAt(double seconds) const;
  // The pitch of the last sample generated.
  double pitchHz() const { return pitchHz_; }
  // The operator's retunes so far, in seconds from the start of the audio.
  const std::vector<Retune> &retunes() const { return operator_.retunes(); }
  // Where the clicks start, in samples from the start (all of them, known in
  // advance).
  const std::vector<std::int64_t> &clickStarts() const { return clickStarts_; }

private:
  PassSignalSettings settings_;
  SatellitePass pass_;
  KeyEnvelope envelope_;
  RetuningOperator operator_;
  std::int64_t totalSamples_;
  std::int64_t next_ = 0;
  double phase_ = 0;
  double pitchHz_ = 0;
  double birdiePhase_ = 0;
  double birdieAmplitude_ = 0;
  double noiseSigma_ = 0;
  GaussianNoise noise_;
  std::vector<std::int64_t> clickStarts_;
  std::vector<int> clickSigns_;
  std::size_t click_ = 0;
};

// The whole signal at once.
std::vector<float> generatePassSignal(const Keying &keying, const PassSignalSettings &settings);

} // namespace quendal::testing
