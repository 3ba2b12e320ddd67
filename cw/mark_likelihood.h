#pragma once

// How much more likely a frame's energy is with the key down than up.
//
// A frame's energy is the squared magnitude of the tone's baseband summed
// over the frame. With the key up it is noise alone: exponential with mean
// N. With the key down the tone adds a constant of power S with unknown
// phase: non-central chi-square of two degrees of freedom (Rice).

namespace quendal::cw {

// log I0(x) for x >= 0 (modified Bessel function of the first kind, order 0),
// within 5e-7 relative (Abramowitz and Stegun 9.8.1 and 9.8.2). Not
// liquid-dsp's liquid_lnbesselif: in single precision it gives infinity from
// x = 100 on, where the lattice's arguments reach 8e4, and it takes some
// 250 times as long.
double logBesselI0(double x);

// log p(energy | key down) - log p(energy | key up) for mark level S =
// `markLevel` > 0 and noise level N = `noiseLevel` > 0, all in the same units.
double markLogRatio(double energy, double markLevel, double noiseLevel);

} // namespace quendal::cw
