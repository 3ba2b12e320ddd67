#pragma once

// The tone and two noise references mixed down to complex baseband.
//
// Working-rate samples are mixed down (liquid-dsp NCOs) at the tone's
// frequency and at kNoiseOffsetHz below and above it, low-pass filtered to
// about +-200 Hz and decimated by kBasebandDecimation to kBasebandRate. The
// noise references see the same filter, so their power is the noise that
// the tone's channel carries too; the tone itself lies in their stop band.

#include "cw/working_rate.h"

#include <complex>
#include <memory>
#include <span>

namespace quendal::cw {

inline constexpr double kNoiseOffsetHz = 300;

// One baseband sample of the three channels.
struct BasebandSample {
  std::complex<float> tone;
  std::complex<float> noiseBelow;
  std::complex<float> noiseAbove;
};

class Baseband {
public:
  Baseband();
  ~Baseband();
  Baseband(Baseband &&) noexcept;
  Baseband &operator=(Baseband &&) noexcept;

  // Mixes `samples` (a multiple of kBasebandDecimation long) at the tone
  // frequency `toneHz` and writes samples.size() / kBasebandDecimation
  // baseband samples to `out`. The oscillators keep their phase across calls.
  void mix(std::span<const float> samples, double toneHz, std::span<BasebandSample> out);

  // The noise bandwidth of the low-pass filter in Hz, two-sided: white noise
  // of power density N0 per Hz leaves each baseband channel with power
  // N0 * noiseBandwidthHz().
  double noiseBandwidthHz() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace quendal::cw
