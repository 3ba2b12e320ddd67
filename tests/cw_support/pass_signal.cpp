/*
 * Synthesises a pass signal sample by sample: keyed tone, Doppler-shifted and retuned pitch, level
 * set by range and spin, a birdie, clicks and noise. The constructor fixes everything that does
 * not change over time: the total length, the noise sigma, the birdie amplitude and every click
 * start. generate then advances a sample counter and two phase accumulators, so each call carries
 * on from where the last one stopped. Noise and clicks use their own generators, seeded with seed
 * × 3 + 1 and seed × 3 + 2.
 */
#include "tests/cw_support/pass_signal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quendal::testing {
namespace {

// A click decays with this time constant and is over after kClickSeconds.
constexpr double kClickDecaySeconds = 0.0002;
// At 8000 Hz this is 8 samples, by which time a click has decayed to exp(-5), under 1 % of its
// peak.
constexpr double kClickSeconds = 0.001;

} // namespace

// totalSamples_ is set before the click loop below, which uses it to stop.
PassSignalGenerator::PassSignalGenerator(const Keying &keying, const PassSignalSettings &settings)
    : settings_(settings), pass_(settings.altitudeKm, settings.maxElevationDegrees),
      envelope_(keying, settings.sampleRate, settings.edgeSeconds), operator_(settings.tuning),
      totalSamples_(std::max(
          envelope_.totalSamples(),
          static_cast<std::int64_t>(std::llround(settings.durationSeconds * settings.sampleRate)))),
      noise_(settings.seed * 3 + 1) {
  const double rate = settings.sampleRate;
  // The default level of -infinity dB gives an amplitude of 0, and generate skips the birdie when
  // it is 0.
  birdieAmplitude_ = settings.amplitude * std::pow(10.0, settings.birdieLevelDb / 20);
  // An infinite SNR leaves noiseSigma_ at 0, so no noise is added.
  if (std::isfinite(settings.snrDb)) {
    // As in cw_signal: key-down power a^2 / 2 against noise power sigma^2
    // spread over rate / 2 Hz, of which 2500 Hz count.
    const double keyDownPower = settings.amplitude * settings.amplitude / 2;
    const double noiseIn2500 = keyDownPower / std::pow(10.0, settings.snrDb / 10);
    // Example: amplitude 0.25, +6 dB at 8000 Hz: 0.03125 / 3.98 ≈ 0.00785 in 2500 Hz, times 4000 /
    // 2500 gives 0.01256, so sigma ≈ 0.112.
    noiseSigma_ = std::sqrt(noiseIn2500 * (rate / 2) / 2500);
  }
  if (settings.clicksPerSecond > 0) {
    // A Poisson process: exponential waits between clicks.
    std::mt19937_64 random(settings.seed * 3 + 2);
    double at = 0;
    for (;;) {
      // 1 - u lies in (0, 1], so the log is finite; the mean wait is 1 / clicksPerSecond, for
      // example 2 s at 0.5 a second.
      at += -std::log(1.0 - uniform01(random)) / settings.clicksPerSecond;
      const auto start = static_cast<std::int64_t>(std::llround(at * rate));
      // Starts grow with each click, so the list stays sorted and ends at the first click past the
      // audio.
      if (start >= totalSamples_)
        break;
      clickStarts_.push_back(start);
      clickSigns_.push_back((random() & 1) != 0 ? 1 : -1);
    }
  }
}

double PassSignalGenerator::beaconAmplitudeAt(double seconds) const {
  const double fromClosest = passSecondsAt(seconds);
  // This ratio is 1 at closest approach and falls as range grows, which makes the level
  // proportional to 1 / range.
  const double range = pass_.closestRangeKm() / pass_.rangeKm(fromClosest);
  return settings_.amplitude * range *
         std::pow(10.0, spinLevelDb(settings_.spin, fromClosest) / 20);
}

std::size_t PassSignalGenerator::generate(std::span<float> out) {
  const double rate = settings_.sampleRate;
  const auto clickLength = static_cast<std::int64_t>(std::llround(kClickSeconds * rate));
  std::size_t written = 0;
  for (; written < out.size() && next_ < totalSamples_; ++written, ++next_) {
    const double t = static_cast<double>(next_) / rate;
    const double doppler =
        settings_.carrierHz > 0 ? pass_.dopplerHz(settings_.carrierHz, passSecondsAt(t)) : 0.0;
    pitchHz_ = operator_.pitchHz(t, doppler);
    phase_ += 2 * std::numbers::pi * pitchHz_ / rate;
    // The phase is accumulated rather than computed from the time, so it stays continuous through
    // pitch changes; wrapping it into [0, 2π) keeps its precision.
    phase_ -= 2 * std::numbers::pi * std::floor(phase_ / (2 * std::numbers::pi));
    double sample = 0;
    const double key = envelope_.at(next_);
    if (key > 0)
      sample = beaconAmplitudeAt(t) * key * std::sin(phase_);
    if (birdieAmplitude_ > 0) {
      birdiePhase_ += 2 * std::numbers::pi * settings_.birdieHz / rate;
      birdiePhase_ -= 2 * std::numbers::pi * std::floor(birdiePhase_ / (2 * std::numbers::pi));
      sample += birdieAmplitude_ * std::sin(birdiePhase_);
    }
    // Because starts are sorted, clicks whose 1 ms window has ended can be dropped for good.
    while (click_ < clickStarts_.size() && clickStarts_[click_] + clickLength <= next_)
      ++click_;
    // Clicks that overlap all add to the sample.
    for (std::size_t c = click_; c < clickStarts_.size() && clickStarts_[c] <= next_; ++c) {
      const double since = static_cast<double>(next_ - clickStarts_[c]) / rate;
      sample += settings_.clickAmplitude * clickSigns_[c] * std::exp(-since / kClickDecaySeconds);
    }
    if (noiseSigma_ > 0)
      sample += noiseSigma_ * noise_.next();
    // Nothing is clipped here.
    out[written] = static_cast<float>(sample);
  }
  return written;
}

std::vector<float> generatePassSignal(const Keying &keying, const PassSignalSettings &settings) {
  PassSignalGenerator generator(keying, settings);
  // One call fills the whole buffer, because the buffer has exactly totalSamples() entries.
  std::vector<float> samples(static_cast<std::size_t>(generator.totalSamples()));
  generator.generate(samples);
  return samples;
}

} // namespace quendal::testing
