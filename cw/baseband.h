#pragma once

// The tone and two noise references mixed down to complex baseband.
//
// Working-rate samples are mixed down (liquid-dsp NCOs) at the tone's
// frequency and, for the noise references, at two frequencies the caller
// chooses (usually kNoiseOffsetHz below and above it), low-pass filtered to
// about +-200 Hz and decimated by kBasebandDecimation to kBasebandRate. The
// noise references see the same filter, so their power is the noise that
// the tone's channel carries too; the tone itself lies in their stop band.

#include "cw/working_rate.h"

#include <array>
#include <complex>
#include <memory>
#include <optional>
#include <span>

namespace quendal::cw {

// Where the noise references listen beside the tone (the default of the
// tone mixer's noiseOffsetHz).
inline constexpr double kNoiseOffsetHz = 300;
// A noise reference hears up to this far from where it listens (the filter is
// 60 dB down there; the default of the tone mixer's basebandReachHz).
inline constexpr double kBasebandReachHz = 260;

// The component of working-rate `samples` at `hz`: the mean of x e^(-j phi),
// phi being `phase` at the first sample and growing by 2 pi hz / kWorkingRate
// a sample (one bin of their Fourier transform, over their count). Its norm
// is their power at `hz`.
std::complex<double> componentAt(std::span<const float> samples, double hz, double phase = 0);

// When the tone's frequency jumps (the operator retuned) inside a mark, the
// oscillator must step its phase so that the tone's baseband stays continuous
// and the mark one coherent mark. Around sample `at` of `samples`, mixed at
// `oldHz` before it and at `newHz` from it with the oscillator's phase
// `phaseAt` there: the step, or nothing when the key is not down on both
// sides (or too few samples are there). The sides are measured
// kJumpPhaseMargin samples away from `at`, which may lie off the real jump
// by that much.
inline constexpr std::size_t kJumpPhaseMargin = 64;
inline constexpr std::size_t kJumpPhaseSamples = 128;
// Each side holds the key down when its component at the tone stands
// `clear` times above what noise alone gives (the root mean square over the
// square root of the samples).
inline constexpr double kJumpPhaseClear = 3.0;
std::optional<double> jumpPhaseStep(std::span<const float> samples, std::size_t at, double oldHz,
                                    double newHz, double phaseAt, double clear = kJumpPhaseClear);

// One baseband sample of the three channels.
struct BasebandSample {
  std::complex<float> tone;
  std::complex<float> noiseBelow;
  std::complex<float> noiseAbove;
};

// The channels' low-pass filter (the defaults are the decoder's): Kaiser
// windowed, -6 dB at cutoffHz, at least stopBandDb down from about
// kBasebandReachHz, where the noise references keep the tone.
struct BasebandSettings {
  std::size_t filterTaps = 241;
  double cutoffHz = 200;
  double stopBandDb = 60;
  bool operator==(const BasebandSettings &) const = default;
};

class Baseband {
public:
  explicit Baseband(const BasebandSettings &settings = {});
  ~Baseband();
  Baseband(Baseband &&) noexcept;
  Baseband &operator=(Baseband &&) noexcept;

  // Mixes `samples` (a multiple of kBasebandDecimation long) at the tone
  // frequency `toneHz` and writes samples.size() / kBasebandDecimation
  // baseband samples to `out`. The oscillators keep their phase across calls.
  // `belowHz` and `aboveHz` are where the two noise references listen (by
  // default kNoiseOffsetHz below and above the tone; the caller moves them
  // off a steady carrier).
  void mix(std::span<const float> samples, double toneHz, double belowHz, double aboveHz,
           std::span<BasebandSample> out);
  // The same with the noise references kNoiseOffsetHz below and above.
  void mix(std::span<const float> samples, double toneHz, std::span<BasebandSample> out) {
    mix(samples, toneHz, toneHz - kNoiseOffsetHz, toneHz + kNoiseOffsetHz, out);
  }

  // The tone's oscillator's phase for the next sample, in radians; setting
  // it turns the tone's baseband from there on by the difference.
  double tonePhase() const;
  void setTonePhase(double radians);

  // The phases of all three oscillators (the tone's, then the noise
  // references'), for another Baseband to go on where this one is.
  using Phases = std::array<double, 3>;
  Phases phases() const;
  void setPhases(const Phases &radians);

  // The noise bandwidth of the low-pass filter in Hz, two-sided: white noise
  // of power density N0 per Hz leaves each baseband channel with power
  // N0 * noiseBandwidthHz().
  double noiseBandwidthHz() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace quendal::cw
