/*
 * Turns a frame's energy into a key-down against key-up log-likelihood ratio. logBesselI0 uses one
 * polynomial below 3.75 and an asymptotic series above it, with the series taken in logs so that
 * large arguments do not overflow.
 */
#include "cw/mark_likelihood.h"

#include <cmath>

namespace quendal::cw {

double logBesselI0(double x) {
  if (x < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    return std::log(
        1.0 + t * (3.5156229 +
                   t * (3.0899424 +
                        t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
  }
  const double u = 3.75 / x;
  const double series =
      0.39894228 +
      u * (0.01328592 +
           u * (0.00225319 +
                u * (-0.00157565 +
                     u * (0.00916281 +
                          u * (-0.02057706 +
                               u * (0.02635537 + u * (-0.01647633 + u * 0.00392377)))))));
  // log I0(x) is x - log(x)/2 + log(series), which is finite even for arguments in the tens of
  // thousands.
  return x - 0.5 * std::log(x) + std::log(series);
}

double markLogRatio(double energy, double markLevel, double noiseLevel) {
  // p(e | down) / p(e | up) = exp(-S / N) I0(2 sqrt(S e) / N)
  return -markLevel / noiseLevel + logBesselI0(2.0 * std::sqrt(markLevel * energy) / noiseLevel);
}

} // namespace quendal::cw
