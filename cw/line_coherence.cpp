/*
 * Keeps a ring of the last dit's frames; each push judges that block, so blocks overlap frame by
 * frame, and each strong one adds its alignment to the line's total.
 */
#include "cw/line_coherence.h"

namespace quendal::cw {

void LineCoherence::push(std::complex<double> tone) {
  recent_[next_] = tone;
  next_ = (next_ + 1) % recent_.size();
  std::complex<double> sum;
  double energy = 0;
  double magnitudes = 0;
  for (const std::complex<double> frame : recent_) {
    sum += frame;
    energy += std::norm(frame);
    magnitudes += std::abs(frame);
  }
  if (energy < settings_.strongBlockEnergy)
    return;
  // Squared length of the sum over the squared sum of lengths: 1 when all frames share a phase.
  alignmentSum_ += std::norm(sum) / (magnitudes * magnitudes);
  ++strongBlocks_;
}

void LineCoherence::startLine() {
  alignmentSum_ = 0;
  strongBlocks_ = 0;
}

bool LineCoherence::holdsNoTone() const {
  return strongBlocks_ >= settings_.blocks &&
         alignmentSum_ < settings_.leastAlignment * static_cast<double>(strongBlocks_);
}

} // namespace quendal::cw
