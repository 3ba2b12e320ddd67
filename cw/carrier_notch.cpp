/*
 * Filters the tone's baseband through a one-pole complex notch, with its zero on the unit circle
 * at the carrier's offset and its pole just inside it.
 */
#include "cw/carrier_notch.h"

#include <cmath>
#include <numbers>

namespace quendal::cw {

void CarrierNotch::setOffset(std::optional<double> offsetHz) {
  if (!offsetHz) {
    on_ = false;
    input_ = output_ = 0;
    return;
  }
  const double w = 2 * std::numbers::pi * *offsetHz / sampleRate_;
  // The -3 dB width of a one-pole notch is about (1 - r) rate / pi.
  const double r = 1 - std::numbers::pi * widthHz_ / sampleRate_;
  zero_ = std::polar(1.0, w);
  pole_ = r * zero_;
  on_ = true;
}

std::complex<float> CarrierNotch::process(std::complex<float> sample) {
  if (!on_)
    return sample;
  const std::complex<double> in(sample);
  const std::complex<double> out = in - zero_ * input_ + pole_ * output_;
  input_ = in;
  output_ = out;
  return std::complex<float>(out);
}

} // namespace quendal::cw
