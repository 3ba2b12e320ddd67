#include "cw/phase_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quendal::cw {

void PhaseReference::push(std::complex<double> tone, double markProbability) {
  frames_.push_back({tone, std::clamp(markProbability, 0.0, 1.0)});
}

void PhaseReference::popOldest() {
  if (!frames_.empty())
    frames_.pop_front();
}

// The phase the tone turns by per frame: the weighted products of frames one
// dit apart, from frequencyReach before `index` to the newest held. Noise
// in two different frames has no phase in common, so it averages out.
double PhaseReference::residualStep(std::size_t index) const {
  const std::size_t first = index > settings_.frequencyReach ? index - settings_.frequencyReach : 0;
  std::complex<double> sum;
  for (std::size_t k = first; k + settings_.frequencyLag < frames_.size(); ++k) {
    const Frame &a = frames_[k];
    const Frame &b = frames_[k + settings_.frequencyLag];
    sum += a.weight * b.weight * b.tone * std::conj(a.tone);
  }
  if (sum == 0.0)
    return 0;
  return std::arg(sum) / static_cast<double>(settings_.frequencyLag);
}

std::complex<double> PhaseReference::hint(std::size_t index, double noise) const {
  if (index >= frames_.size() || !(noise > 0))
    return 0;
  const double step = residualStep(index);
  const auto center = static_cast<std::ptrdiff_t>(index);
  const std::ptrdiff_t first = std::max<std::ptrdiff_t>(0, center - settings_.reach);
  const std::ptrdiff_t last = std::min<std::ptrdiff_t>(
      static_cast<std::ptrdiff_t>(frames_.size()) - 1, center + settings_.reach);
  std::complex<double> sum;
  double weights = 0;
  for (std::ptrdiff_t k = first; k <= last; ++k) {
    const std::ptrdiff_t offset = k - center;
    const Frame &f = frames_[static_cast<std::size_t>(k)];
    if (std::abs(offset) <= settings_.ownFrames || f.weight <= 0)
      continue;
    sum += f.weight * f.tone * std::polar(1.0, -step * static_cast<double>(offset));
    weights += f.weight * f.weight;
  }
  if (weights <= 0)
    return 0;
  // In units of the noise, `sum` is the tone's part S plus noise of power
  // `weights`; |S|^2 is what lies above that. Given `sum`, the phase has a
  // von Mises distribution of concentration 2 |S| |sum| / weights.
  sum /= std::sqrt(noise);
  const double tone = std::sqrt(std::max(0.0, std::norm(sum) - weights));
  const double kappa = settings_.trust * 2 * tone * std::abs(sum) / weights;
  return kappa > 0 ? std::polar(kappa, std::arg(sum)) : 0.0;
}

} // namespace quendal::cw
