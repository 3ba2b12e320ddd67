#include "tests/cw_support/cw_signal.h"

#include "cw/morse_code.h"

#include <cctype>
#include <cmath>
#include <numbers>

namespace quendal::testing {
namespace {

// A uniform number in [0, 1) from the top 53 bits: the same on every
// standard library, unlike std::uniform_real_distribution.
double uniform(std::mt19937_64 &random) { return static_cast<double>(random() >> 11) * 0x1.0p-53; }

} // namespace

CwSignalGenerator::CwSignalGenerator(std::string_view text, const CwSignalSettings &settings)
    : settings_(settings), noise_(settings.seed * 2 + 1) {
  std::mt19937_64 jitterRandom(settings.seed * 2);
  const double rate = settings.sampleRate;
  const double dit = 1.2 / settings.wordsPerMinute;
  double at = settings.leadSeconds;
  auto add = [&](bool keyDown, double dits) {
    const double factor = 1 + settings.jitter * (2 * uniform(jitterRandom) - 1);
    segments_.push_back({static_cast<std::int64_t>(std::llround(at * rate)), keyDown});
    at += dits * dit * factor;
  };
  segments_.push_back({0, false});
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view elements =
        cw::elementsOf(static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))));
    if (elements.empty())
      continue;
    for (std::size_t e = 0; e < elements.size(); ++e) {
      add(true, elements[e] == '-' ? 3 : 1);
      if (e + 1 < elements.size())
        add(false, 1);
    }
    const char following = i + 1 < text.size() ? text[i + 1] : '\n';
    add(false, following == '\n' ? settings.lineGapDits : following == ' ' ? 7 : 3);
  }
  at += settings.tailSeconds;
  totalSamples_ = static_cast<std::int64_t>(std::llround(at * rate));

  if (std::isfinite(settings.snrDb)) {
    // Key-down power a^2 / 2 against noise power sigma^2 spread over
    // rate / 2 Hz, of which 2500 Hz count.
    const double keyDownPower = settings.amplitude * settings.amplitude / 2;
    const double noiseIn2500 = keyDownPower / std::pow(10.0, settings.snrDb / 10);
    noiseSigma_ = std::sqrt(noiseIn2500 * (rate / 2) / 2500);
  }
}

double CwSignalGenerator::gaussian() {
  if (spareReady_) {
    spareReady_ = false;
    return spare_;
  }
  const double u = 1.0 - uniform(noise_); // (0, 1]
  const double v = uniform(noise_);
  const double radius = std::sqrt(-2 * std::log(u));
  spare_ = radius * std::sin(2 * std::numbers::pi * v);
  spareReady_ = true;
  return radius * std::cos(2 * std::numbers::pi * v);
}

// The key's envelope: a mark rises over edgeSeconds from its start and falls
// over edgeSeconds from its end, so it keeps its length at half height.
double CwSignalGenerator::envelopeAt(std::int64_t sample) {
  while (segment_ + 1 < segments_.size() && segments_[segment_ + 1].start <= sample)
    ++segment_;
  const Segment &current = segments_[segment_];
  const double since = static_cast<double>(sample - current.start) / settings_.sampleRate;
  const double edge = settings_.edgeSeconds;
  const double ramp = since >= edge ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * since / edge);
  if (current.keyDown)
    return ramp;
  const bool afterMark = segment_ > 0 && segments_[segment_ - 1].keyDown;
  return afterMark ? 1.0 - ramp : 0.0;
}

double CwSignalGenerator::toneHzAt(double seconds) const {
  if (settings_.driftHzPerSecond <= 0)
    return settings_.toneHz;
  // A swing of +-span with period P is steepest at 2 pi span / P.
  const double span = settings_.driftSpanHz;
  const double period = 2 * std::numbers::pi * span / settings_.driftHzPerSecond;
  return settings_.toneHz + span * std::sin(2 * std::numbers::pi * seconds / period);
}

std::size_t CwSignalGenerator::generate(std::span<float> out) {
  const double rate = settings_.sampleRate;
  std::size_t written = 0;
  for (; written < out.size() && next_ < totalSamples_; ++written, ++next_) {
    const double t = static_cast<double>(next_) / rate;
    phase_ += 2 * std::numbers::pi * toneHzAt(t) / rate;
    if (phase_ > 2 * std::numbers::pi)
      phase_ -= 2 * std::numbers::pi;
    double level = settings_.amplitude * envelopeAt(next_);
    if (settings_.fadeDepthDb > 0) {
      const double db =
          -settings_.fadeDepthDb *
          (0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / settings_.fadePeriodSeconds));
      level *= std::pow(10.0, db / 20);
    }
    double sample = level * std::sin(phase_);
    if (noiseSigma_ > 0)
      sample += noiseSigma_ * gaussian();
    out[written] = static_cast<float>(sample);
  }
  return written;
}

std::vector<float> generateCwSignal(std::string_view text, const CwSignalSettings &settings) {
  CwSignalGenerator generator(text, settings);
  std::vector<float> samples(static_cast<std::size_t>(generator.totalSamples()));
  generator.generate(samples);
  return samples;
}

} // namespace quendal::testing
