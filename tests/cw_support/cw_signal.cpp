/*
 * Generates a synthetic keyed tone sample by sample. The constructor builds a KeyEnvelope from the
 * text with keyText and the keying from keyingOf, and sets the noise deviation from the SNR.
 * generate advances a running phase at the frequency toneHzAt gives and scales by amplitude,
 * envelope and fade. It then adds Gaussian noise, resuming at next_ on each call until
 * totalSamples.
 */
#include "tests/cw_support/cw_signal.h"

#include <cmath>
#include <numbers>

namespace quendal::testing {

KeyingSettings keyingOf(const CwSignalSettings &settings) {
  KeyingSettings keying;
  keying.speed = {settings.wordsPerMinute, settings.spacingWordsPerMinute};
  keying.speedChanges = settings.speedChanges;
  keying.lineGapDits = settings.lineGapDits;
  keying.leadSeconds = settings.leadSeconds;
  keying.tailSeconds = settings.tailSeconds;
  keying.jitter = settings.jitter;
  // The keying takes seed * 2 and the noise seed * 2 + 1, so the two random streams differ for any
  // seed.
  keying.seed = settings.seed * 2;
  return keying;
}

CwSignalGenerator::CwSignalGenerator(std::string_view text, const CwSignalSettings &settings)
    : settings_(settings),
      envelope_(keyText(text, keyingOf(settings)), settings.sampleRate, settings.edgeSeconds),
      totalSamples_(envelope_.totalSamples()), noise_(settings.seed * 2 + 1) {
  // The default infinite SNR leaves noiseSigma_ at 0, and no noise is added.
  if (std::isfinite(settings.snrDb)) {
    // Key-down power a^2 / 2 against noise power sigma^2 spread over
    // rate / 2 Hz, of which 2500 Hz count.
    const double rate = settings.sampleRate;
    const double keyDownPower = settings.amplitude * settings.amplitude / 2;
    const double noiseIn2500 = keyDownPower / std::pow(10.0, settings.snrDb / 10);
    // For example, amplitude 0.5 gives power 0.125; at 10 dB that leaves 0.0125 in 2500 Hz. At
    // 8000 Hz, sigma = sqrt(0.0125 * 4000 / 2500), about 0.141.
    noiseSigma_ = std::sqrt(noiseIn2500 * (rate / 2) / 2500);
  }
}

double CwSignalGenerator::toneHzAt(double seconds) const {
  if (settings_.driftHzPerSecond <= 0)
    return settings_.toneHz;
  // A swing of +-span with period P is steepest at 2 pi span / P.
  const double span = settings_.driftSpanHz;
  // A span of 100 Hz at 1 Hz/s gives a period of about 628 s.
  const double period = 2 * std::numbers::pi * span / settings_.driftHzPerSecond;
  return settings_.toneHz + span * std::sin(2 * std::numbers::pi * seconds / period);
}

std::size_t CwSignalGenerator::generate(std::span<float> out) {
  const double rate = settings_.sampleRate;
  std::size_t written = 0;
  for (; written < out.size() && next_ < totalSamples_; ++written, ++next_) {
    const double t = static_cast<double>(next_) / rate;
    // The phase is accumulated rather than computed from t, so a changing frequency does not make
    // the phase jump.
    phase_ += 2 * std::numbers::pi * toneHzAt(t) / rate;
    if (phase_ > 2 * std::numbers::pi)
      phase_ -= 2 * std::numbers::pi;
    double level = settings_.amplitude * envelope_.at(next_);
    if (settings_.fadeDepthDb > 0) {
      // The fade is 0 dB at t = 0 and reaches -fadeDepthDb at half the period.
      const double db =
          -settings_.fadeDepthDb *
          (0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / settings_.fadePeriodSeconds));
      level *= std::pow(10.0, db / 20);
    }
    double sample = level * std::sin(phase_);
    if (noiseSigma_ > 0)
      sample += noiseSigma_ * noise_.next();
    out[written] = static_cast<float>(sample);
  }
  return written;
}

std::vector<float> generateCwSignal(std::string_view text, const CwSignalSettings &settings) {
  CwSignalGenerator generator(text, settings);
  std::vector<float> samples(static_cast<std::size_t>(generator.totalSamples()));
  // The vector is sized to totalSamples, so one call fills it completely.
  generator.generate(samples);
  return samples;
}

} // namespace quendal::testing
