#pragma once

// The tone's phase at a frame, as the frames around it tell it, for the
// Morse lattice to take a mark's blocks coherently across elements.
//
// A satellite's tone, mixed down at the frequency the tone finder follows,
// keeps its phase from one element to the next; only a small error of that
// frequency turns it slowly. The reference for a frame sums the frames within
// PhaseSettings' reach of it, each weighted by how likely it is key-down and turned
// back by the residual frequency (measured from the frames one dit apart
// over a longer span), leaving out the frames of the frame's own dit so that
// its noise does not point the reference at itself. What comes out is a prior
// on the frame's phase: kappa e^(j psi), a von Mises distribution with mean
// psi and concentration kappa, kappa 0 where the frames around say nothing
// (noise, a pause, the start).

#include <complex>
#include <cstddef>
#include <deque>

namespace quendal::cw {

// The defaults of PhaseSettings' reach, ownFrames and frequencyReach.
inline constexpr int kPhaseReach = 16;
inline constexpr int kPhaseOwnFrames = 3;
inline constexpr std::size_t kFrequencyReach = 320;

// The reference's tunings (the defaults are the decoder's).
struct PhaseSettings {
  // How much of the reference's concentration the lattice is given: the
  // phase wanders between the frames (the followed frequency is not
  // perfect), and a mark's blocks serve as each other's reference, which
  // would count them twice; trusted more, the reference loses copy below
  // the noise.
  double trust = 0.25;
  // Frames this far apart (one dit) give the residual frequency.
  std::size_t frequencyLag = 4;
  // Frames on either side of a frame that its reference sums (four dits:
  // the followed frequency wanders by a few tenths of a hertz at -13 dB,
  // which turns the phase by a radian in half a second)...
  int reach = kPhaseReach;
  // ...leaving out those this close (a dit is four frames).
  int ownFrames = kPhaseOwnFrames;
  // Frames back that the residual frequency is measured over (to the newest
  // held).
  std::size_t frequencyReach = kFrequencyReach;
  bool operator==(const PhaseSettings &) const = default;
};

class PhaseReference {
public:
  explicit PhaseReference(const PhaseSettings &settings = {}) : settings_(settings) {}

  // The newest frame comes in: its tone (summed over the frame) and the
  // probability that the key is down in it.
  void push(std::complex<double> tone, double markProbability);
  // The oldest frame leaves.
  void popOldest();
  // All frames leave.
  void clear() { frames_.clear(); }
  std::size_t size() const { return frames_.size(); }

  // The prior on the phase of frame `index` (0 the oldest held) as
  // kappa e^(j psi), for frames whose noise has energy `noise` per frame.
  std::complex<double> hint(std::size_t index, double noise) const;

private:
  struct Frame {
    std::complex<double> tone;
    double weight;
  };
  double residualStep(std::size_t index) const;

  PhaseSettings settings_;
  std::deque<Frame> frames_;
};

} // namespace quendal::cw
