#pragma once

// Whether the frames of a line hold a tone's phase: the test that tells a
// beacon's marks from a voice's.
//
// A beacon's tone, mixed at the frequency the tone finder follows, keeps its
// phase over a dit, so the frames of a dit add up in phase: their sum is as
// long as the sum of their lengths, and the share of the one in the other
// (squared, the block's alignment) is near 1, across a mark's edges too.
// Noise alone gives about 0.3. A voice's harmonics glide in pitch through
// the tone's channel and give something between, however loud they are.
// Over the strong dit blocks of a line (strongBlockEnergy or more, in units
// of the noise), the mean alignment tells which: a line whose alignment
// stays under leastAlignment after `blocks` such blocks holds no tone, and
// the line gate (cw/line_gate.h) holds it back. A weak signal gives few
// strong blocks and is not judged.

#include "cw/morse_lattice.h"

#include <array>
#include <complex>
#include <cstddef>

namespace quendal::cw {

// The test's tunings (the defaults are the decoder's).
struct LineCoherenceSettings {
  // A block of one dit is strong with this much energy summed frame by
  // frame (noise alone: kFramesPerDit).
  double strongBlockEnergy = 40;
  // The mean alignment a tone's strong blocks reach at least.
  double leastAlignment = 0.78;
  // Strong blocks needed before the line is judged.
  std::size_t blocks = 10;
  bool operator==(const LineCoherenceSettings &) const = default;
};

class LineCoherence {
public:
  explicit LineCoherence(const LineCoherenceSettings &settings = {}) : settings_(settings) {}

  // The next frame: the tone summed over it, in units of the noise
  // (FrameEvidence's matched over the square root of its markPower).
  void push(std::complex<double> tone);
  // A new line begins.
  void startLine();
  // Whether the line's strong blocks so far say it holds no tone.
  bool holdsNoTone() const;

private:
  LineCoherenceSettings settings_;
  std::array<std::complex<double>, kFramesPerDit> recent_{}; // the last dit's frames
  std::size_t next_ = 0;
  double alignmentSum_ = 0;
  std::size_t strongBlocks_ = 0;
};

} // namespace quendal::cw
