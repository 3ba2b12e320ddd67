/*
 * Zeroes samples whose square exceeds ratio squared times a running mean square, which rises and
 * falls at separate per-sample rates. A blanked sample adds only the limit to that mean, so a
 * click cannot lift it far.
 */
#include "cw/click_blanker.h"

#include <algorithm>
#include <cmath>

namespace quendal::cw {
namespace {

constexpr float kLargestSample = 1000.0f;
constexpr double kSmallestRms = 1e-6;

} // namespace

ClickBlanker::ClickBlanker(int sampleRate, const ClickSettings &settings)
    : ratio_(settings.ratio), rise_(1.0 / (settings.riseSeconds * sampleRate)),
      fall_(1.0 / (settings.fallSeconds * sampleRate)) {}

void ClickBlanker::process(std::span<const float> in, std::span<float> out) {
  std::transform(in.begin(), in.end(), out.begin(), [this](float x) {
    if (!std::isfinite(x))
      return 0.0f;
    x = std::clamp(x, -kLargestSample, kLargestSample);
    // The floor keeps the limit above zero; otherwise every nonzero sample would be blanked and
    // the mean would never rise.
    const double limitSquared =
        ratio_ * ratio_ * std::max(meanSquare_, kSmallestRms * kSmallestRms);
    const double square = static_cast<double>(x) * x;
    const double counted = std::min(square, limitSquared);
    meanSquare_ += (counted > meanSquare_ ? rise_ : fall_) * (counted - meanSquare_);
    return square > limitSquared ? 0.0f : x;
  });
}

} // namespace quendal::cw
