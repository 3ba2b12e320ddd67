#pragma once

// Takes a steady carrier (a birdie) out of the tone's baseband: a one-pole
// complex notch at the carrier's offset from the tone, about kNotchWidthHz
// wide, so that a carrier near the beacon's tone adds no power to the
// frames. The beacon's own keying passes unless its tone is within a few
// hertz of the carrier, where nothing could tell them apart.
//
//   H(z) = (1 - e^(jw) z^-1) / (1 - r e^(jw) z^-1),  w = 2 pi offset / rate

#include <complex>
#include <optional>

namespace quendal::cw {

inline constexpr double kNotchWidthHz = 8;

class CarrierNotch {
public:
  // A notch about `widthHz` wide, for samples at `sampleRate`.
  explicit CarrierNotch(double sampleRate, double widthHz = kNotchWidthHz)
      : sampleRate_(sampleRate), widthHz_(widthHz) {}

  // Where the carrier lies in the baseband (its frequency minus the
  // tone's), or nothing: the samples then pass as they are.
  void setOffset(std::optional<double> offsetHz);

  std::complex<float> process(std::complex<float> sample);

private:
  double sampleRate_;
  double widthHz_;
  bool on_ = false;
  std::complex<double> zero_;  // e^(jw)
  std::complex<double> pole_;  // r e^(jw)
  std::complex<double> input_; // the previous sample in and out
  std::complex<double> output_;
};

} // namespace quendal::cw
