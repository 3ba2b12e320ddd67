#pragma once

// The two levels the stages measure the tone against.
//
// - Noise level N: the mean power of the two noise references (Baseband:
//   the same filter as the tone's channel, kNoiseOffsetHz to either side of
//   the tone), so it is the noise the tone's channel carries too. Every
//   stage takes it from referenceNoise() below.
// - Mark level S: the power the tone adds with the key down, in the same
//   units as N. Noise alone is exponential with mean N; with the key down
//   the power is Rician with mean S + N (cw/mark_likelihood).
//
// Each stage measures them in the units it works in, over the time it can
// see, so there is one definition but not one estimate (each stage's header
// says why it needs its own):
// - SpeedEstimator: N and S of the tone's power averaged over part of a dit;
// - FrameScorer: N and S of frames of a quarter dit, around each frame;
// - SnrMeter: N per baseband sample, S from the frame scorer.

#include <complex>

namespace quendal::cw {

// The band the SNR is quoted in: key-down power against the noise in 2500 Hz
// (an SSB channel), as operators and listening tests quote it.
inline constexpr double kSnrBandHz = 2500;

// The noise power of the two references' values `below` and `above`: one
// baseband sample, or sums of them over the same samples.
template <typename T> double referenceNoise(std::complex<T> below, std::complex<T> above) {
  return 0.5 * (std::norm(below) + std::norm(above));
}

} // namespace quendal::cw
