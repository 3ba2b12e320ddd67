/*
 * Mixes working-rate samples down to complex baseband on three channels, the tone and two noise
 * references, each with its own liquid-dsp oscillator and decimating filter built from one set of
 * Kaiser taps. mix() leaves the oscillators running between calls, so phases() and setPhases() can
 * carry their phases from one Baseband to another. componentAt() and jumpPhaseStep() measure a
 * tone's phase on working-rate samples, so a caller can step the tone's oscillator with
 * setTonePhase() when the tone jumps.
 */
#include "cw/baseband.h"

#include <liquid/liquid.h>

#include <array>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace quendal::cw {
namespace {

// The tone and the two noise references; index 0 is the tone in every array here.
constexpr int kChannels = 3;

} // namespace

struct Baseband::State {
  std::array<nco_crcf, kChannels> oscillators{};
  std::array<firdecim_crcf, kChannels> decimators{};
  std::vector<std::complex<float>> input;
  std::vector<std::complex<float>> mixed;
  std::vector<std::complex<float>> decimated;
  double noiseBandwidthHz = 0;

  // Dividing the taps by their sum gives unit gain at zero frequency, where the mixed-down tone
  // lands. The sum of the squared taps times the rate is then the noise bandwidth: 241 equal taps
  // of 1/241 would give kWorkingRate / 241.
  explicit State(const BasebandSettings &settings) {
    const auto length = static_cast<unsigned>(settings.filterTaps);
    std::vector<float> taps(length);
    liquid_firdes_kaiser(length, static_cast<float>(settings.cutoffHz) / kWorkingRate,
                         static_cast<float>(settings.stopBandDb), 0.0f, taps.data());
    const float sum = std::accumulate(taps.begin(), taps.end(), 0.0f);
    double squares = 0;
    for (float &tap : taps) {
      tap /= sum; // unit gain at the tone
      squares += static_cast<double>(tap) * tap;
    }
    noiseBandwidthHz = squares * kWorkingRate;
    for (int c = 0; c < kChannels; ++c) {
      oscillators[static_cast<std::size_t>(c)] = nco_crcf_create(LIQUID_VCO);
      decimators[static_cast<std::size_t>(c)] =
          firdecim_crcf_create(kBasebandDecimation, taps.data(), length);
      if (oscillators[static_cast<std::size_t>(c)] == nullptr ||
          decimators[static_cast<std::size_t>(c)] == nullptr) {
        // A constructor that throws runs no destructor, so the objects already created are
        // destroyed here; release() skips null handles and nulls those it destroys.
        release();
        throw std::runtime_error("liquid-dsp cannot create the mixers");
      }
    }
  }
  ~State() { release(); }
  State(const State &) = delete;
  State &operator=(const State &) = delete;

  void release() {
    for (nco_crcf &oscillator : oscillators) {
      if (oscillator != nullptr)
        nco_crcf_destroy(oscillator);
      oscillator = nullptr;
    }
    for (firdecim_crcf &decimator : decimators) {
      if (decimator != nullptr)
        firdecim_crcf_destroy(decimator);
      decimator = nullptr;
    }
  }
};

Baseband::Baseband(const BasebandSettings &settings) : state_(std::make_unique<State>(settings)) {}
Baseband::~Baseband() = default;
Baseband::Baseband(Baseband &&) noexcept = default;
Baseband &Baseband::operator=(Baseband &&) noexcept = default;

double Baseband::tonePhase() const { return nco_crcf_get_phase(state_->oscillators[0]); }

void Baseband::setTonePhase(double radians) {
  nco_crcf_set_phase(state_->oscillators[0], static_cast<float>(radians));
}

static_assert(std::tuple_size_v<Baseband::Phases> == kChannels);

Baseband::Phases Baseband::phases() const {
  Phases radians{};
  for (std::size_t c = 0; c < radians.size(); ++c)
    radians[c] = nco_crcf_get_phase(state_->oscillators[c]);
  return radians;
}

void Baseband::setPhases(const Phases &radians) {
  for (std::size_t c = 0; c < radians.size(); ++c)
    nco_crcf_set_phase(state_->oscillators[c], static_cast<float>(radians[c]));
}

// Against a cosine of amplitude A at hz, the mean tends to A/2 at the cosine's phase offset, since
// the other half of the real tone lies at -hz.
std::complex<double> componentAt(std::span<const float> samples, double hz, double phase) {
  const double step = 2 * std::numbers::pi * hz / kWorkingRate;
  std::complex<double> sum;
  for (const float x : samples) {
    sum += static_cast<double>(x) * std::polar(1.0, -phase);
    phase += step;
  }
  return sum / static_cast<double>(samples.size());
}

namespace {

// The component of `samples` at `hz` from `phase` on (the tone's baseband
// before filtering), and the samples' mean square.
struct Mixed {
  std::complex<double> mean;
  double meanSquare = 0;
};
Mixed meanMixed(std::span<const float> samples, double hz, double phase) {
  Mixed m;
  m.mean = componentAt(samples, hz, phase);
  for (const float x : samples)
    m.meanSquare += static_cast<double>(x) * x;
  m.meanSquare /= static_cast<double>(samples.size());
  return m;
}

} // namespace

std::optional<double> jumpPhaseStep(std::span<const float> samples, std::size_t at, double oldHz,
                                    double newHz, double phaseAt, double clear) {
  // Each window of 128 samples lies 64 samples from `at`, so 192 are needed on each side: with at
  // = 100 the answer is nothing.
  constexpr std::size_t reach = kJumpPhaseMargin + kJumpPhaseSamples;
  if (at < reach || samples.size() < at + reach)
    return std::nullopt;
  const double oldStep = 2 * std::numbers::pi * oldHz / kWorkingRate;
  const double newStep = 2 * std::numbers::pi * newHz / kWorkingRate;
  // The phase runs back 192 old-frequency steps to the first sample before, and forward 64
  // new-frequency steps to the first sample after.
  const Mixed before = meanMixed(samples.subspan(at - reach, kJumpPhaseSamples), oldHz,
                                 phaseAt - oldStep * static_cast<double>(reach));
  const Mixed after = meanMixed(samples.subspan(at + kJumpPhaseMargin, kJumpPhaseSamples), newHz,
                                phaseAt + newStep * static_cast<double>(kJumpPhaseMargin));
  // Noise alone leaves a mean of about rms / sqrt(128), about rms / 11.3; with clear = 3, each
  // side must exceed about 0.27 rms.
  const double least = clear / std::sqrt(static_cast<double>(kJumpPhaseSamples));
  if (std::abs(before.mean) <= least * std::sqrt(before.meanSquare) ||
      std::abs(after.mean) <= least * std::sqrt(after.meanSquare))
    return std::nullopt;
  // Each angle lies in -pi..pi, so the step lies between -2pi and 2pi and is not wrapped.
  return std::arg(after.mean) - std::arg(before.mean);
}

double Baseband::noiseBandwidthHz() const { return state_->noiseBandwidthHz; }

void Baseband::mix(std::span<const float> samples, double toneHz, double belowHz, double aboveHz,
                   std::span<BasebandSample> out) {
  const std::array<double, kChannels> channelHz{toneHz, belowHz, aboveHz};
  State &s = *state_;
  // Samples past the last whole multiple of kBasebandDecimation are dropped and do not advance the
  // oscillators.
  const std::size_t outputs = samples.size() / kBasebandDecimation;
  s.input.assign(samples.begin(),
                 samples.begin() + static_cast<std::ptrdiff_t>(outputs * kBasebandDecimation));
  s.mixed.resize(s.input.size());
  s.decimated.resize(outputs);
  // Mixing the block advances this channel's oscillator phase, and its filter's history also
  // carries over to the next call.
  for (int c = 0; c < kChannels; ++c) {
    const auto channel = static_cast<std::size_t>(c);
    const double hz = channelHz[channel];
    nco_crcf_set_frequency(s.oscillators[channel],
                           static_cast<float>(2 * std::numbers::pi * hz / kWorkingRate));
    nco_crcf_mix_block_down(s.oscillators[channel], s.input.data(), s.mixed.data(),
                            static_cast<unsigned>(s.input.size()));
    firdecim_crcf_execute_block(s.decimators[channel], s.mixed.data(),
                                static_cast<unsigned>(outputs), s.decimated.data());
    // Outputs beyond out.size() are computed but not written.
    for (std::size_t i = 0; i < outputs && i < out.size(); ++i) {
      std::complex<float> &target =
          c == 0 ? out[i].tone : (c == 1 ? out[i].noiseBelow : out[i].noiseAbove);
      target = s.decimated[i];
    }
  }
}

} // namespace quendal::cw
